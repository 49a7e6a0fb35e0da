/*
 * Draws strings anchored at a point on the window canvas and keeps a cursor for running output.
 * WriteText breaks the line where needed and draws through PlaceText, so the alignment and
 * background set before apply to it too. A font change measures the character cell again, which
 * sets the step of later line breaks.
 */
#include "kernel/text.h"

#include <cmath>
#include <cstdio>

#include "kernel/palette.h"
#include "kernel/window.h"

void ResetText() {
  Kernel.TextOutput = TextState{};
  Kernel.TextOutput.CursorX = Kernel.Window.CharWidth;
  Kernel.TextOutput.CursorY = Kernel.Window.CharHeight;
}

void PlaceText(int x, int y, std::string_view text, int colourIndex) {
  platform::TCanvas* c = Kernel.Window.WindowCanvas;
  if (!c) return;
  // Put back at the end; the font colour stays changed.
  const platform::TBrush brush = c->Brush;
  if (Kernel.TextOutput.TextBackground == -1) {
    c->Brush.Style = platform::BrushStyle::Clear;
  } else {
    c->Brush.Color = ShownColour(Kernel.TextOutput.TextBackground);
    c->Brush.Style = platform::BrushStyle::Solid;
  }
  // 64 bits keep x - width from overflowing. Centred at 100, a text 31 wide starts at 100 - 15 =
  // 85.
  const long long width = c->TextWidth(text);
  const long long height = c->TextHeight(text);
  c->Font.Color = ShownColour(colourIndex);
  long long left = x;
  long long top = y;
  switch (Kernel.TextOutput.HorizontalAlign) {
    case 1: left = x - width / 2; break;
    case 2: left = x - width; break;
    default: break;
  }
  switch (Kernel.TextOutput.VerticalAlign) {
    case 0: top = y - height; break;
    case 1: top = y - height / 2; break;
    default: break;
  }
  c->TextOut64(left, top, text);
  c->Brush = brush;
}

void SetTextAlignment(int horizontal, int vertical) {
  Kernel.TextOutput.HorizontalAlign = static_cast<std::uint8_t>(horizontal);
  Kernel.TextOutput.VerticalAlign = static_cast<std::uint8_t>(vertical);
}

void SetTextBackground(int colourIndex) { Kernel.TextOutput.TextBackground = colourIndex; }

namespace {
void MeasureCell() {
  platform::TCanvas* c = Kernel.Window.WindowCanvas;
  if (!c) return;
  Kernel.Window.CharWidth = c->TextWidth("T");
  Kernel.Window.CharHeight = c->TextHeight("T");
}
}  // namespace

void SetFont(const std::string& name, int size, int boldFlag) {
  platform::TCanvas* c = Kernel.Window.WindowCanvas;
  if (!c) return;
  c->Font.Name = name;
  c->Font.Size = size;
  c->Font.Bold = boldFlag == 1;
  MeasureCell();
}

void SetTextSize(int size) {
  platform::TCanvas* c = Kernel.Window.WindowCanvas;
  if (!c) return;
  c->Font.Size = size;
  MeasureCell();
}

void SetTextCursor(int x, int y) {
  Kernel.TextOutput.CursorX = x;
  Kernel.TextOutput.CursorY = y;
}

void WriteText(std::string_view text) {
  platform::TCanvas* c = Kernel.Window.WindowCanvas;
  if (!c) return;
  const int w = c->TextWidth(text);
  // A string is never split: one wider than the line still starts at the margin and runs past the
  // edge. With ScreenMaxX() 639, cursor 600 and width 50, 650 > 639 breaks the line.
  if (static_cast<long long>(Kernel.TextOutput.CursorX) + w > ScreenMaxX()) {
    Kernel.TextOutput.CursorX = Kernel.Window.CharWidth;
    Kernel.TextOutput.CursorY += Kernel.Window.CharHeight;
  }
  // The default anchor is the text's bottom, so one cell is added to put its top at CursorY.
  PlaceText(Kernel.TextOutput.CursorX, Kernel.TextOutput.CursorY + Kernel.Window.CharHeight, text, 0);
  Kernel.TextOutput.CursorX += w;
}

