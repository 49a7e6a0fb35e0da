#pragma once
// Palette indices 0..255 and the colours they stand for. Every kernel drawing
// and text operation takes a palette index; ColourTable says what it shows,
// PaletteEntries what was asked for (the bytes picture files store).
#include <array>
#include <cstdint>

#include "platform/canvas.h"

struct RgbTriple {
  int Red, Green, Blue;
};

struct PaletteState {
  std::array<platform::Colour, 256> ColourTable{};
  // Blue, green, red, 0 for each index.
  std::array<std::array<std::uint8_t, 4>, 256> PaletteEntries{};
  int Black = 0;
  int LightRed = 0;
  int White = 0;
  platform::Colour FillColour = platform::clWhite;
  int BorderColour = 0;
};

extern PaletteState Palette;

// The names the program uses; they refer into Palette.
extern std::array<platform::Colour, 256>& ColourTable;
extern std::array<std::array<std::uint8_t, 4>, 256>& PaletteEntries;
extern int& Black;
extern int& LightRed;
extern int& White;
extern platform::Colour& FillColour;
extern int& BorderColour;

// 16-colour base table, 6-bit components.
extern const std::array<RgbTriple, 16> BaseColours;

// Back to the start-up state (no colours defined, all index variables 0).
void ResetPalette();

void SetPaletteEntry(int index, int factor, int red, int green, int blue);
void InitPalette();
void SetFill(int intensity, int colourIndex, int borderIndex);

// The colour shown for a palette index; indices outside 0..255 use their low 8 bits.
platform::Colour ShownColour(int colourIndex);
