/*
 * Checks how the palette is built, how its entries are stored as bytes, and how SetFill turns an
 * intensity and an index into a fill colour. The fill is kept as a finished colour and also put on
 * the brush, while the border stays a plain index.
 */
#include "kernel_fixture.h"

using platform::RGB;

TEST_F(KernelTest, InitPaletteShowsTheBaseColoursTimesFour) {
  EXPECT_EQ(Kernel.Palette.ColourTable[12], RGB(252, 40, 40));
  // Entry 15 is full white at 255, which is no multiple of four; entries 31 and 255 stop at 63 * 4
  // = 252.
  EXPECT_EQ(Kernel.Palette.ColourTable[15], RGB(255, 255, 255));
  EXPECT_EQ(Kernel.Palette.ColourTable[255], RGB(252, 252, 252));
  EXPECT_EQ(Kernel.Palette.ColourTable[31], RGB(252, 252, 252));
  EXPECT_EQ(Kernel.Palette.ColourTable[4], RGB(160, 28, 28));
  EXPECT_EQ(Kernel.Palette.ColourTable[16 + 10], RGB(36, 252, 36));
  EXPECT_EQ(Kernel.Palette.Black, 0);
  EXPECT_EQ(Kernel.Palette.LightRed, 12);
  EXPECT_EQ(Kernel.Palette.White, 15);
  EXPECT_EQ(Kernel.TextOutput.TextBackground, Kernel.Palette.White);
  // The last entry written was pure white.
  EXPECT_EQ(Canvas.GetPixel(0, 0), platform::clWhite);
}

TEST_F(KernelTest, PaletteEntriesHoldBlueGreenRedZero) {
  const std::array<std::uint8_t, 4> red{40, 40, 252, 0}, white{255, 255, 255, 0}, last{252, 252, 252, 0},
      brown{0, 120, 160, 0};
  EXPECT_EQ(Kernel.Palette.PaletteEntries[12], red);
  EXPECT_EQ(Kernel.Palette.PaletteEntries[15], white);
  EXPECT_EQ(Kernel.Palette.PaletteEntries[255], last);
  EXPECT_EQ(Kernel.Palette.PaletteEntries[6], brown);
}

TEST_F(KernelTest, SetPaletteEntryKeepsLowBytesOfLargeProducts) {
  // The factor 5 multiplies each part: red 60 gives 300, kept as 300 - 256 = 44, and green 1 gives
  // 5.
  SetPaletteEntry(3, 5, 60, 1, 0);  // 300 does not fit a byte
  const std::array<std::uint8_t, 4> expected{0, 5, 300 & 0xFF, 0};
  EXPECT_EQ(Kernel.Palette.PaletteEntries[3], expected);
}

TEST(Palette, StartsUndefinedWithWhiteFill) {
  ResetPalette();
  EXPECT_EQ(Kernel.Palette.Black, 0);
  EXPECT_EQ(Kernel.Palette.LightRed, 0);
  EXPECT_EQ(Kernel.Palette.White, 0);
  EXPECT_EQ(Kernel.Palette.FillColour, platform::clWhite);
  EXPECT_EQ(Kernel.Palette.BorderColour, 0);
}

struct FillCase {
  int intensity, index;
  platform::Colour fill;
};

class SetFillTest : public KernelTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(SetFillTest, ScalesTheShownColour) {
  const FillCase& k = GetParam();
  SetFill(k.intensity, k.index, 7);
  EXPECT_EQ(Kernel.Palette.FillColour, k.fill);
  EXPECT_EQ(Canvas.Brush.Color, k.fill);
  EXPECT_EQ(Kernel.Palette.BorderColour, 7);
}

// The cases fit a weight of intensity times 1.15, rounded half to even and held within 0 to 255:
// 100 gives 115, and 252 * 115 / 255 = 113.65 becomes 114. From 222 on the colour is shown in
// full. Index 268 wraps to 268 - 256 = 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetFillTest,
    ::testing::Values(FillCase{255, 12, RGB(252, 40, 40)}, FillCase{222, 12, RGB(252, 40, 40)},
                      FillCase{100, 15, RGB(115, 115, 115)},  // 115/255
                      FillCase{10, 15, RGB(12, 12, 12)},      // 11.5 rounds to 12
                      FillCase{30, 15, RGB(34, 34, 34)},      // 34.5 rounds to 34
                      FillCase{100, 12, RGB(114, 18, 18)},    // 113.65 and 18.04
                      FillCase{221, 15, RGB(254, 254, 254)}, FillCase{0, 12, RGB(0, 0, 0)},
                      FillCase{-40, 12, RGB(0, 0, 0)}, FillCase{255, 268, RGB(252, 40, 40)}));
