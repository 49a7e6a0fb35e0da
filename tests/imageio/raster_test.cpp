// The display picture of a high bit depth, reduced pictures, and the EXIF
// facts of a camera's JPEG.
#include <gtest/gtest.h>

#include "expect.h"
#include "imageio/exif.h"
#include "imageio/png.h"
#include "imageio/raster.h"

namespace {

imageio::Channel Ramp(int n) {
  imageio::Channel c;
  c.Width = n;
  c.Height = 1;
  for (int i = 0; i < n; ++i) c.Samples.push_back(static_cast<std::uint16_t>(i));
  return c;
}

std::uint32_t Grey(std::uint32_t g) { return g | (g << 8) | (g << 16); }

TEST(Stretch, LevelsLeaveAThousandthOutsideEachEnd) {
  // 0..999: one sample below the low level, one above the high level.
  const imageio::StretchLevels l = imageio::FindStretchLevels(Ramp(1000));
  EXPECT_EQ(l.Low, 1);
  EXPECT_EQ(l.High, 998);
  const imageio::DisplayImage d = imageio::StretchedDisplay(Ramp(1000), 1);
  EXPECT_EQ(d.Pixels[0], Grey(0));
  EXPECT_EQ(d.Pixels[1], Grey(0));
  EXPECT_EQ(d.Pixels[500], Grey(128));  // (500 - 1) * 255 / 997, rounded
  EXPECT_EQ(d.Pixels[998], Grey(255));
  EXPECT_EQ(d.Pixels[999], Grey(255));
  // A flat picture keeps its level rather than turning black.
  imageio::Channel flat = Ramp(10);
  std::fill(flat.Samples.begin(), flat.Samples.end(), 40000);
  EXPECT_EQ(imageio::StretchedDisplay(flat, 1).Pixels[3], Grey(156));
}

TEST(Stretch, SixteenBitPicturesShowTheirChannelStretched) {
  const pictures::Samples s = pictures::Sun(64, 48, 3, 16);
  auto d = imageio::OpenPng(expect::Share(pictures::WritePng(s)), "sun16.png");
  for (int factor : {1, 2, 4, 8}) {
    SCOPED_TRACE(factor);
    const imageio::DisplayImage shown = d->Display(factor);
    EXPECT_EQ(shown.Width, (64 + factor - 1) / factor);
    EXPECT_EQ(shown.Pixels, imageio::StretchedDisplay(d->Luminance(), factor).Pixels);
  }
  // The sky is black and the disc's centre white.
  const imageio::DisplayImage full = d->Display(1);
  EXPECT_EQ(full.Pixels[0], Grey(0));
  EXPECT_EQ(full.Pixels[24 * 64 + 32], Grey(255));
  EXPECT_THROW(d->Display(3), errors::PictureError);
}

TEST(Reduce, BlocksAtTheEdgesAverageWhatTheyHold) {
  // 5 x 3 at factor 2: blocks of 2x2, 1x2 (right), 2x1 (bottom), 1x1.
  pictures::Samples s{5, 3, 1, 8, {10, 20, 30, 40, 50, 
                                   30, 40, 50, 60, 71,
                                   90, 91, 92, 93, 200}};
  auto d = imageio::OpenPng(expect::Share(pictures::WritePng(s)), "five.png");
  const imageio::DisplayImage r = d->Display(2);
  ASSERT_EQ(r.Width, 3);
  ASSERT_EQ(r.Height, 2);
  const std::uint32_t want[] = {25, 45, 61, 91, 93, 200};  // 60.5 rounds up
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.Pixels[i], Grey(want[i])) << i;
}

TEST(Exif, OrientationOfEveryKindAndNonsense) {
  for (int k = 0; k <= 9; ++k) {
    pictures::ExifOptions o;
    o.Orientation = k;
    const pictures::Bytes jpeg = pictures::WriteJpeg(pictures::Noise(16, 8, 3, 8), pictures::ExifBlock(o));
    EXPECT_EQ(imageio::ReadJpegExif(jpeg.data(), jpeg.size()).Orientation, k >= 1 && k <= 8 ? k : 1) << k;
  }
  const pictures::Bytes plain = pictures::WriteJpeg(pictures::Noise(16, 8, 3, 8), {});
  EXPECT_EQ(imageio::ReadJpegExif(plain.data(), plain.size()).Orientation, 1);
}

TEST(Exif, TimeOfExposureWithItsOffset) {
  const struct {
    const char* DateTime;
    const char* SubSec;
    const char* OffsetOriginal;
    const char* Offset;
    bool Known;
    double Seconds;
    std::optional<int> Minutes;
  } cases[] = {
      {"2012:06:06 10:23:45", "", "+10:00", "", true, 37425, 600},
      {"2012:06:06 10:23:45", "25", "-03:30", "+01:00", true, 37425.25, -210},
      {"2012:06:06 10:23:45", "", "", "+02:00", true, 37425, 120},
      {"2012:06:06 10:23:45", "", "", "", true, 37425, std::nullopt},
      {"2012:06:06 10:23:45", "", "10:00", "", true, 37425, std::nullopt},
      {"    :  :     :  :  ", "", "+10:00", "", false, 0, std::nullopt},
      {"0000:00:00 00:00:00", "", "", "", false, 0, std::nullopt},
      {"2012:06:06 24:00:00", "", "", "", false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.DateTime) + " " + c.OffsetOriginal + " " + c.Offset);
    pictures::ExifOptions o;
    o.DateTimeOriginal = c.DateTime;
    o.SubSecTimeOriginal = c.SubSec;
    o.OffsetTimeOriginal = c.OffsetOriginal;
    o.OffsetTime = c.Offset;
    const pictures::Bytes block = pictures::ExifBlock(o);
    const imageio::ExifFacts f = imageio::ReadExif(block.data(), block.size());
    ASSERT_EQ(f.Time.has_value(), c.Known);
    if (!c.Known) continue;
    EXPECT_EQ(f.Time->Year, 2012);
    EXPECT_EQ(f.Time->Month, 6);
    EXPECT_EQ(f.Time->Day, 6);
    EXPECT_NEAR(f.Time->SecondsOfDay, c.Seconds, 1e-9);
    EXPECT_EQ(f.Time->UtcOffsetMinutes, c.Minutes);
  }
}

TEST(Exif, DamagedBlocksGiveWhatTheyHoldAndNeverFail) {
  pictures::ExifOptions o;
  o.Orientation = 6;
  o.DateTimeOriginal = "2012:06:06 10:23:45";
  const pictures::Bytes block = pictures::ExifBlock(o);
  for (std::size_t cut = 0; cut <= block.size(); ++cut) {
    const imageio::ExifFacts f = imageio::ReadExif(block.data(), cut);
    EXPECT_TRUE(f.Orientation == 1 || f.Orientation == 6);
  }
  pictures::Bytes flipped = block;
  for (std::size_t i = 6; i < flipped.size(); i += 3) flipped[i] ^= 0x5A;
  EXPECT_GE(imageio::ReadExif(flipped.data(), flipped.size()).Orientation, 1);
}

}  // namespace
