#pragma once
// Text on the window canvas: anchored placement, font and cell size, the
// text cursor and number formatting for the result tables.
#include <cstdint>
#include <string>
#include <string_view>

#include "angles/numbers.h"  // FormatReal
#include "kernel/state.h"

// Start-up state; the cursor goes to (CharWidth, CharHeight) of the window.
void ResetText();

void PlaceText(int x, int y, std::string_view text, int colourIndex);
void SetTextAlignment(int horizontal, int vertical);
void SetTextBackground(int colourIndex);
// Bold only when boldFlag is 1.
void SetFont(const std::string& name, int size, int boldFlag);
void SetTextSize(int size);
void SetTextCursor(int x, int y);
void WriteText(std::string_view text);
