/*
 * Draws short text pages onto an 800 by 600 canvas and checks the pixels, the font and the text
 * cursor left behind. A page is written into a scratch folder, its path goes to ShowHelpPage, and
 * the canvas is compared with one drawn by hand or with plain white. Drawing goes through the
 * global Kernel state, so SetUp has to reset it and attach the fixture's canvas before a test
 * draws, and TearDown detaches it again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kernel/help.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"

using namespace platform;

namespace {

struct HelpPageTest : ::testing::Test {
  TCanvas Canvas{800, 600, clWhite};
  std::filesystem::path Dir;

  void SetUp() override {
    SetCurrentHost(nullptr);
    ResetPalette();
    AttachCanvas(Canvas);
    ResetText();
    SetTextBackground(-1);
    Dir = std::filesystem::temp_directory_path() / ("venusfit_help_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(Dir);
    // The canvas dies with the fixture, and the global pointer would otherwise outlive it.
    Kernel.Window.WindowCanvas = nullptr;
  }
  std::string Write(const std::string& name, const std::string& content) {
    auto path = Dir / name;
    // The temporary stream closes at the end of this statement, so the page is on disk before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  static int CellHeight(int size, bool bold) {
    // Measured on a canvas of its own, so that the font of the page under test stays as it is.
    TCanvas c(1, 1);
    c.Font = TFont{"Courier", size, bold, clBlack};
    return c.TextHeight("T");
  }
  bool AllWhite() const {
    for (int y = 0; y < Canvas.Height(); ++y)
      for (int x = 0; x < Canvas.Width(); ++x)
        if (Canvas.GetPixel(x, y) != clWhite) return false;
    return true;
  }
};

TEST_F(HelpPageTest, LinesStandOnTheFontsCellHeights) {
  const std::string file = Write("page.txt", "Venus Fit\r\nMeasuring transits\r\nLine three\r\nLine four\r\n");
  ShowHelpPage(file, "Courier", "2012-04-21", 0);

  const int h16 = CellHeight(16, true), h12 = CellHeight(12, false);
  const int mid = 799 / 2;
  // The same page drawn by hand: bottom edges at 2*h16, 3*h16, then one
  // 12-point cell each.
  TCanvas expected(800, 600, clWhite);
  expected.Brush.Style = BrushStyle::Clear;
  auto put = [&](int size, bool bold, bool centred, int bottom, const std::string& text) {
    expected.Font = TFont{"Courier", size, bold, clBlack};
    int w = expected.TextWidth(text);
    // TextOut takes the top left corner, so the text height is subtracted from the wanted bottom
    // edge. Centred text starts half its width left of column 399.
    expected.TextOut(centred ? mid - w / 2 : 0, bottom - expected.TextHeight(text), text);
  };
  put(16, true, true, 2 * h16, "Venus Fit");
  put(16, true, true, 3 * h16, "Measuring transits");
  put(12, false, true, 3 * h16 + h12, "(Version: 2012-04-21)");
  put(12, false, false, 3 * h16 + 2 * h12, "Line three");
  put(12, false, false, 3 * h16 + 3 * h12, "Line four");
  int differing = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) differing += Canvas.GetPixel(x, y) != expected.GetPixel(x, y);
  EXPECT_EQ(differing, 0);

  EXPECT_EQ(Kernel.TextOutput.CursorX, 0);
  // The last line ends at 3 * h16 + 3 * h12; the cursor stands one 12-point cell lower.
  EXPECT_EQ(Kernel.TextOutput.CursorY, 3 * h16 + 4 * h12);
  EXPECT_EQ(Kernel.TextOutput.HorizontalAlign, 0);
  EXPECT_EQ(Kernel.TextOutput.VerticalAlign, 0);
  EXPECT_EQ(Canvas.Font.Size, 12);
  EXPECT_FALSE(Canvas.Font.Bold);
  EXPECT_EQ(Kernel.Window.CharHeight, h12);
}

TEST_F(HelpPageTest, EmptyFileOnlyMovesTheCursor) {
  // Taken before the call, because the cursor is expected two rows down in the font already set.
  const int h = Kernel.Window.CharHeight;
  ShowHelpPage(Write("empty.txt", ""), "Courier", "2012-04-21", 0);
  EXPECT_TRUE(AllWhite());
  EXPECT_EQ(Kernel.TextOutput.CursorX, 0);
  EXPECT_EQ(Kernel.TextOutput.CursorY, 2 * h);
}

TEST_F(HelpPageTest, OneLineFileDrawsTheTitleOnly) {
  ShowHelpPage(Write("one.txt", "Title only"), "Courier", "2012-04-21", 0);
  EXPECT_FALSE(AllWhite());
  // With nothing after the title, the font and the centring set for it stay in force.
  EXPECT_EQ(Canvas.Font.Size, 16);
  EXPECT_TRUE(Canvas.Font.Bold);
  EXPECT_EQ(Kernel.TextOutput.HorizontalAlign, 1);
  EXPECT_EQ(Kernel.TextOutput.VerticalAlign, 0);
  // Nothing below the title's bottom edge.
  const int bottom = 2 * CellHeight(16, true);
  for (int y = bottom; y < 600; ++y)
    for (int x = 0; x < 800; ++x) ASSERT_EQ(Canvas.GetPixel(x, y), clWhite) << x << "," << y;
}

TEST_F(HelpPageTest, MissingFileOrFolderChangesNothing) {
  SetTextCursor(5, 7);
  ShowHelpPage((Dir / "missing.txt").string(), "Courier", "2012-04-21", 0);
  ShowHelpPage(Dir.string(), "Courier", "2012-04-21", 0);
  EXPECT_TRUE(AllWhite());
  EXPECT_EQ(Kernel.TextOutput.CursorX, 5);
  EXPECT_EQ(Kernel.TextOutput.CursorY, 7);
  EXPECT_EQ(Canvas.Font.Size, 10);
}

TEST_F(HelpPageTest, InitGraphicsSetsTheFontAndClears) {
  // Painted black first, since a canvas that is already white would pass without being cleared.
  Canvas.Brush = TBrush{clBlack, BrushStyle::Solid};
  Canvas.FillRect(0, 0, 800, 600);
  InitGraphics("Courier", 10, 0);
  EXPECT_EQ(Canvas.Font.Name, "Courier");
  EXPECT_EQ(Canvas.Font.Size, 10);
  EXPECT_FALSE(Canvas.Font.Bold);
  EXPECT_EQ(Kernel.Window.CharHeight, CellHeight(10, false));
  EXPECT_TRUE(AllWhite());
}

}  // namespace
