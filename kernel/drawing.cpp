/*
 * Paints on the window canvas, with every drawing call returning at once when there is none. The
 * canvas carries state between calls: a colour set by DrawLine or SetLineColour stays in the pen
 * and is what DrawArc draws with, while DrawFilledEllipse fills with the brush as it finds it.
 * ClearScreen, FillBox and the ellipse save the settings they replace and put them back.
 */
#include "kernel/drawing.h"

#include <cmath>

#include "kernel/palette.h"
#include "kernel/window.h"

namespace {
// Rounds to the nearest integer and keeps the result inside int.
int RoundToInt(double v) {
  const double r = std::nearbyint(v);
  // Written as a negated test so that NaN, which fails every comparison, also ends here instead of
  // reaching the cast, where it would be undefined.
  if (!(r > -2147483648.0)) return -2147483647 - 1;
  if (r > 2147483647.0) return 2147483647;
  return static_cast<int>(r);
}
}  // namespace

void ClearScreen() {
  platform::TCanvas* c = Kernel.Window.WindowCanvas;
  if (!c) return;
  const platform::TBrush brush = c->Brush;
  const platform::PenStyle penStyle = c->Pen.Style;
  c->Brush.Color = platform::clWhite;
  c->Brush.Style = platform::BrushStyle::Solid;
  c->Pen.Style = platform::PenStyle::Solid;
  c->FillRect(0, 0, Kernel.Window.ScreenWidth, Kernel.Window.ScreenHeight);
  // Without this, the fill colour SetFill leaves in the brush would be white after clearing.
  c->Brush = brush;
  c->Pen.Style = penStyle;
}

void DrawLine(int x1, int y1, int x2, int y2, int colourIndex) {
  platform::TCanvas* c = Kernel.Window.WindowCanvas;
  if (!c) return;
  c->Pen.Color = ShownColour(colourIndex);
  c->Polyline(x1, y1, x2, y2);
}

void FillBox(int x, int y, int width, int height) {
  platform::TCanvas* c = Kernel.Window.WindowCanvas;
  if (!c) return;
  const platform::TBrush brush = c->Brush;
  const platform::PenStyle penStyle = c->Pen.Style;
  c->Brush.Color = Kernel.Palette.FillColour;
  c->Brush.Style = platform::BrushStyle::Solid;
  // 64-bit corners: x + width may not fit an int.
  c->FillRect64(x, y, static_cast<long long>(x) + width, static_cast<long long>(y) + height);
  c->Brush = brush;
  c->Pen.Style = penStyle;
}

void SetLineColour(int colourIndex) {
  if (Kernel.Window.WindowCanvas) Kernel.Window.WindowCanvas->Pen.Color = ShownColour(colourIndex);
}

void DrawArc(int x, int y, int r, double startAngle, double endAngle) {
  platform::TCanvas* c = Kernel.Window.WindowCanvas;
  if (!c) return;
  constexpr double kDegree = 0.017453292519943295769;
  const double s = startAngle * kDegree;
  const double e = endAngle * kDegree;
  // The ray points only fix directions, so they stay at distance 100.
  const int x3 = RoundToInt(x + 100.0 * std::cos(s));
  // Screen y grows downwards, so the sine is subtracted to turn counter-clockwise: around (200,
  // 100), 0 degrees gives (300, 100) and 90 degrees gives (200, 0).
  const int y3 = RoundToInt(y - 100.0 * std::sin(s));
  const int x4 = RoundToInt(x + 100.0 * std::cos(e));
  const int y4 = RoundToInt(y - 100.0 * std::sin(e));
  // Widened first, so that the corners of the bounding square cannot overflow int.
  const long long rr = r;
  c->Arc64(x - rr, y - rr, x + rr, y + rr, x3, y3, x4, y4);
}

void DrawFilledEllipse(int x, int y, int rx, int ry) {
  platform::TCanvas* c = Kernel.Window.WindowCanvas;
  if (!c) return;
  const platform::Colour pen = c->Pen.Color;
  c->Pen.Color = ShownColour(Kernel.Palette.BorderColour);
  c->Ellipse64(static_cast<long long>(x) - rx, static_cast<long long>(y) - ry, static_cast<long long>(x) + rx,
               static_cast<long long>(y) + ry);
  c->Pen.Color = pen;
}
