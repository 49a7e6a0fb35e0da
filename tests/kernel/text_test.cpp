/*
 * Checks text output by its pixels and by the state it leaves in the global Kernel. SetFont and
 * SetTextSize remeasure the character cell, and WriteText uses that cell to move its cursor,
 * whereas PlaceText works from an anchor, the alignment and the background. The last tests cover
 * FormatReal, which turns a number into padded text and needs no canvas.
 */
#include <climits>
#include <cmath>

#include "kernel_fixture.h"

using platform::Colour;
using platform::RGB;

namespace {
constexpr Colour kLightRed = RGB(252, 40, 40);
}

struct AlignCase {
  int horizontal, vertical;
  // Top-left corner as multiples of the text's width and height, in halves
  // (0, -1 or -2), added to the anchor.
  int halfWidths, halfHeights;
};

class PlaceTextTest : public KernelTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(PlaceTextTest, AnchorsTheTextCell) {
  const AlignCase& k = GetParam();
  SetFont("Courier", 10, 1);
  const std::string text = "Sonne 12\xB0";
  const int w = Canvas.TextWidth(text), h = Canvas.TextHeight(text);
  SetTextAlignment(k.horizontal, k.vertical);
  // A filled background paints the whole text cell, so the bounding box measures the cell and not
  // just the ink of the letters.
  SetTextBackground(2);
  PlaceText(150, 100, text, Kernel.Palette.LightRed);
  // The half is cut to a whole number before the sign is applied: a width of 9 moves the text 4
  // pixels left, not 5.
  const int left = 150 + (k.halfWidths == 0 ? 0 : k.halfWidths == -1 ? -(w / 2) : -w);
  const int top = 100 + (k.halfHeights == 0 ? 0 : k.halfHeights == -1 ? -(h / 2) : -h);
  const std::array<int, 4> expected{left, top, left + w - 1, top + h - 1};
  EXPECT_EQ(Box(platform::clWhite), expected);
  EXPECT_EQ(Canvas.Font.Color, kLightRed);
}

// Horizontal 0, 1 and 2 start, centre and end the text at the anchor. Vertical 0 puts it above the
// anchor, 1 centres it and 2 hangs it below.
INSTANTIATE_TEST_SUITE_P(Cases, PlaceTextTest,
                         ::testing::Values(AlignCase{0, 0, 0, -2}, AlignCase{1, 0, -1, -2}, AlignCase{2, 0, -2, -2},
                                           AlignCase{0, 1, 0, -1}, AlignCase{1, 1, -1, -1}, AlignCase{2, 1, -2, -1},
                                           AlignCase{0, 2, 0, 0}, AlignCase{1, 2, -1, 0}, AlignCase{2, 2, -2, 0}));

TEST_F(KernelTest, PlaceTextKeepsTheBrush) {
  Canvas.Brush.Color = RGB(1, 2, 3);
  Canvas.Brush.Style = platform::BrushStyle::Solid;
  // -1 stands for no background. Both kinds are tried, since each may change the brush in its own
  // way and has to put it back.
  SetTextBackground(-1);
  PlaceText(10, 40, "x", 0);
  EXPECT_EQ(Canvas.Brush.Color, RGB(1, 2, 3));
  EXPECT_EQ(Canvas.Brush.Style, platform::BrushStyle::Solid);
  SetTextBackground(Kernel.Palette.LightRed);
  PlaceText(10, 40, "x", 0);
  EXPECT_EQ(Canvas.Brush.Color, RGB(1, 2, 3));
}

TEST_F(KernelTest, TransparentBackgroundLeavesThePixelsUnderTheText) {
  // A striped background that the text must not disturb between its strokes.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) Canvas.SetPixel(x, y, (x + y) % 3 ? Kernel.Palette.ColourTable[2] : Kernel.Palette.ColourTable[9]);
  // A copy of the pixels, so that drawing on Canvas leaves it as it was.
  platform::TCanvas before = Canvas;
  SetTextBackground(-1);
  SetTextAlignment(0, 2);
  PlaceText(20, 30, "Transit \xE4\xB0", Kernel.Palette.LightRed);
  int ink = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const Colour now = Canvas.GetPixel(x, y);
      // Pixels are either exactly the text colour or exactly as before, so a blended edge pixel
      // fails too.
      if (now == kLightRed)
        ++ink;
      else
        EXPECT_EQ(now, before.GetPixel(x, y)) << x << "," << y;
    }
  // Without this the test would also pass if no text were drawn.
  EXPECT_GT(ink, 20);
}

TEST_F(KernelTest, TextHasNoAntialiasing) {
  for (int bold = 0; bold <= 1; ++bold)
    for (const char* font : {"Courier", "MS Sans Serif"})
      for (int size : {8, 10, 13, 24}) {
        SetFill(255, Kernel.Palette.Black, Kernel.Palette.Black);
        // ScreenMaxX and ScreenMaxY are the last column and row, so one is added to get the size.
        FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
        SetFont(font, size, bold);
        SetTextBackground(Kernel.Palette.Black);
        SetTextAlignment(0, 2);
        PlaceText(3, 3, "Venus 0.0123 \xB0\xE4\xFC WMgj@", Kernel.Palette.LightRed);
        // Equality of the sets demands both colours: a third one means smoothed edges, and a
        // missing red means no text.
        EXPECT_EQ(Colours(), (std::set<Colour>{Kernel.Palette.ColourTable[0], kLightRed})) << font << " " << size << " " << bold;
      }
}

TEST_F(KernelTest, SetFontBoldOnlyForOne) {
  // Returns the canvas by value, so each picture survives the ClearScreen of the next call.
  auto draw = [this](int boldFlag) {
    ClearScreen();
    SetFont("Courier", 10, boldFlag);
    SetTextAlignment(0, 2);
    PlaceText(0, 0, "MMMM", 0);
    return Canvas;
  };
  // Only the flag 1 means bold; 2 has to give the same pixels as 0.
  const platform::TCanvas plain = draw(0), two = draw(2), bold = draw(1);
  EXPECT_TRUE(std::equal(plain.Data(), plain.Data() + 320 * 200, two.Data()));
  EXPECT_FALSE(std::equal(plain.Data(), plain.Data() + 320 * 200, bold.Data()));
}

TEST_F(KernelTest, FontChangesRemeasureTheCell) {
  SetFont("Courier", 10, 0);
  EXPECT_EQ(Kernel.Window.CharWidth, Canvas.TextWidth("T"));
  EXPECT_EQ(Kernel.Window.CharHeight, Canvas.TextHeight("T"));
  const int w10 = Kernel.Window.CharWidth, h10 = Kernel.Window.CharHeight;
  // Changes the size alone: the font name has to stay, and the cell has to be measured again
  // without another SetFont.
  SetTextSize(20);
  EXPECT_GT(Kernel.Window.CharWidth, w10);
  EXPECT_GT(Kernel.Window.CharHeight, h10);
  EXPECT_EQ(Canvas.Font.Name, "Courier");
  SetFont("MS Sans Serif", 20, 1);
  EXPECT_EQ(Kernel.Window.CharWidth, Canvas.TextWidth("T"));
  EXPECT_TRUE(Canvas.Font.Bold);
}

TEST_F(KernelTest, WriteTextAdvancesAndWraps) {
  SetTextCursor(10, 20);
  const int w = Canvas.TextWidth("ab");
  WriteText("ab");
  EXPECT_EQ(Kernel.TextOutput.CursorX, 10 + w);
  EXPECT_EQ(Kernel.TextOutput.CursorY, 20);
  // Too wide for the rest of the line: first to the next line.
  SetTextCursor(300, 20);
  // At x = 300 only 20 pixels are left, so the cursor first goes to one cell from the left edge
  // and one cell height down, and the text is written there.
  WriteText("abcd");
  EXPECT_EQ(Kernel.TextOutput.CursorX, Kernel.Window.CharWidth + Canvas.TextWidth("abcd"));
  EXPECT_EQ(Kernel.TextOutput.CursorY, 20 + Kernel.Window.CharHeight);
  // Wider than the whole window: still moves down once, then goes on.
  const std::string wide(100, 'W');
  // The text does not fit on the new line either, but it is moved down only once and the cursor
  // ends beyond the right edge. Wrapping until it fits would never end.
  WriteText(wide);
  EXPECT_EQ(Kernel.TextOutput.CursorY, 20 + 2 * Kernel.Window.CharHeight);
  EXPECT_EQ(Kernel.TextOutput.CursorX, Kernel.Window.CharWidth + Canvas.TextWidth(wide));
  WriteText("\x07");
}

TEST(Text, ResetPutsTheCursorAtOneCell) {
  // ResetText takes the cursor position from the cell size, so the size has to be set first.
  Kernel.Window.CharWidth = 8;
  Kernel.Window.CharHeight = 15;
  ResetText();
  EXPECT_EQ(Kernel.TextOutput.CursorX, 8);
  EXPECT_EQ(Kernel.TextOutput.CursorY, 15);
  EXPECT_EQ(Kernel.TextOutput.HorizontalAlign, 0);
  EXPECT_EQ(Kernel.TextOutput.VerticalAlign, 0);
  EXPECT_EQ(Kernel.TextOutput.TextBackground, 0);
  // There is no fixture here to clean up, and the made-up cell size would otherwise stay in the
  // global state.
  Kernel.Window = WindowState{};
}

struct FormatCase {
  // The whole part of spec is the field for the digits before the point and its tenths digit the
  // number of decimals. With decimals the width is both plus 2: 3.3 gives 3 + 3 + 2 = 8
  // characters, while 3 gives just 3.
  double value, spec;
  const char* text;
};

class FormatRealTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatRealTest, Formats) { EXPECT_EQ(FormatReal(GetParam().value, GetParam().spec), GetParam().text); }

// Halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4. A negative value that
// rounds to zero loses its sign, and a number too long for its field is written in full.
INSTANTIATE_TEST_SUITE_P(Cases, FormatRealTest,
                         ::testing::Values(FormatCase{3.14159, 3.3, "   3.142"}, FormatCase{-2.5, 3, " -2"},
                                           FormatCase{2.5, 3, "  2"}, FormatCase{3.5, 3, "  4"},
                                           FormatCase{123.4, 1.1, "123.4"}, FormatCase{0.5, 1.6, " 0.500000"},
                                           FormatCase{-0.4, 2, " 0"}, FormatCase{1234567.0, 2, "1234567"},
                                           FormatCase{-1.25, 2.2, " -1.25"}, FormatCase{0.99951, 1.3, " 1.000"},
                                           FormatCase{7, 0, "7"}, FormatCase{1e20, 0, "100000000000000000000"}));

TEST(FormatReal, WideFieldsAndHugeValues) {
  EXPECT_EQ(FormatReal(1, 999), std::string(998, ' ') + "1");
  const std::string huge = FormatReal(1e300, 1.2);  // the field grows, nothing is cut
  // 1e300 has 301 digits before the point; the point and two decimals add 3.
  EXPECT_EQ(huge.size(), 301u + 3u);
  EXPECT_EQ(huge.substr(0, 4), "1000");
  EXPECT_EQ(huge.substr(301), ".00");
}
