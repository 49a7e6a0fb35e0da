/*
 * Exercises the drawing calls on a canvas of 320 by 200 pixels by drawing in one known colour and
 * reading the pixels back. Shapes are judged by pixel counts, distance from the centre and
 * connectedness, not by stored pictures. Colours reach the calls through the global Kernel:
 * SetFill or SetLineColour comes first, then the shape. DrawLine leaves the pen in its colour,
 * while FillBox, ClearScreen and DrawFilledEllipse have to hand back the brush or pen settings
 * they found.
 */
#include <climits>
#include <cmath>

#include "kernel_fixture.h"

using platform::Colour;
using platform::RGB;

namespace {
constexpr Colour kLightRed = RGB(252, 40, 40);
}

struct LineCase {
  int x1, y1, x2, y2;
  // The longer of the two extents, because the end pixel is left out: from (5, 5) to (25, 45) the
  // extents are 20 and 40, so 40 pixels.
  int painted;
};

class DrawLineTest : public KernelTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DrawLineTest, LeavesOutTheEndPixel) {
  const LineCase& k = GetParam();
  DrawLine(k.x1, k.y1, k.x2, k.y2, Kernel.Palette.LightRed);
  EXPECT_EQ(Count(kLightRed), k.painted);
  EXPECT_NE(Canvas.GetPixel(k.x2, k.y2), kLightRed);
  // A line of no length has its start on its end, and the end must stay unpainted, so the start is
  // only checked when something was drawn.
  if (k.painted > 0) {
    EXPECT_EQ(Canvas.GetPixel(k.x1, k.y1), kLightRed);
  }
  EXPECT_EQ(Canvas.Pen.Color, kLightRed);  // left set
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawLineTest,
                         ::testing::Values(LineCase{0, 0, 10, 0, 10}, LineCase{7, 7, 7, 7, 0}, LineCase{10, 0, 0, 0, 10},
                                           LineCase{5, 5, 5, 25, 20}, LineCase{5, 5, 25, 45, 40},
                                           LineCase{30, 30, 0, 0, 30}));

TEST_F(KernelTest, DrawLineZeroToTenPaintsRowZero) {
  DrawLine(0, 0, 10, 0, Kernel.Palette.LightRed);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(Canvas.GetPixel(x, 0), kLightRed) << x;
}

struct BoxCase {
  int x, y, width, height;
  // Only the part on the canvas counts: a box of 20 by 20 at (-10, -10) covers columns and rows 0
  // to 9, which gives 100.
  int painted;
};

class FillBoxTest : public KernelTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(FillBoxTest, PaintsWidthTimesHeightPixels) {
  const BoxCase& k = GetParam();
  SetFill(255, Kernel.Palette.LightRed, Kernel.Palette.LightRed);
  // SetFill also sets the brush, so it is overwritten afterwards with another colour. Red pixels
  // then prove that FillBox takes its colour from the palette state, and the later check that it
  // puts the brush back.
  Canvas.Brush.Color = RGB(1, 2, 3);
  Canvas.Pen.Style = platform::PenStyle::Clear;
  FillBox(k.x, k.y, k.width, k.height);
  EXPECT_EQ(Count(kLightRed), k.painted);
  EXPECT_EQ(Canvas.Brush.Color, RGB(1, 2, 3));
  EXPECT_EQ(Canvas.Pen.Style, platform::PenStyle::Clear);
}

// The INT_MAX and INT_MIN boxes have edges whose plain int sum can overflow. From x = -5 with
// width INT_MAX and height 1 the box still covers all 320 pixels of row 0, while INT_MIN plus
// INT_MAX ends at -1, left of the canvas.
INSTANTIATE_TEST_SUITE_P(Cases, FillBoxTest,
                         ::testing::Values(BoxCase{0, 0, 0, 10, 0}, BoxCase{5, 5, 1, 1, 1}, BoxCase{10, 20, 7, 3, 21},
                                           BoxCase{0, 0, 320, 200, 64000}, BoxCase{-10, -10, 20, 20, 100},
                                           BoxCase{310, 190, 100, 100, 100}, BoxCase{5, 5, -3, 4, 0},
                                           BoxCase{INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0},
                                           BoxCase{INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0},
                                           BoxCase{-5, 0, INT_MAX, 1, 320}));

TEST_F(KernelTest, FillBoxSinglePixelAtFiveFive) {
  SetFill(255, Kernel.Palette.LightRed, Kernel.Palette.LightRed);
  FillBox(5, 5, 1, 1);
  EXPECT_EQ(Canvas.GetPixel(5, 5), kLightRed);
}

TEST_F(KernelTest, ClearScreenKeepsBrushAndPenStyle) {
  SetFill(255, Kernel.Palette.LightRed, Kernel.Palette.LightRed);
  FillBox(0, 0, 320, 200);
  Canvas.Brush.Color = RGB(9, 8, 7);
  // Clear styles would keep an ordinary fill from showing, so ClearScreen must paint white in
  // spite of them and then put them back.
  Canvas.Brush.Style = platform::BrushStyle::Clear;
  Canvas.Pen.Style = platform::PenStyle::Clear;
  ClearScreen();
  EXPECT_EQ(Count(platform::clWhite), 320 * 200);
  EXPECT_EQ(Canvas.Brush.Color, RGB(9, 8, 7));
  EXPECT_EQ(Canvas.Brush.Style, platform::BrushStyle::Clear);
  EXPECT_EQ(Canvas.Pen.Style, platform::PenStyle::Clear);
}

// Arcs: centre (160, 100), radius 60.
struct ArcCase {
  double start, end;
  // Which quadrants (upper right, upper left, lower left, lower right) hold pixels
  // strictly inside them.
  bool quadrants[4];
};

class DrawArcTest : public KernelTest, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(DrawArcTest, CoversTheAngularRangeCounterClockwise) {
  const ArcCase& k = GetParam();
  const int cx = 160, cy = 100, r = 60;
  SetLineColour(Kernel.Palette.LightRed);
  DrawArc(cx, cy, r, k.start, k.end);
  int inQuadrant[4] = {0, 0, 0, 0};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      if (Canvas.GetPixel(x, y) != kLightRed) continue;
      const double d = std::hypot(x - cx, y - cy);
      // One pixel of slack either way allows for rounding to the grid.
      EXPECT_LE(std::fabs(d - r), 1.0) << x << "," << y;
      // Rows grow downwards, so y < cy is the upper half. The strict comparisons leave out pixels
      // on the axes, where an arc from 0 to 90 touches the neighbouring quadrants.
      if (x > cx && y < cy) ++inQuadrant[0];
      if (x < cx && y < cy) ++inQuadrant[1];
      if (x < cx && y > cy) ++inQuadrant[2];
      if (x > cx && y > cy) ++inQuadrant[3];
    }
  for (int q = 0; q < 4; ++q) {
    if (k.quadrants[q])
      EXPECT_GT(inQuadrant[q], r) << "quadrant " << q;  // a full quarter, not a stray pixel
    else
      EXPECT_EQ(inQuadrant[q], 0) << "quadrant " << q;
  }
}

// Angles run counterclockwise from start to end, through 0 where needed: 90 to 0 takes in three
// quadrants and 270 to 90 the two on the right. Equal angles, as in 45 to 45, give the whole
// circle.
INSTANTIATE_TEST_SUITE_P(Cases, DrawArcTest,
                         ::testing::Values(ArcCase{0, 360, {true, true, true, true}},
                                           ArcCase{0, 90, {true, false, false, false}},
                                           ArcCase{90, 0, {false, true, true, true}},
                                           ArcCase{180, 270, {false, false, true, false}},
                                           ArcCase{-90, 0, {false, false, false, true}},
                                           ArcCase{270, 90, {true, false, false, true}},
                                           ArcCase{45, 45, {true, true, true, true}}));

TEST_F(KernelTest, FullCirclesAreClosedAndNearTheRadius) {
  // The largest radius, 90, reaches rows 10 to 190, so no circle is clipped and the loops below
  // may skip the canvas border.
  for (int r : {1, 2, 3, 7, 20, 57, 90}) {
    ClearScreen();
    SetLineColour(Kernel.Palette.LightRed);
    DrawArc(160, 100, r, 0, 360);
    // A closed curve has no end: every pixel has at least two 8-neighbours on it.
    int ends = 0;
    for (int y = 1; y < 199; ++y)
      for (int x = 1; x < 319; ++x) {
        if (Canvas.GetPixel(x, y) != kLightRed) continue;
        EXPECT_LE(std::fabs(std::hypot(x - 160, y - 100) - r), 1.0) << r << ": " << x << "," << y;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) n += (dx || dy) && Canvas.GetPixel(x + dx, y + dy) == kLightRed;
        ends += n < 2;
      }
    EXPECT_EQ(ends, 0) << r;
    // The inside is cut off from the outside: a 4-connected flood fill from
    // the centre never reaches the border.
    std::vector<char> seen(320 * 200, 0);
    // The curve is linked through corners as well as sides, so the fill steps only sideways and up
    // or down; diagonal steps would slip through a sound curve.
    std::vector<std::pair<int, int>> todo{{160, 100}};
    bool leaked = false;
    while (!todo.empty() && !leaked) {
      auto [x, y] = todo.back();
      todo.pop_back();
      // Tested before the pixel and the array are read. Since nothing is pushed from a border
      // pixel, the indices stay in range.
      if (x <= 0 || y <= 0 || x >= 319 || y >= 199) leaked = true;
      if (leaked || seen[y * 320 + x] || Canvas.GetPixel(x, y) == kLightRed) continue;
      seen[y * 320 + x] = 1;
      todo.push_back({x + 1, y}), todo.push_back({x - 1, y}), todo.push_back({x, y + 1}), todo.push_back({x, y - 1});
    }
    EXPECT_FALSE(leaked) << r;
  }
}

TEST_F(KernelTest, ArcsOfAnyRadiusStayOnTheCanvas) {
  SetLineColour(Kernel.Palette.LightRed);
  // At this radius the curve passes far outside the canvas on every side.
  DrawArc(160, 100, 1000000, 0, 360);
  EXPECT_EQ(Count(kLightRed), 0);
  DrawArc(160, 1000100, 1000000, 0, 360);  // the top of the circle crosses the canvas
  EXPECT_GT(Count(kLightRed), 300);
  // These calls have to cope with values that break simple arithmetic: INT_MIN has no positive
  // counterpart in int, and NaN fails every ordered comparison.
  DrawArc(160, 100, -5, 0, 360);
  DrawArc(INT_MAX, INT_MIN, INT_MAX, 0, 90);
  DrawArc(0, 0, INT_MIN, 1e300, -1e300);
  DrawArc(0, 0, 3, std::nan(""), 90);
  DrawArc(160, 100, 0, 0, 360);
  EXPECT_EQ(Canvas.GetPixel(160, 100), kLightRed);
}

TEST_F(KernelTest, NegativeRadiusDrawsTheSameCircle) {
  SetLineColour(Kernel.Palette.LightRed);
  DrawArc(50, 50, -5, 0, 360);
  const int n = Count(kLightRed);
  EXPECT_GT(n, 0);
  // Drawn over the first circle without clearing, so an unchanged count means that the second one
  // added no pixel.
  DrawArc(50, 50, 5, 0, 360);
  EXPECT_EQ(Count(kLightRed), n);
}

TEST_F(KernelTest, FilledEllipseUsesFillAndBorderAndRestoresThePen) {
  SetFill(255, 2, Kernel.Palette.LightRed);  // green fill, red outline
  Canvas.Pen.Color = RGB(5, 5, 5);
  DrawFilledEllipse(100, 80, 30, 20);
  EXPECT_EQ(Canvas.GetPixel(100, 80), Kernel.Palette.ColourTable[2]);
  // The radii reach exactly to the outline: 100 + 30 on the right and 80 - 20 at the top, with the
  // next pixel, 131, still white.
  EXPECT_EQ(Canvas.GetPixel(130, 80), kLightRed);
  EXPECT_EQ(Canvas.GetPixel(100, 60), kLightRed);
  EXPECT_EQ(Canvas.GetPixel(131, 80), platform::clWhite);
  EXPECT_EQ(Canvas.Pen.Color, RGB(5, 5, 5));
  EXPECT_EQ(Colours(), (std::set<Colour>{platform::clWhite, Kernel.Palette.ColourTable[2], kLightRed}));
  // Huge and negative radii only have to return; they come last so that their pixels disturb no
  // check.
  DrawFilledEllipse(0, 0, INT_MAX, INT_MAX);
  DrawFilledEllipse(0, 0, -1000000, 1000000);
}

TEST(Drawing, WithoutACanvasNothingHappens) {
  // No fixture runs here, so the global window state is emptied by hand and the test passes by
  // getting to its end.
  Kernel.Window = WindowState{};
  ClearScreen();
  DrawLine(0, 0, 5, 5, 0);
  FillBox(0, 0, 5, 5);
  DrawArc(0, 0, 5, 0, 360);
  DrawFilledEllipse(0, 0, 5, 5);
  SUCCEED();
}
