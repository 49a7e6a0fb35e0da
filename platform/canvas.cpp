/*
 * Rasterises rectangles, lines, arcs, ellipses, text and other canvases into one vector of pixels,
 * clipping each shape before it is written. The int drawing calls for shapes and text forward to
 * 64-bit versions, so sums of coordinates have room. A drawing call first takes a fresh content
 * number through Changed() and then marks the tiles it is about to write. Draw() remembers the
 * picture it copied and, when asked for the same one at the same place, uses those marks to
 * restore just the overwritten tiles. A new drawing method therefore has to mark what it writes,
 * or call Touch() to forget the picture.
 */
#include "platform/canvas.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/fonts.h"

namespace platform {

namespace {

using i64 = long long;
using i128 = __int128;

// Keeps a 64-bit coordinate in [lo, hi].
i64 Clamp(i64 v, i64 lo, i64 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Floor of a / b for b > 0.
i128 FloorDiv(i128 a, i128 b) {
  // C++ division truncates towards zero, so a negative quotient with a remainder is one too high:
  // -7 / 2 gives -3, and the correction makes it -4.
  i128 q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

// Fills n pixels with c. Written with explicit 16-byte stores: the compiler
// does not vectorise a plain loop of unknown length at -O2.
void FillPixels(Colour* p, std::size_t n, Colour c) {
  typedef Colour Vec __attribute__((vector_size(16)));
  // The vector stores below need a 16-byte aligned address, so single pixels are written until p
  // reaches one or n runs out.
  while (n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 15) != 0) {
    *p++ = c;
    --n;
  }
  const Vec v = {c, c, c, c};
  Vec* q = reinterpret_cast<Vec*>(p);
  // One block is 16 pixels in four stores. With n = 37 there are two blocks, and the loop at the
  // end writes the remaining 5.
  std::size_t blocks = n / 16;
  for (; blocks > 0; --blocks, q += 4) {
    q[0] = v;
    q[1] = v;
    q[2] = v;
    q[3] = v;
  }
  p = reinterpret_cast<Colour*>(q);
  for (std::size_t rest = n % 16; rest > 0; --rest) *p++ = c;
}

// Content numbers: every drawing call of any canvas takes the next one, so
// that equal numbers mean equal pixels.
std::atomic<std::uint64_t> LastContent{0};

// The first number handed out is 1, which leaves 0 free to mean "no content" in Changes_ and "no
// picture" in Drawn_. Relaxed order is enough because the numbers only have to differ; they do not
// publish other data between threads.
std::uint64_t NextContent() { return LastContent.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

TCanvas::TCanvas(int width, int height, Colour fill) { Resize(width, height, fill); }

void TCanvas::Touch() {
  Changes_ = NextContent();
  // Written where no tile is marked: the picture drawn last is no longer known.
  Drawn_ = {};
}

// The corners must be in ascending order: MarkRect() ignores a reversed rectangle, and its pixels
// would then still count as showing the picture drawn last.
void TCanvas::Touch(int x1, int y1, int x2, int y2) {
  Changed();
  MarkRect(x1, y1, x2, y2);
}

// Drawn_ stays valid here, so the caller must mark every tile it changes. An unmarked write would
// survive the next Draw() of the same picture.
void TCanvas::Changed() { Changes_ = NextContent(); }

void TCanvas::MarkRect(i64 x1, i64 y1, i64 x2, i64 y2) {
  // Without a remembered picture Dirty_ may be empty or belong to an earlier size, so it must not
  // be indexed.
  if (!Drawn_.Version) return;
  x1 = std::max<i64>(x1, 0), y1 = std::max<i64>(y1, 0);
  x2 = std::min<i64>(x2, Width_), y2 = std::min<i64>(y2, Height_);
  if (x1 >= x2 || y1 >= y2) return;
  // The right edge is exclusive, hence x2 - 1: columns 10 to 32 (x2 = 33) touch tiles 0 to 2,
  // while x2 = 32 stops at tile 1.
  const i64 t0 = x1 >> TileShift, t1 = (x2 - 1) >> TileShift;
  for (i64 ty = y1 >> TileShift; ty <= (y2 - 1) >> TileShift; ++ty)
    std::memset(Dirty_.data() + static_cast<std::size_t>(ty) * TilesX_ + static_cast<std::size_t>(t0), 1,
                static_cast<std::size_t>(t1 - t0 + 1));
}

void TCanvas::Resize(int width, int height, Colour fill) {
  // The tile map fits the old size, so the remembered picture has to be dropped along with it.
  Touch();
  width = std::max(width, 0);
  height = std::max(height, 0);
  // An empty surface has both sides 0, which lets the drawing methods test Width_ alone.
  if (width == 0 || height == 0) width = height = 0;
  // The new pixels are built aside, so a failed allocation leaves the old pixels and size in
  // place. Rows are copied one at a time because their length changes.
  std::vector<Colour> pixels(static_cast<std::size_t>(width) * height, fill);
  const int w = std::min(width, Width_);
  const int h = std::min(height, Height_);
  for (int y = 0; y < h; ++y)
    std::copy_n(Pixels_.data() + static_cast<std::size_t>(y) * Width_, w,
                pixels.data() + static_cast<std::size_t>(y) * width);
  Pixels_.swap(pixels);
  Width_ = width;
  Height_ = height;
}

void TCanvas::Adopt(int width, int height, std::vector<Colour>&& pixels) {
  // Tested before anything changes, so a refused vector leaves the canvas as it was. An empty
  // surface is refused too. The product is formed in size_t because two int sides could overflow
  // int.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw std::invalid_argument("canvas of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels given " + std::to_string(pixels.size()));
  Touch();
  Pixels_ = std::move(pixels);
  Width_ = width;
  Height_ = height;
}

Colour TCanvas::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width_ || y >= Height_) return clBlack;
  return Row(y)[x];
}

void TCanvas::SetPixel(int x, int y, Colour c) {
  // A call outside the surface still takes a new number, as do the other drawing calls that end up
  // writing nothing.
  Changed();
  if (x < 0 || y < 0 || x >= Width_ || y >= Height_) return;
  MarkPixel(x, y);
  Row(y)[x] = c;
}

void TCanvas::FillSpan(int y, i64 x1, i64 x2, Colour c) {
  // x1..x2 inclusive, clipped.
  if (y < 0 || y >= Height_) return;
  // The caller has already called Changed(), so a shape made of many spans counts as one change.
  x1 = std::max<i64>(x1, 0);
  x2 = std::min<i64>(x2, Width_ - 1);
  if (x1 > x2) return;
  MarkRect(x1, y, x2 + 1, y + 1);
  FillPixels(Row(y) + x1, static_cast<std::size_t>(x2 - x1 + 1), c);
}

void TCanvas::FillRect(int x1, int y1, int x2, int y2) { FillRect64(x1, y1, x2, y2); }

void TCanvas::FillRect64(i64 x1, i64 y1, i64 x2, i64 y2) {
  Changed();
  if (Brush.Style == BrushStyle::Clear) return;
  const i64 left = std::max<i64>(x1, 0), right = std::min<i64>(x2, Width_);
  const i64 top = std::max<i64>(y1, 0), bottom = std::min<i64>(y2, Height_);
  // Corners are not sorted: a reversed rectangle is empty and fills nothing.
  if (left >= right || top >= bottom) return;
  MarkRect(left, top, right, bottom);
  const Colour c = Brush.Color;
  const std::size_t n = static_cast<std::size_t>(right - left);
  if (left == 0 && right == Width_) {
    // Whole rows are one contiguous run.
    FillPixels(Row(static_cast<int>(top)), n * static_cast<std::size_t>(bottom - top), c);
    return;
  }
  for (i64 y = top; y < bottom; ++y) FillPixels(Row(static_cast<int>(y)) + left, n, c);
}

void TCanvas::Polyline(int x1, int y1, int x2, int y2) { Polyline64(x1, y1, x2, y2); }

void TCanvas::Polyline64(i64 x1, i64 y1, i64 x2, i64 y2) {
  Changed();
  if (Pen.Style == PenStyle::Clear || Width_ == 0) return;
  const i64 dx = x2 - x1, dy = y2 - y1;
  // Stepping along the longer axis gives one pixel per step and leaves no gaps. Equal lengths step
  // along x.
  const bool steep = std::llabs(dy) > std::llabs(dx);
  // Step along the major axis: m is the major coordinate, n the minor one.
  const i64 m0 = steep ? y1 : x1, n0 = steep ? x1 : y1;
  const i64 dm = steep ? dy : dx, dn = steep ? dx : dy;
  const i64 steps = std::llabs(dm);  // the end point is left out
  // A line whose ends coincide draws nothing; this also keeps the divisor 2 * absDm below from
  // being 0.
  if (steps == 0) return;
  const i64 sm = dm > 0 ? 1 : -1;
  const i64 majorSize = steep ? Height_ : Width_;
  const i64 minorSize = steep ? Width_ : Height_;
  // Steps whose major coordinate lies on the surface.
  i64 first, last;
  // Solves 0 <= m0 + sm * i < majorSize for i, so a line starting far outside costs no more steps
  // than the surface has rows or columns. With size 100, m0 = -5 going up gives i = 5 to 104; m0 =
  // 120 going down gives 21 to 120.
  if (sm > 0) {
    first = -m0;
    last = majorSize - 1 - m0;
  } else {
    first = m0 - (majorSize - 1);
    last = m0;
  }
  first = std::max<i64>(first, 0);
  last = std::min<i64>(last, steps - 1);
  Colour c = Pen.Color;
  const i128 absDm = steps;
  for (i64 i = first; i <= last; ++i) {
    // Minor coordinate rounded to nearest, halves away from the start.
    const i128 num = static_cast<i128>(i) * dn;
    // Negative offsets are rounded as their mirror image, so a line and its reflection match. With
    // 4 steps and dn = 2, step 1 is off by 0.5 and rounds to (4 + 4) / 8 = 1; with dn = -2 it
    // rounds to -1. The 128-bit type holds i * dn for long lines.
    const i128 off = num >= 0 ? FloorDiv(2 * num + absDm, 2 * absDm) : -FloorDiv(-2 * num + absDm, 2 * absDm);
    const i128 n = n0 + off;
    // Skipped rather than ended, because a slanting line may enter the surface at a later step.
    if (n < 0 || n >= minorSize) continue;
    const i64 m = m0 + sm * i;
    const i64 px = steep ? static_cast<i64>(n) : m, py = steep ? m : static_cast<i64>(n);
    MarkPixel(px, py);
    Row(static_cast<int>(py))[px] = c;
  }
}

namespace {

// Inside span of one row of an ellipse, clipped to [-1, width]; empty when lo > hi.
struct Span {
  // The defaults form an empty span, which RowSpan() returns for rows the ellipse misses.
  i64 Lo = 1, Hi = 0;
};

// Centre and half axes in doubles, since a box with an odd extent has its centre between two
// pixels. Width is the surface's and bounds the spans.
struct EllipseShape {
  double Cx, Cy, A, B;
  int Width;
  Span RowSpan(i64 y) const {
    const double dy = static_cast<double>(y) - Cy;
    Span s;
    if (std::fabs(dy) > B) return s;
    double half;
    if (B == 0)
      half = A;
    else
      half = A / B * std::sqrt(std::max(0.0, (B - dy) * (B + dy)));
    // The small allowance keeps pixels that lie exactly on the edge when the square root comes out
    // a hair too small.
    half += 1e-9;
    const double lo = std::ceil(Cx - half), hi = std::floor(Cx + half);
    // Clamped as a double first, since converting a value beyond the integer range is undefined.
    // The limits -1 and Width are both off the surface, so an end that was cut off is not mistaken
    // for an outline pixel in the first or last column.
    s.Lo = static_cast<i64>(std::clamp(lo, -1.0, static_cast<double>(Width)));
    s.Hi = static_cast<i64>(std::clamp(hi, -1.0, static_cast<double>(Width)));
    // Decided on the unclamped ends: a narrow row with Cx = 0.5 and half = 0.2 gives lo = 1 and hi
    // = 0, so it contains no pixel centre.
    if (lo > hi) s = Span{};
    return s;
  }
};

// Accepts the corners in either order. They count as pixel positions on the ellipse: x from 0 to
// 10 gives centre 5 and half axis 5, so columns 0 and 10 both belong to it.
EllipseShape MakeShape(i64 x1, i64 y1, i64 x2, i64 y2, int width) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  return EllipseShape{(static_cast<double>(x1) + static_cast<double>(x2)) / 2,
                      (static_cast<double>(y1) + static_cast<double>(y2)) / 2,
                      (static_cast<double>(x2) - static_cast<double>(x1)) / 2,
                      (static_cast<double>(y2) - static_cast<double>(y1)) / 2, width};
}

}  // namespace

// Calls plot(x, y) for every outline pixel on the surface: the pixels inside
// the ellipse with a 4-neighbour outside it. Only rows on the surface are visited.
template <class Plot>
static void ForEachOutlinePixel(const EllipseShape& e, int height, Plot plot) {
  const double top = std::ceil(e.Cy - e.B - 1e-9), bottom = std::floor(e.Cy + e.B + 1e-9);
  const i64 y0 = static_cast<i64>(std::max(top, 0.0));
  const i64 y1 = static_cast<i64>(std::min(bottom, static_cast<double>(height) - 1));
  if (y0 > y1) return;
  // Three neighbouring rows are kept and shifted down, so each step computes one new span.
  Span above = e.RowSpan(y0 - 1), here = e.RowSpan(y0);
  for (i64 y = y0; y <= y1; ++y) {
    const Span below = e.RowSpan(y + 1);
    if (here.Lo <= here.Hi) {
      // Columns where a neighbour row is outside: outside the narrower of the two rows.
      const i64 innerLo = std::max(above.Lo, below.Lo), innerHi = std::min(above.Hi, below.Hi);
      const i64 lo = std::max<i64>(here.Lo, 0), hi = std::min<i64>(here.Hi, e.Width - 1);
      for (i64 x = lo; x <= hi; ++x) {
        // Next to an empty row the inner run is empty as well, so the top and bottom rows of the
        // ellipse are plotted whole.
        if (x == here.Lo || x == here.Hi || x < innerLo || x > innerHi) {
          plot(x, y);
        } else {
          // The loop's ++x follows the jump. In a row 0 to 10 with inner run 2 to 8, x = 2 becomes
          // 8 and the loop goes on at 9. The outer max keeps x from moving back.
          x = std::max(x, std::min(innerHi, hi - 1));  // skip the inner run
        }
      }
    }
    above = here;
    here = below;
  }
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  Arc64(x1, y1, x2, y2, x3, y3, x4, y4);
}

void TCanvas::Arc64(i64 x1, i64 y1, i64 x2, i64 y2, i64 x3, i64 y3, i64 x4, i64 y4) {
  Changed();
  if (Pen.Style == PenStyle::Clear || Width_ == 0) return;
  const EllipseShape e = MakeShape(x1, y1, x2, y2, Width_);
  // Directions on the screen (y up) as a pseudo-angle in [0, 4) that grows
  // with the true angle: cheaper than atan2 for every outline pixel.
  constexpr double kFullTurn = 4.0;
  // Each quadrant spans 1: right is 0, up 1, left 2 and down 3. Subtracting py from Cy turns the
  // downward y axis of the surface upwards.
  auto angle = [&](double px, double py) {
    const double dx = px - e.Cx, dy = e.Cy - py;
    if (dx == 0 && dy == 0) return 0.0;
    if (dy >= 0) return dx >= 0 ? dy / (dx + dy) : 1 - dx / (dy - dx);
    return dx < 0 ? 2 - dy / (-dx - dy) : 3 + dx / (dx - dy);
  };
  const double a0 = angle(static_cast<double>(x3), static_cast<double>(y3));
  const double a1 = angle(static_cast<double>(x4), static_cast<double>(y4));
  // Two different points on one ray also count as equal and give the whole ellipse.
  const bool whole = (x3 == x4 && y3 == y4) || a0 == a1;
  double sweep = a1 - a0;
  // An arc may pass angle 0: from 3.5 to 0.5 the difference -3 becomes a sweep of 1. A pixel at
  // angle 0 then has rel = -3.5 + 4 = 0.5 and is drawn. Both end rays are included.
  if (sweep < 0) sweep += kFullTurn;
  const Colour c = Pen.Color;
  ForEachOutlinePixel(e, Height_, [&](i64 x, i64 y) {
    if (!whole) {
      const double px = static_cast<double>(x), py = static_cast<double>(y);
      // A pixel on the centre, as in a flat or one-pixel ellipse, has no direction and is drawn
      // whatever the sweep.
      if (!(px == e.Cx && py == e.Cy)) {
        double rel = angle(px, py) - a0;
        if (rel < 0) rel += kFullTurn;
        if (rel > sweep) return;
      }
    }
    MarkPixel(x, y);
    Row(static_cast<int>(y))[x] = c;
  });
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) { Ellipse64(x1, y1, x2, y2); }

void TCanvas::Ellipse64(i64 x1, i64 y1, i64 x2, i64 y2) {
  Changed();
  if (Width_ == 0) return;
  const EllipseShape e = MakeShape(x1, y1, x2, y2, Width_);
  // The interior is filled first, edge pixels included, so that the pen's outline ends up on top.
  if (Brush.Style == BrushStyle::Solid) {
    const double top = std::ceil(e.Cy - e.B - 1e-9), bottom = std::floor(e.Cy + e.B + 1e-9);
    const i64 y0 = static_cast<i64>(std::max(top, 0.0));
    const i64 yEnd = static_cast<i64>(std::min(bottom, static_cast<double>(Height_) - 1));
    for (i64 y = y0; y <= yEnd; ++y) {
      const Span s = e.RowSpan(y);
      if (s.Lo <= s.Hi) FillSpan(static_cast<int>(y), s.Lo, s.Hi, Brush.Color);
    }
  }
  if (Pen.Style == PenStyle::Solid) {
    const Colour c = Pen.Color;
    ForEachOutlinePixel(e, Height_, [&](i64 x, i64 y) {
      MarkPixel(x, y);
      Row(static_cast<int>(y))[x] = c;
    });
  }
}

int TCanvas::TextWidth(std::string_view text) const {
  SizedFont& f = GetFont(Font.Name, Font.Size, Font.Bold);
  i64 w = 0;
  for (char32_t ch : DecodeText(text)) w += f.GetGlyph(ch).Advance;
  // Summed in 64 bits and cut to the largest int, so a very long text cannot wrap to a negative
  // width.
  return static_cast<int>(Clamp(w, 0, 0x7FFFFFFF));
}

int TCanvas::TextHeight(std::string_view) const { return GetFont(Font.Name, Font.Size, Font.Bold).Height(); }

void TCanvas::TextOut(int x, int y, std::string_view text) { TextOut64(x, y, text); }

void TCanvas::TextOut64(i64 x, i64 y, std::string_view text) {
  SizedFont& f = GetFont(Font.Name, Font.Size, Font.Bold);
  const std::u32string chars = DecodeText(text);
  // The cell's fill counts as this call's one change.
  if (Brush.Style == BrushStyle::Solid) {
    i64 w = 0;
    for (char32_t ch : chars) w += f.GetGlyph(ch).Advance;
    FillRect64(x, y, x + w, y + f.Height());
  } else {
    Changed();
  }
  const i64 baseline = y + f.Ascent();
  const Colour c = Font.Color;
  i64 pen = x;
  for (char32_t ch : chars) {
    if (pen >= Width_ + 0LL && pen > 0) break;  // nothing further can show
    const Glyph& g = f.GetGlyph(ch);
    // Top counts upwards from the baseline while y grows downwards: with y = 100, an ascent of 12
    // and Top = 9, the glyph's first row is 103.
    const i64 gx = pen + g.Left, gy = baseline - g.Top;
    // Advanced before the visibility test, so a skipped glyph still takes up its room.
    pen += g.Advance;
    if (gx >= Width_ || gx + g.Width <= 0 || gy >= Height_ || gy + g.Height <= 0) continue;
    // The visible part in the glyph's own rows and columns: gx = -3 starts at column 3.
    const int r0 = static_cast<int>(std::max<i64>(0, -gy));
    const int r1 = static_cast<int>(std::min<i64>(g.Height, Height_ - gy));
    const int c0 = static_cast<int>(std::max<i64>(0, -gx));
    const int c1 = static_cast<int>(std::min<i64>(g.Width, Width_ - gx));
    MarkRect(gx + c0, gy + r0, gx + c1, gy + r1);
    for (int r = r0; r < r1; ++r) {
      const std::uint8_t* m = g.Mask.data() + static_cast<std::size_t>(r) * g.Width;
      Colour* dst = Row(static_cast<int>(gy + r)) + gx;
      // A nonzero mask byte paints the full font colour; nothing is blended with the background.
      for (int k = c0; k < c1; ++k)
        if (m[k]) dst[k] = c;
    }
  }
}

namespace {

// Copy with 64-bit corners, so that a picture drawn near the end of the int
// range cannot overflow.
void CopyRectImpl(TCanvas& dst, i64 dx1, i64 dy1, i64 dx2, i64 dy2, const TCanvas& source, i64 sx1, i64 sy1, i64 sx2,
                  i64 sy2) {
  // Neither takes a content number nor marks tiles; Draw() and CopyRect() see to both. Empty or
  // reversed rectangles copy nothing.
  const i64 dw = dx2 - dx1, dh = dy2 - dy1;
  const i64 sw = sx2 - sx1, sh = sy2 - sy1;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || dst.Width() == 0 || source.Width() == 0) return;
  // Copying within one canvas: read from a snapshot.
  const TCanvas* src = &source;
  TCanvas snapshot;
  // Stretching would otherwise read pixels it had already overwritten. The snapshot duplicates the
  // whole canvas, not just the source rectangle.
  if (src == &dst) {
    snapshot = source;
    src = &snapshot;
  }
  const i64 y0 = std::max<i64>(dy1, 0), y1 = std::min<i64>(dy2, dst.Height());
  const i64 x0 = std::max<i64>(dx1, 0), x1 = std::min<i64>(dx2, dst.Width());
  if (dw == sw && dh == sh) {
    // Pixel for pixel; only pixels that exist in both are copied.
    const i64 offX = sx1 - dx1, offY = sy1 - dy1;
    // A source column is the destination column plus offX, so the source's limits 0 and Width()
    // become -offX and Width() - offX. Drawing at dx1 = 10 from sx1 = 0 gives offX = -10, and a
    // source 50 wide covers columns 10 to 59.
    const i64 cx0 = std::max(x0, -offX), cx1 = std::min(x1, src->Width() - offX);
    const i64 cy0 = std::max(y0, -offY), cy1 = std::min(y1, src->Height() - offY);
    // A negative width would turn into a huge byte count for memmove. Empty row ranges just end
    // the loop.
    if (cx0 >= cx1) return;
    for (i64 y = cy0; y < cy1; ++y)
      std::memmove(dst.Row(static_cast<int>(y)) + cx0, src->Row(static_cast<int>(y + offY)) + cx0 + offX,
                   static_cast<std::size_t>(cx1 - cx0) * sizeof(Colour));
    return;
  }
  // Stretching: nearest source pixel for each destination pixel centre.
  for (i64 y = y0; y < y1; ++y) {
    // Four source rows shrunk to two take (1 * 4) / 4 = 1 and (3 * 4) / 4 = 3. Destination pixels
    // whose source lies outside keep their colour.
    const i64 sy = sy1 + static_cast<i64>((static_cast<i128>(2 * (y - dy1) + 1) * sh) / (2 * dh));
    if (sy < 0 || sy >= src->Height()) continue;
    const Colour* srow = src->Row(static_cast<int>(sy));
    Colour* drow = dst.Row(static_cast<int>(y));
    for (i64 x = x0; x < x1; ++x) {
      const i64 sx = sx1 + static_cast<i64>((static_cast<i128>(2 * (x - dx1) + 1) * sw) / (2 * dw));
      if (sx >= 0 && sx < src->Width()) drow[x] = srow[sx];
    }
  }
}

}  // namespace

void TCanvas::Draw(int x, int y, const TCanvas& picture) {
  // Equal content numbers stand for equal pixels, which holds as long as writers through Row() or
  // Data() call Touch().
  const bool again = Drawn_.Version != 0 && &picture != this && picture.Changes_ == Drawn_.Version &&
                     x == Drawn_.X && y == Drawn_.Y && picture.Width() == Drawn_.Width &&
                     picture.Height() == Drawn_.Height;
  Changed();
  const i64 right = static_cast<i64>(x) + picture.Width(), bottom = static_cast<i64>(y) + picture.Height();
  if (again) {
    // Only the tiles written since still differ from the picture: each run
    // of them in a row of tiles is copied as one rectangle.
    const std::size_t tilesY = Dirty_.size() / TilesX_;
    // TilesX_ is at least 1 here, because a picture is remembered only on a surface that has
    // pixels.
    for (std::size_t ty = 0; ty < tilesY; ++ty) {
      const std::uint8_t* row = Dirty_.data() + ty * TilesX_;
      for (std::size_t tx = 0; tx < TilesX_;) {
        if (!row[tx]) {
          ++tx;
          continue;
        }
        std::size_t end = tx;
        while (end < TilesX_ && row[end]) ++end;
        // Tiles may reach beyond the picture, so the run is cut to its rectangle. With x = 10,
        // tile 0 gives destination columns 10 to 15 and source columns 0 to 5.
        const i64 x0 = std::max<i64>(static_cast<i64>(tx) << TileShift, x);
        const i64 x1 = std::min<i64>(static_cast<i64>(end) << TileShift, right);
        const i64 y0 = std::max<i64>(static_cast<i64>(ty) << TileShift, y);
        const i64 y1 = std::min<i64>(static_cast<i64>(ty + 1) << TileShift, bottom);
        if (x0 < x1 && y0 < y1) CopyRectImpl(*this, x0, y0, x1, y1, picture, x0 - x, y0 - y, x1 - x, y1 - y);
        tx = end;
      }
    }
  } else {
    CopyRectImpl(*this, x, y, right, bottom, picture, 0, 0, picture.Width(), picture.Height());
  }
  // A canvas drawn onto itself has just changed its own content, and number 0 identifies nothing,
  // so neither can be recognised later.
  if (&picture == this || picture.Changes_ == 0 || Width_ == 0) {
    Drawn_ = {};
    return;
  }
  Drawn_ = {picture.Changes_, x, y, picture.Width(), picture.Height()};
  // Rounded up so that a partial tile at the edge counts: a width of 100 gives 115 >> 4 = 7 tiles.
  // All marks are cleared, since the surface now shows the picture wherever the two overlap.
  TilesX_ = static_cast<std::size_t>((Width_ + (1 << TileShift) - 1) >> TileShift);
  Dirty_.assign(TilesX_ * static_cast<std::size_t>((Height_ + (1 << TileShift) - 1) >> TileShift), 0);
}

void TCanvas::CopyRect(int dx1, int dy1, int dx2, int dy2, const TCanvas& source, int sx1, int sy1, int sx2,
                       int sy2) {
  Changed();
  // Marked with sorted corners and without regard to the source's limits. Marking too much merely
  // makes the next Draw() copy more; marking too little would leave wrong pixels.
  MarkRect(std::min(dx1, dx2), std::min(dy1, dy2), std::max(dx1, dx2), std::max(dy1, dy2));
  CopyRectImpl(*this, dx1, dy1, dx2, dy2, source, sx1, sy1, sx2, sy2);
}

}  // namespace platform
