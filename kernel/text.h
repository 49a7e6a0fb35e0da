#pragma once
// Text on the window canvas: anchored placement, font and cell size, the
// text cursor and number formatting for the result tables.
#include <cstdint>
#include <string>
#include <string_view>

#include "angles/numbers.h"  // FormatReal

struct TextState {
  std::uint8_t HorizontalAlign = 0;  // 0 left, 1 centre, 2 right
  std::uint8_t VerticalAlign = 0;    // 0 bottom, 1 centre, 2 top
  int TextBackground = 0;            // palette index, -1 transparent
  int CursorX = 0;
  int CursorY = 0;
};

extern TextState TextOutput;

extern std::uint8_t& HorizontalAlign;
extern std::uint8_t& VerticalAlign;
extern int& TextBackground;
extern int& CursorX;
extern int& CursorY;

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
