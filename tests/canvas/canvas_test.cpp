/*
 * Draws on small TCanvas surfaces and reads the pixels back to check clipping, edge rules, copying
 * and text. Count and Colours reduce a canvas to a number or a set, while Render turns drawn text
 * into a string so that glyphs can be compared. Tables feed the rectangle, line and decoding
 * tests; the others set pen, brush and font on a canvas before each drawing call, since those
 * settings decide what is painted. The text tests need installed fonts, and the last one runs in a
 * child process with none configured.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <set>

#include "platform/canvas.h"
#include "platform/fonts.h"

using platform::Colour;
using platform::TCanvas;

namespace {

constexpr Colour kRed = platform::RGB(252, 40, 40);
constexpr Colour kBlue = platform::RGB(0, 0, 160);

// Scans the whole surface, so a stray write is found wherever it lands; each comparison adds 0 or
// 1.
int Count(const TCanvas& c, Colour colour) {
  int n = 0;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) n += c.GetPixel(x, y) == colour;
  return n;
}

std::set<Colour> Colours(const TCanvas& c) {
  std::set<Colour> s;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) s.insert(c.GetPixel(x, y));
  return s;
}

}  // namespace

TEST(Canvas, PixelsOutsideReadBlackAndIgnoreWrites) {
  TCanvas c(4, 3);
  c.SetPixel(-1, 0, kRed);
  // With rows stored one after another, an unchecked x of 4 would land on pixel (0, 1); the count
  // over the whole canvas would show it.
  c.SetPixel(4, 0, kRed);
  c.SetPixel(0, 3, kRed);
  c.SetPixel(INT_MIN, INT_MAX, kRed);
  EXPECT_EQ(Count(c, kRed), 0);
  EXPECT_EQ(c.GetPixel(-1, 0), platform::clBlack);
  EXPECT_EQ(c.GetPixel(0, 3), platform::clBlack);
  c.SetPixel(3, 2, kRed);
  EXPECT_EQ(c.GetPixel(3, 2), kRed);
}

TEST(Canvas, ResizeKeepsPixelsThatStayInside) {
  TCanvas c(4, 4);
  c.SetPixel(1, 1, kRed);
  c.SetPixel(3, 3, kRed);
  // Going from 4x4 to 3x5 drops column 3, and the red pixel at (3, 3) with it, and adds row 4,
  // which takes the fill colour.
  c.Resize(3, 5, kBlue);
  EXPECT_EQ(c.GetPixel(1, 1), kRed);
  EXPECT_EQ(c.GetPixel(2, 4), kBlue);
  EXPECT_EQ(Count(c, kRed), 1);
}

struct RectCase {
  int x1, y1, x2, y2;
  // Number of pixels expected after clipping to the 20 by 10 canvas of the test.
  int painted;
};

class FillRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(FillRectTest, PaintsTheClippedRectangleWithoutRightAndBottomEdges) {
  const RectCase& k = GetParam();
  TCanvas c(20, 10);
  c.Brush.Color = kRed;
  c.FillRect(k.x1, k.y1, k.x2, k.y2);
  EXPECT_EQ(Count(c, kRed), k.painted);
  // Every painted pixel lies in the half-open rectangle.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      if (c.GetPixel(x, y) == kRed) {
        EXPECT_TRUE(x >= k.x1 && x < k.x2 && y >= k.y1 && y < k.y2) << x << "," << y;
      }
}

// The box from (-5, -5) to (2, 2) keeps columns and rows 0 and 1, hence 4 pixels; the one from
// (18, 8) keeps 2 by 2. Inverted and empty boxes paint nothing. From INT_MIN to INT_MAX the width
// itself does not fit in an int.
INSTANTIATE_TEST_SUITE_P(Cases, FillRectTest,
                         ::testing::Values(RectCase{0, 0, 3, 2, 6}, RectCase{5, 5, 6, 6, 1},
                                           RectCase{0, 0, 0, 10, 0}, RectCase{4, 4, 2, 8, 0},
                                           RectCase{-5, -5, 2, 2, 4}, RectCase{18, 8, 100, 100, 4},
                                           RectCase{INT_MIN, INT_MIN, INT_MAX, INT_MAX, 200},
                                           RectCase{0, 0, 20, 10, 200}, RectCase{25, 0, 30, 10, 0}));

TEST(Canvas, ClearBrushFillsNothing) {
  TCanvas c(5, 5);
  c.Brush.Color = kRed;
  c.Brush.Style = platform::BrushStyle::Clear;
  c.FillRect(0, 0, 5, 5);
  EXPECT_EQ(Count(c, kRed), 0);
}

struct LineCase {
  int x1, y1, x2, y2;
  // Pixels expected on the surface, in any order, since the test compares sets.
  std::vector<std::pair<int, int>> pixels;
};

class PolylineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(PolylineTest, LeavesOutTheLastPixel) {
  const LineCase& k = GetParam();
  TCanvas c(12, 12);
  c.Pen.Color = kRed;
  c.Polyline(k.x1, k.y1, k.x2, k.y2);
  std::set<std::pair<int, int>> got;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      if (c.GetPixel(x, y) == kRed) got.insert({x, y});
  const std::set<std::pair<int, int>> want(k.pixels.begin(), k.pixels.end());
  EXPECT_EQ(got, want);
}

// The line to (4, 2) shows the rounding: at x = 1 the ideal row is 0.5 and row 1 is painted, at x
// = 3 it is 1.5 and row 2 is painted. The line from x = -2 loses its start to clipping and its end
// pixel to the usual rule, leaving x = 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolylineTest,
    ::testing::Values(
        LineCase{0, 0, 10, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}}},
        LineCase{3, 3, 3, 3, {}},
        LineCase{5, 1, 5, 4, {{5, 1}, {5, 2}, {5, 3}}},
        LineCase{4, 2, 1, 2, {{4, 2}, {3, 2}, {2, 2}}},
        LineCase{0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        LineCase{3, 3, 0, 0, {{3, 3}, {2, 2}, {1, 1}}},
        LineCase{0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        LineCase{-2, 1, 2, 1, {{0, 1}, {1, 1}}}));

TEST(Canvas, HugeLinesAreClippedAndStayNearTheIdealLine) {
  TCanvas c(200, 100);
  c.Pen.Color = kRed;
  // The line climbs 5 rows over two thousand million columns, so across the surface it stays at
  // about 2.5 and either neighbouring row is accepted.
  c.Polyline(-1000000000, 0, 1000000000, 5);
  // Every column gets exactly one pixel, on the row where the line crosses it.
  for (int x = 0; x < 200; ++x) {
    int n = 0;
    for (int y = 0; y < 100; ++y)
      if (c.GetPixel(x, y) == kRed) {
        ++n;
        EXPECT_TRUE(y == 2 || y == 3) << x << "," << y;
      }
    EXPECT_EQ(n, 1) << x;
  }

  struct L {
    int x1, y1, x2, y2;
  };
  for (const L& l : {L{-5000, -300, 7000, 900}, L{150, -2000000000, 40, 2000000000}, L{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                     L{INT_MAX, 50, INT_MIN, 51}}) {
    TCanvas d(200, 100);
    d.Pen.Color = kRed;
    d.Polyline(l.x1, l.y1, l.x2, l.y2);
    // The differences are taken in long long because INT_MAX - INT_MIN overflows an int. A line is
    // measured along its longer axis; equal lengths count as not steep.
    const bool steep = std::llabs(static_cast<long long>(l.y2) - l.y1) > std::llabs(static_cast<long long>(l.x2) - l.x1);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        if (d.GetPixel(x, y) != kRed) continue;
        // Distance along the minor axis from the ideal line is at most half a pixel.
        const double t = steep ? (static_cast<double>(y) - l.y1) / (static_cast<double>(l.y2) - l.y1)
                               : (static_cast<double>(x) - l.x1) / (static_cast<double>(l.x2) - l.x1);
        const double ideal = steep ? l.x1 + t * (static_cast<double>(l.x2) - l.x1) : l.y1 + t * (static_cast<double>(l.y2) - l.y1);
        // The small allowance above half a pixel absorbs rounding in double arithmetic on
        // coordinates of up to about two thousand million.
        EXPECT_LE(std::fabs((steep ? x : y) - ideal), 0.5 + 1e-6) << x << "," << y;
      }
  }
}

TEST(Canvas, ClearPenDrawsNothing) {
  TCanvas c(10, 10);
  c.Pen.Color = kRed;
  c.Pen.Style = platform::PenStyle::Clear;
  // The pen is red, so any pixel painted despite the clear style would be counted.
  c.Polyline(0, 0, 9, 9);
  c.Arc(0, 0, 8, 8, 1, 1, 1, 1);
  EXPECT_EQ(Count(c, kRed), 0);
}

TEST(Canvas, EllipseFillsWithBrushAndOutlinesWithPen) {
  TCanvas c(40, 30);
  c.Pen.Color = kRed;
  c.Brush.Color = kBlue;
  // Unlike FillRect, the outline includes the right and bottom coordinates of the box: columns 5
  // and 25 and rows 5 and 21 are all painted.
  c.Ellipse(5, 5, 25, 21);  // centre (15, 13), half-axes 10 and 8
  EXPECT_EQ(c.GetPixel(15, 13), kBlue);
  EXPECT_EQ(c.GetPixel(25, 13), kRed);
  EXPECT_EQ(c.GetPixel(5, 13), kRed);
  EXPECT_EQ(c.GetPixel(15, 5), kRed);
  EXPECT_EQ(c.GetPixel(15, 21), kRed);
  // A canvas built without a fill colour starts white, so white marks pixels that the ellipse left
  // alone.
  EXPECT_EQ(c.GetPixel(26, 13), platform::clWhite);
  EXPECT_EQ(c.GetPixel(6, 6), platform::clWhite);
  // No brush pixel touches the outside: the outline closes the interior.
  for (int y = 1; y < 29; ++y)
    for (int x = 1; x < 39; ++x)
      if (c.GetPixel(x, y) == kBlue) {
        // The loops stay one pixel away from the border so that all four neighbours exist. Outside
        // the surface GetPixel returns black, which would pass this check without proving
        // anything.
        EXPECT_NE(c.GetPixel(x - 1, y), platform::clWhite);
        EXPECT_NE(c.GetPixel(x + 1, y), platform::clWhite);
        EXPECT_NE(c.GetPixel(x, y - 1), platform::clWhite);
        EXPECT_NE(c.GetPixel(x, y + 1), platform::clWhite);
      }

  TCanvas d(40, 30);
  d.Pen.Color = kRed;
  d.Brush.Style = platform::BrushStyle::Clear;
  d.Ellipse(5, 5, 25, 21);
  EXPECT_EQ(d.GetPixel(15, 13), platform::clWhite);
  EXPECT_EQ(Colours(d), (std::set<Colour>{platform::clWhite, kRed}));
}

TEST(Canvas, ShapesOfAnySizeStayOnTheSurface) {
  TCanvas c(300, 200);
  c.Pen.Color = kRed;
  c.Brush.Color = kBlue;
  // Boxes far larger than the surface, inverted, or degenerate.
  c.Arc(150 - 1000000, 100 - 1000000, 150 + 1000000, 100 + 1000000, 0, 0, 0, 0);
  EXPECT_EQ(Count(c, kRed), 0);  // the circle passes far outside
  // Here the box begins at row 100, so the topmost point of the circle is at (150, 100), on the
  // surface. Equal start and end points draw the whole curve.
  c.Arc(150 - 1000000, 100, 150 + 1000000, 100 + 2000000, 0, 0, 0, 0);
  EXPECT_GT(Count(c, kRed), 0);  // its top touches row 100
  // These corners do not fit in an int, hence the 64-bit call. The surface lies deep inside the
  // ellipse, so every pixel takes the brush colour and no outline is seen.
  c.Ellipse64(-3000000000LL, -3000000000LL, 3000000000LL, 3000000000LL);
  EXPECT_EQ(Count(c, kBlue), 300 * 200);
  c.Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  c.Arc(INT_MAX, INT_MAX, INT_MIN, INT_MIN, 1, 2, 3, 4);
  c.Ellipse(155, 105, 145, 95);  // inverted box: same as the normal one
  c.Ellipse(10, 10, 10, 10);
  c.Arc(20, 20, 20, 40, 0, 0, 0, 0);
  // The calls after the last count have no expected picture; reaching this point is their result.
  SUCCEED();
}

TEST(Canvas, DrawAndCopyRectClipBothSides) {
  TCanvas pic(4, 3, kRed);
  pic.SetPixel(0, 0, kBlue);
  TCanvas c(10, 10);
  c.Draw(-1, -1, pic);
  // At (-1, -1) the 4x3 picture loses its first column and row, the blue corner included, which
  // leaves 3 by 2 red pixels.
  EXPECT_EQ(Count(c, kRed), 3 * 2);
  c.Draw(8, 8, pic);
  EXPECT_EQ(c.GetPixel(8, 8), kBlue);
  // Only a 2x2 corner of the picture fits at (8, 8), one blue and three red, which adds 4 to the
  // earlier 6.
  EXPECT_EQ(Count(c, kRed) + Count(c, kBlue), 6 + 4);
  // The right edge, INT_MAX - 1 plus a width of 4, is beyond the range of an int.
  c.Draw(INT_MAX - 1, INT_MIN, pic);

  // A source rectangle partly outside its canvas copies only what exists.
  TCanvas d(10, 10);
  // Source (-2, -2) maps to target (0, 0), so the blue pixel at source (0, 0) arrives at (2, 2).
  // The 4 by 3 pixels that exist are copied, 12 in all, and the rest of the target stays white.
  d.CopyRect(0, 0, 6, 6, pic, -2, -2, 4, 4);
  EXPECT_EQ(d.GetPixel(2, 2), kBlue);
  EXPECT_EQ(d.GetPixel(1, 1), platform::clWhite);
  EXPECT_EQ(Count(d, kRed) + Count(d, kBlue), 12);

  // Stretched copy: each source pixel becomes a 2x2 block.
  TCanvas e(10, 10);
  e.CopyRect(0, 0, 8, 6, pic, 0, 0, 4, 3);
  // The target has 8 by 6 = 48 pixels: one blue source pixel gives 4 of them and the eleven red
  // ones give 44.
  EXPECT_EQ(Count(e, kBlue), 4);
  EXPECT_EQ(Count(e, kRed), 44);

  // Overlapping copy within one canvas reads the pixels as they were.
  TCanvas f(6, 1);
  for (int x = 0; x < 6; ++x) f.SetPixel(x, 0, platform::RGB(x, 0, 0));
  // Copying in place from left to right would spread the first pixel along the row, since each
  // write would change the next source pixel. Every target must instead hold the old value of its
  // left neighbour.
  f.CopyRect(1, 0, 6, 1, f, 0, 0, 5, 1);
  for (int x = 1; x < 6; ++x) EXPECT_EQ(f.GetPixel(x, 0), platform::RGB(x - 1, 0, 0));
}

// A picture drawn again at the same place copies only what was drawn over
// it since; the screen must come out as a whole copy would leave it, after
// any drawing call, whatever the picture and the place.
TEST(Canvas, APictureDrawnAgainRestoresAllThatWasDrawnOverIt) {
  // Each pixel's red and green parts hold its own x and y, so a pixel restored from the wrong
  // place differs from the right one.
  TCanvas pic(100, 80);
  for (int y = 0; y < pic.Height(); ++y)
    for (int x = 0; x < pic.Width(); ++x) pic.SetPixel(x, y, platform::RGB(x, y, x ^ y));
  TCanvas other(30, 30, kBlue);
  struct Case {
    const char* What;
    int X, Y;  // where the picture lies
    // Runs between two draws of the picture. One entry changes the picture instead of the screen,
    // which must also be noticed.
    std::function<void(TCanvas&)> Draw;
  };
  const Case cases[] = {
      {"nothing", 30, 20, [](TCanvas&) {}},
      {"a rectangle across an edge", 30, 20, [](TCanvas& c) { c.FillRect(10, 90, 70, 110); }},
      {"a pixel", 30, 20, [](TCanvas& c) { c.SetPixel(129, 99, kRed); }},
      {"a line", 30, 20, [](TCanvas& c) { c.Polyline(0, 0, 199, 149); }},
      {"a circle", 30, 20, [](TCanvas& c) { c.Arc(40, 30, 120, 90, 0, 0, 0, 0); }},
      {"an arc", 30, 20, [](TCanvas& c) { c.Arc(40, 30, 120, 90, 120, 60, 80, 30); }},
      {"a filled ellipse", 30, 20, [](TCanvas& c) { c.Ellipse(50, 40, 60, 47); }},
      {"text", 30, 20, [](TCanvas& c) { c.TextOut(35, 60, "Venus 0"); }},
      {"transparent text", 30, 20,
       [](TCanvas& c) {
         c.Brush.Style = platform::BrushStyle::Clear;
         c.TextOut(35, 60, "Sun 2");
       }},
      {"a copy", 30, 20, [&](TCanvas& c) { c.CopyRect(60, 50, 75, 95, other, 0, 0, 15, 45); }},
      {"another picture", 30, 20, [&](TCanvas& c) { c.Draw(100, 70, other); }},
      {"pixels written directly", 30, 20,
       [](TCanvas& c) {
         // Writing through Row bypasses the drawing calls, so Touch has to follow to report the
         // change.
         c.Row(33)[44] = kRed;
         c.Touch();
       }},
      {"pixels written directly within a rectangle", 30, 20,
       [](TCanvas& c) {
         // With y from 40 to 69 the column 50 + y runs from 90 to 119, exactly the half-open
         // rectangle passed to Touch below.
         for (int y = 40; y < 70; ++y) c.Row(y)[50 + y] = kRed;
         c.Touch(90, 40, 120, 70);
       }},
      {"the picture itself changed", 30, 20, [&](TCanvas&) { pic.SetPixel(5, 5, kRed); }},
      {"a picture partly off the surface", -40, 100, [](TCanvas& c) { c.FillRect(0, 120, 30, 150); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TCanvas screen(200, 150, platform::clBlack);
    screen.Draw(c.X, c.Y, pic);
    screen.Pen.Color = kRed;
    screen.Brush.Color = kRed;
    screen.Font.Color = platform::clWhite;
    c.Draw(screen);
    // The copy is taken after the overdrawing and before the redraw, so both canvases start from
    // the same pixels and differ only in how the picture is restored.
    TCanvas whole = screen;
    whole.Touch();  // forgets the picture: the next draw copies all of it
    whole.Draw(c.X, c.Y, pic);
    screen.Draw(c.X, c.Y, pic);
    int differing = 0;
    for (int y = 0; y < screen.Height(); ++y)
      for (int x = 0; x < screen.Width(); ++x) differing += screen.GetPixel(x, y) != whole.GetPixel(x, y);
    EXPECT_EQ(differing, 0);
    // Drawn over once more, with nothing between.
    screen.Draw(c.X, c.Y, pic);
    // Picture pixel (50, 40) falls on (80, 60), or on (10, 140) for the picture partly off the
    // surface; both are inside the 200 by 150 screen.
    EXPECT_EQ(screen.GetPixel(c.X + 50, c.Y + 40), pic.GetPixel(50, 40));
  }
}

// --- Text ---

TEST(Fonts, NamesMapToTheirFaces) {
  // Only the face name is looked for in the result, so the folder and extension may differ between
  // systems.
  EXPECT_NE(platform::FontFile("Courier", false).find("NimbusMonoPS-Regular"), std::string::npos);
  EXPECT_NE(platform::FontFile("Courier", true).find("NimbusMonoPS-Bold"), std::string::npos);
  EXPECT_NE(platform::FontFile("MS Sans Serif", false).find("LiberationSans-Regular"), std::string::npos);
  // An unknown name still gives a font.
  EXPECT_FALSE(platform::FontFile("No Such Face 123", false).empty());
  EXPECT_NO_THROW(platform::CheckFonts());
}

struct DecodeCase {
  std::string bytes;
  std::u32string text;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, Utf8OnlyWhenValidWithAMultiByteSequence) {
  EXPECT_EQ(platform::DecodeText(GetParam().bytes), GetParam().text);
}

// The choice is made for the whole string. "\xC3\xA4" is one UTF-8 character, but with a stray
// "\xE4" behind it all three bytes are read singly as code page 1252, where 0x80 is U+20AC.
// Overlong forms and surrogates count as invalid too.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeTest,
                         ::testing::Values(DecodeCase{"abc", U"abc"}, DecodeCase{"\xB0", U"\u00B0"},
                                           DecodeCase{"\xE4", U"\u00E4"}, DecodeCase{"\xC3\xA4", U"\u00E4"},
                                           DecodeCase{"12\xC2\xB0", U"12\u00B0"},
                                           DecodeCase{"\x80\x9F", U"\u20AC\u0178"},
                                           DecodeCase{"\xC3\xA4\xE4", U"\u00C3\u00A4\u00E4"},
                                           DecodeCase{"\xC0\x80", U"\u00C0\u20AC"},
                                           DecodeCase{"\xED\xA0\x80", U"\u00ED\u00A0\u20AC"},
                                           DecodeCase{"\xF0\x9F\x98\x80", U"\U0001F600"},
                                           DecodeCase{"\xC3", U"\u00C3"}, DecodeCase{"", U""}));

namespace {
// The pixels of `text` drawn in red with a clear brush, as a bitmap string.
std::string Render(std::string_view text, bool bold = false, const std::string& font = "Courier") {
  TCanvas c(200, 40);
  c.Font.Name = font;
  c.Font.Bold = bold;
  c.Font.Color = kRed;
  c.Brush.Style = platform::BrushStyle::Clear;
  c.TextOut(2, 2, text);
  // Holds 40 rows of 200 characters without separators, so row y starts at y * 200.
  std::string s;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) s += c.GetPixel(x, y) == kRed ? '#' : '.';
  return s;
}
}  // namespace

TEST(Fonts, Code1252AndUtf8GiveTheSameGlyphs) {
  const std::string degree = Render("\xB0"), aUmlaut = Render("\xE4");
  EXPECT_NE(degree.find('#'), std::string::npos);
  EXPECT_EQ(degree, Render("\xC2\xB0"));
  EXPECT_EQ(aUmlaut, Render("\xC3\xA4"));
  EXPECT_NE(aUmlaut, Render("a"));
  // Not the missing-glyph box.
  EXPECT_NE(degree, Render("\xCD\xB8"));
  // The bytes encode U+0378, which Unicode leaves unassigned, so a font has no glyph of its own
  // for it.
  EXPECT_NE(aUmlaut, Render("\xCD\xB8"));
  EXPECT_NE(Render("T", true), Render("T", false));
}

// The zero of the screen font is an empty oval: a dot or slash inside it
// makes "400" read like "488". Every row through the oval's middle crosses
// exactly its two strokes.
TEST(Fonts, CourierZeroIsPlain) {
  for (bool bold : {false, true}) {
    const std::string zero = Render("0", bold);
    // Start values outside the possible rows, so a rendering without any ink fails the assertion
    // below instead of passing with an empty loop.
    int top = 40, bottom = -1;
    for (int y = 0; y < 40; ++y)
      if (zero.substr(static_cast<std::size_t>(y) * 200, 200).find('#') != std::string::npos) {
        top = std::min(top, y);
        bottom = y;
      }
    ASSERT_LT(top, bottom);
    const int h = bottom - top;
    // Looks only at the middle third, because near the top and bottom of the oval the two strokes
    // join into one.
    for (int y = top + h / 3; y <= bottom - h / 3; ++y) {
      const std::string row = zero.substr(static_cast<std::size_t>(y) * 200, 200);
      int runs = 0;
      // Counts a run at its first pixel, a '#' with no '#' to its left: "..##..##" gives 2.
      for (std::size_t x = 0; x < row.size(); ++x)
        if (row[x] == '#' && (x == 0 || row[x - 1] != '#')) ++runs;
      EXPECT_EQ(runs, 2) << "bold " << bold << ", row " << y << ": " << row.substr(0, 20);
    }
  }
}

TEST(Fonts, MonospaceWidthsAndCellHeight) {
  TCanvas c(10, 10);
  const int one = c.TextWidth("T");
  EXPECT_GT(one, 0);
  EXPECT_EQ(c.TextWidth(std::string(80, 'x')), 80 * one);
  EXPECT_EQ(c.TextWidth(""), 0);
  const int h10 = c.TextHeight("T");
  c.Font.Size = 20;
  // Doubling the size from 10 points must enlarge the cell by more than half; the loose factor
  // leaves room for rounding to whole pixels.
  EXPECT_GT(c.TextHeight("T"), h10 * 3 / 2);
  EXPECT_GT(c.TextWidth("T"), one * 3 / 2);
  // Sizes are points at 96 dpi: 10 points are 13.3 pixels, the cell a little more.
  EXPECT_GE(h10, 14);
  EXPECT_LE(h10, 18);
}

TEST(Fonts, SolidBrushFillsExactlyTheTextCell) {
  TCanvas c(300, 60);
  c.Brush.Color = kBlue;
  c.Font.Color = kRed;
  c.TextOut(10, 20, "Tag \xB0");
  const int w = c.TextWidth("Tag \xB0"), h = c.TextHeight("Tag \xB0");
  // Finds the bounding box of all non-white pixels. The minima start beyond the canvas and the
  // maxima below it, so the first hit replaces them.
  int minX = 1000, minY = 1000, maxX = -1, maxY = -1;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x)
      if (c.GetPixel(x, y) != platform::clWhite) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  EXPECT_EQ(minX, 10);
  EXPECT_EQ(minY, 20);
  // The cell is w pixels wide from column 10, so its last column is 10 + w - 1.
  EXPECT_EQ(maxX, 10 + w - 1);
  EXPECT_EQ(maxY, 20 + h - 1);
  // No blended shades may appear: a pixel inside the cell is wholly font colour or wholly brush
  // colour.
  EXPECT_EQ(Colours(c), (std::set<Colour>{platform::clWhite, kBlue, kRed}));
}

TEST(Fonts, TextAnywhereStaysOnTheSurface) {
  TCanvas c(100, 30);
  c.Font.Color = kRed;
  c.Brush.Color = kBlue;
  const std::string longText(5000, 'W');
  c.TextOut(-50, 5, longText);
  // The cell reaches the right edge: its background shows there between glyphs.
  bool background = false;
  for (int y = 5; y < 5 + c.TextHeight("W"); ++y) background = background || c.GetPixel(99, y) == kBlue;
  EXPECT_TRUE(background);
  c.TextOut(INT_MIN, INT_MIN, longText);
  c.TextOut(INT_MAX, INT_MAX, longText);
  c.TextOut(90, 25, "\xB0\xE4\xFF\x81");
  c.Font.Size = -3;
  c.TextOut(0, 0, "x");
  c.Font.Size = 100000;
  // The bound is loose: at 96 dpi 100000 points would be about 133333 pixels, and anything above
  // 1000 is accepted.
  EXPECT_GT(c.TextHeight("x"), 1000);
  c.TextOut(-200, -200, "Wx");
  SUCCEED();
}

TEST(FontsDeathTest, NoFontAtAllNamesThePackageToInstall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: fontconfig starts anew
  // This configuration names no font folders, so fontconfig finds nothing to offer.
  const std::string conf = ::testing::TempDir() + "venusfit-nofonts.conf";
  if (FILE* f = std::fopen(conf.c_str(), "w")) {
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", f);
    std::fclose(f);
  }
  // The block runs in a child process, so the changed environment does not reach the other tests.
  EXPECT_EXIT(
      {
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        try {
          platform::CheckFonts();
        } catch (const std::exception& e) {
          // The expected text is matched against the child's standard error, so the message must
          // be written there. Status 3 tells the caught exception from a CheckFonts that returned,
          // which exits with 0.
          std::fputs(e.what(), stderr);
          std::exit(3);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "install the package fonts-urw-base35");
  std::remove(conf.c_str());
}
