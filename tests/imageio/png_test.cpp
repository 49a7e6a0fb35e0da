// PNG files written by libpng read back sample for sample: every colour type
// and depth, interlaced or not, with and without a stated encoding.
#include <gtest/gtest.h>

#include "expect.h"
#include "imageio/png.h"

namespace {

using expect::Curve;
using pictures::PngOptions;
using pictures::Samples;

TEST(Png, RoundTripsEveryColourTypeAndDepth) {
  const struct {
    int Bits, Channels;
    bool Interlaced;
  } cases[] = {
      {8, 1, false}, {8, 2, false}, {8, 3, false},  {8, 4, false},  {16, 1, false}, {16, 2, false},
      {16, 3, false}, {16, 4, false}, {8, 3, true}, {16, 1, true}, {16, 4, true},  {1, 1, false},
      {2, 1, true},  {4, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Bits) + " bits, " + std::to_string(c.Channels) + " channels" +
                 (c.Interlaced ? ", interlaced" : ""));
    const Samples s = pictures::Noise(37, 23, c.Channels, c.Bits, static_cast<std::uint32_t>(c.Bits * 10 + c.Channels));
    PngOptions o;
    o.Interlaced = c.Interlaced;
    auto d = imageio::OpenPng(expect::Share(pictures::WritePng(s, o)), "test.png");
    ASSERT_EQ(d->Width(), 37);
    ASSERT_EQ(d->Height(), 23);
    EXPECT_EQ(d->Info().Format, "PNG");
    EXPECT_EQ(d->Info().SourceBits, c.Bits);
    EXPECT_EQ(d->Info().Colour, c.Channels >= 3);
    EXPECT_FALSE(d->Info().Time.has_value());
    // Grey converts through one table; colour through fixed-point weights.
    EXPECT_LE(expect::MaxDifference(d->Luminance(), 37, 23, expect::Channel(s, Curve::Srgb)), c.Channels >= 3 ? 1 : 0);
    const imageio::DisplayImage shown = d->Display(1);
    ASSERT_EQ(shown.Width, 37);
    ASSERT_EQ(shown.Height, 23);
    if (c.Bits == 8) {
      EXPECT_EQ(shown.Pixels, expect::Pixels(s));
    }
  }
}

TEST(Png, LowBitGreyShowsScaledToEightBits) {
  Samples s = pictures::Noise(9, 4, 1, 2, 3);
  auto d = imageio::OpenPng(expect::Share(pictures::WritePng(s)), "grey2.png");
  const imageio::DisplayImage shown = d->Display(1);
  for (std::size_t i = 0; i < s.Values.size(); ++i) {
    const std::uint32_t g = s.Values[i] * 85u;
    EXPECT_EQ(shown.Pixels[i], g | (g << 8) | (g << 16));
  }
}

TEST(Png, PaletteColoursAsStoredChannelFromTheColours) {
  std::vector<std::uint8_t> palette;
  for (int i = 0; i < 16; ++i) {
    palette.push_back(static_cast<std::uint8_t>(i * 17));
    palette.push_back(static_cast<std::uint8_t>(255 - i * 13));
    palette.push_back(static_cast<std::uint8_t>((i * 89) % 256));
  }
  const Samples indices = pictures::Noise(21, 11, 1, 4, 7);
  Samples colours{21, 11, 3, 8, {}};
  for (std::uint16_t i : indices.Values) colours.Values.insert(colours.Values.end(), {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
  auto d = imageio::OpenPng(expect::Share(pictures::WritePng(indices, {}, palette)), "palette.png");
  EXPECT_TRUE(d->Info().Colour);
  EXPECT_EQ(d->Display(1).Pixels, expect::Pixels(colours));
  EXPECT_LE(expect::MaxDifference(d->Luminance(), 21, 11, expect::Channel(colours, Curve::Srgb)), 1);
}

// The file's own statement of its encoding decides the way to linear light.
TEST(Png, HonoursGammaAndSrgbChunks) {
  const Samples s = pictures::Noise(40, 10, 1, 16, 11);
  const struct {
    const char* Name;
    PngOptions Options;
    Curve Expected;
    double Exponent;
  } cases[] = {
      {"no statement", {}, Curve::Srgb, 0},
      {"sRGB chunk", {false, 0, true}, Curve::Srgb, 0},
      {"gAMA 1.0", {false, 1.0, false}, Curve::Linear, 0},
      {"gAMA 1/2.2", {false, 1 / 2.2, false}, Curve::Srgb, 0},
      {"gAMA 1/1.8", {false, 1 / 1.8, false}, Curve::Linear, 1.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto d = imageio::OpenPng(expect::Share(pictures::WritePng(s, c.Options)), "gamma.png");
    EXPECT_LE(expect::MaxDifference(d->Luminance(), 40, 10, expect::Channel(s, c.Expected, c.Exponent)), 1);
  }
  // Linear 16-bit samples are the channel itself.
  auto linear = imageio::OpenPng(expect::Share(pictures::WritePng(s, {false, 1.0, false})), "linear.png");
  EXPECT_EQ(linear->Luminance().Samples, s.Values);
}

TEST(Png, AlphaIsIgnored) {
  Samples rgba = pictures::Noise(8, 8, 4, 8, 5);
  Samples opaque = rgba;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) opaque.At(x, y, 3) = 255;
  auto a = imageio::OpenPng(expect::Share(pictures::WritePng(rgba)), "a.png");
  auto b = imageio::OpenPng(expect::Share(pictures::WritePng(opaque)), "b.png");
  EXPECT_EQ(a->Display(1).Pixels, b->Display(1).Pixels);
  EXPECT_EQ(a->Luminance().Samples, b->Luminance().Samples);
}

}  // namespace
