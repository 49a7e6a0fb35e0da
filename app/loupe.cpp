#include "app/loupe.h"

#include <algorithm>
#include <cmath>

#include "app/autofit.h"
#include "kernel/palette.h"
#include "kernel/window.h"

namespace {

using platform::Colour;

// Room kept between the loupe and the screen's edges and texts.
constexpr int Margin = 8;
// Gap between the panels of the four limb points.
constexpr int Gap = 2;
// The least magnification: photograph pixels as blocks of 4 x 4 or more.
constexpr int LeastZoom = 4;
// Between and around the panels: grey, so that a black sky shows where its
// panel ends.
constexpr Colour Backdrop = platform::RGB(64, 64, 64);

long long Overlap(int a1, int a2, int b1, int b2) { return std::max(0, std::min(a2, b2) - std::max(a1, b1)); }

// One panel: the photograph around (cx, cy), `zoom` screen pixels to a
// photograph pixel, stretched from its darkest to its brightest level
// (a percent left out at each end, for noise and hot pixels).
void DrawPanel(const imageio::Channel& c, const measure::CircleF& circle, double cx, double cy, int zoom, int left,
               int top, int side, int size, Colour circleColour, std::vector<Colour>& out) {
  std::vector<int> level(static_cast<std::size_t>(side) * side, -1);
  std::vector<int> seen;
  seen.reserve(level.size());
  auto photo = [&](int u, double centre) { return centre + (u + 0.5 - side / 2.0) / zoom; };
  for (int v = 0; v < side; ++v) {
    const int j = static_cast<int>(std::floor(photo(v, cy) + 0.5));
    if (j < 0 || j >= c.Height) continue;
    for (int u = 0; u < side; ++u) {
      const int i = static_cast<int>(std::floor(photo(u, cx) + 0.5));
      if (i < 0 || i >= c.Width) continue;
      level[static_cast<std::size_t>(v) * side + u] = c.At(i, j);
      seen.push_back(c.At(i, j));
    }
  }
  int lo = 0, hi = 1;
  if (!seen.empty()) {
    const std::size_t a = seen.size() / 100, b = seen.size() - 1 - seen.size() / 100;
    std::nth_element(seen.begin(), seen.begin() + a, seen.end());
    lo = seen[a];
    std::nth_element(seen.begin(), seen.begin() + b, seen.end());
    hi = std::max(seen[b], lo + 1);
  }
  // Half a screen pixel each side of the circle, a little more so that no
  // diagonal stretch breaks up.
  const double halfWidth = 0.6 / zoom;
  for (int v = 0; v < side; ++v) {
    const double y = photo(v, cy);
    for (int u = 0; u < side; ++u) {
      const double x = photo(u, cx);
      Colour colour = platform::clBlack;
      const int s = level[static_cast<std::size_t>(v) * side + u];
      if (s >= 0) {
        const int g = std::clamp((s - lo) * 255 / (hi - lo), 0, 255);
        colour = platform::RGB(g, g, g);
      }
      if (std::abs(std::hypot(x - circle.X, y - circle.Y) - circle.R) <= halfWidth) colour = circleColour;
      out[static_cast<std::size_t>(top + v) * size + left + u] = colour;
    }
  }
}

}  // namespace

LoupeRect PlaceLoupe(int width, int height, int charHeight, int x, int y, int r) {
  const int size = std::min({width, height, 1200}) / 3;
  if (size < 64) return {};
  const int h = charHeight;
  // Below the active circle's values (three lines ending at 4h), below the
  // confirmed circles' values (twelve lines from 100 down, at the right),
  // and above the prompt line on the last row.
  const int leftTop = 4 * h + Margin;
  const int rightTop = 100 + 11 * (h + 2) + Margin;
  const int bottomLimit = height - 1 - h - Margin;
  const int bottomTop = bottomLimit - size;
  const int right = width - Margin - size;
  const LoupeRect candidates[] = {
      {right, rightTop, size}, {right, bottomTop, size}, {Margin, bottomTop, size}, {Margin, leftTop, size}};
  LoupeRect best;
  long long bestOverlap = 0;
  double bestDistance = 0;
  for (const LoupeRect& c : candidates) {
    const int limit = c.Left == Margin ? leftTop : rightTop;
    if (c.Left < 0 || c.Top < limit || c.Top + size > bottomLimit) continue;
    const long long overlap =
        Overlap(c.Left, c.Left + size, x - r, x + r + 1) * Overlap(c.Top, c.Top + size, y - r, y + r + 1);
    const double distance = std::hypot(c.Left + size / 2.0 - x, c.Top + size / 2.0 - y);
    if (best.Size == 0 || overlap < bestOverlap || (overlap == bestOverlap && distance > bestDistance)) {
      best = c;
      bestOverlap = overlap;
      bestDistance = distance;
    }
  }
  return best;
}

std::vector<Colour> RenderLoupe(const imageio::Channel& channel, const measure::CircleF& circle, bool sun, int size,
                                Colour circleColour, Colour frameColour) {
  std::vector<Colour> out(static_cast<std::size_t>(size) * size, Backdrop);
  if (size < 8) return out;
  for (int k = 0; k < size; ++k) {
    out[k] = out[static_cast<std::size_t>(size - 1) * size + k] = frameColour;
    out[static_cast<std::size_t>(k) * size] = out[static_cast<std::size_t>(k) * size + size - 1] = frameColour;
  }
  const int inner = size - 2;
  if (!sun) {
    // The whole planet with room around it, when it fits at 4x or more.
    const int zoom = static_cast<int>(inner / (2.6 * circle.R + 8));
    if (zoom >= LeastZoom) {
      DrawPanel(channel, circle, circle.X, circle.Y, std::min(zoom, 32), 1, 1, inner, size, circleColour, out);
      return out;
    }
  }
  // Three by three cells, the limb points in the cells of their direction.
  const int side = (inner - 2 * Gap) / 3;
  const int zoom = std::max(LeastZoom, side / 24);
  const int step = side + Gap;
  const double x = circle.X, y = circle.Y, r = circle.R;
  DrawPanel(channel, circle, x, y - r, zoom, 1 + step, 1, side, size, circleColour, out);
  DrawPanel(channel, circle, x - r, y, zoom, 1, 1 + step, side, size, circleColour, out);
  DrawPanel(channel, circle, x + r, y, zoom, 1 + 2 * step, 1 + step, side, size, circleColour, out);
  DrawPanel(channel, circle, x, y + r, zoom, 1 + step, 1 + 2 * step, side, size, circleColour, out);
  return out;
}

void ToggleLoupe(Application& app) { app.Screen.Loupe.On = !app.Screen.Loupe.On; }

void HideLoupe(Application& app) {
  if (!app.Screen.Loupe.Shown) return;
  app.Screen.Loupe.Shown = false;
  platform::TCanvas* canvas = Kernel.Window.WindowCanvas;
  const LoupeRect& r = app.Screen.Loupe.Rect;
  if (!canvas || r.Left + r.Size > canvas->Width() || r.Top + r.Size > canvas->Height()) return;
  // Only where the loupe still lies: whatever was drawn over it since stays.
  for (int v = 0; v < r.Size; ++v) {
    Colour* row = canvas->Row(r.Top + v) + r.Left;
    for (int u = 0; u < r.Size; ++u) {
      const std::size_t k = static_cast<std::size_t>(v) * r.Size + u;
      if (row[u] == app.Screen.Loupe.Drawn[k]) row[u] = app.Screen.Loupe.Under[k];
    }
  }
  canvas->Touch(r.Left, r.Top, r.Left + r.Size, r.Top + r.Size);
}

void ShowLoupe(Application& app) {
  const int n = app.MeasurementInputs.SunImageCount;
  platform::TCanvas* canvas = Kernel.Window.WindowCanvas;
  const ProgramMode mode = CurrentMode(app);
  const bool adjusting = mode == ProgramMode::Adjustment || (mode == ProgramMode::Paused && !app.Screen.HintsShown);
  if (!app.Screen.Loupe.On || app.Screen.Loupe.Shown || !canvas || !adjusting || (n != 1 && n != 2) ||
      app.Adjustment.FixedCircleCount >= 2 * n)
    return;
  const imageio::Channel* channel = nullptr;
  try {
    channel = ShownChannel(app);
  } catch (...) {
    // A photograph that cannot be read at full resolution: said once, not
    // at every key.
    app.Screen.Loupe.On = false;
    throw;
  }
  if (!channel) return;
  const LoupeRect rect =
      PlaceLoupe(canvas->Width(), canvas->Height(), Kernel.Window.CharHeight,
                 app.Adjustment.ActiveCircle.x + app.MeasurementInputs.PictureLeft,
                 app.Adjustment.ActiveCircle.y + app.MeasurementInputs.PictureTop, app.Adjustment.ActiveCircle.r);
  if (rect.Size == 0) return;
  app.Screen.Loupe.Rect = rect;
  app.Screen.Loupe.Drawn = RenderLoupe(*channel, ActiveCircleF(app), app.Adjustment.FixedCircleCount < n, rect.Size,
                                       ShownColour(Kernel.Palette.LightRed), ShownColour(Kernel.Palette.White));
  app.Screen.Loupe.Under.resize(app.Screen.Loupe.Drawn.size());
  for (int v = 0; v < rect.Size; ++v) {
    Colour* row = canvas->Row(rect.Top + v) + rect.Left;
    std::copy(row, row + rect.Size, app.Screen.Loupe.Under.begin() + static_cast<std::ptrdiff_t>(v) * rect.Size);
    std::copy(app.Screen.Loupe.Drawn.begin() + static_cast<std::ptrdiff_t>(v) * rect.Size,
              app.Screen.Loupe.Drawn.begin() + static_cast<std::ptrdiff_t>(v + 1) * rect.Size, row);
  }
  canvas->Touch(rect.Left, rect.Top, rect.Left + rect.Size, rect.Top + rect.Size);
  app.Screen.Loupe.Shown = true;
}
