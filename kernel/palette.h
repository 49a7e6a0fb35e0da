#pragma once
// Palette indices 0..255 and the colours they stand for. Every kernel drawing
// and text operation takes a palette index; ColourTable says what it shows,
// PaletteEntries what was asked for (the bytes picture files store); both
// are Kernel.Palette.
#include <array>
#include <cstdint>

#include "kernel/state.h"

struct RgbTriple {
  int Red, Green, Blue;
};

// 16-colour base table, 6-bit components.
extern const std::array<RgbTriple, 16> BaseColours;

// Back to the start-up state (no colours defined, all index variables 0).
void ResetPalette();

void SetPaletteEntry(int index, int factor, int red, int green, int blue);
void InitPalette();
void SetFill(int intensity, int colourIndex, int borderIndex);

// The colour shown for a palette index; indices outside 0..255 use their low 8 bits.
platform::Colour ShownColour(int colourIndex);
