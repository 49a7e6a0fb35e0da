// Camera JPEGs: the EXIF orientation turns the display picture and the
// channel upright alike, at every reduction; the EXIF time is kept.
#include <gtest/gtest.h>

#include "expect.h"
#include "imageio/photograph.h"

namespace {

using pictures::Samples;

imageio::Photograph CameraJpeg(const Samples& stored, const pictures::ExifOptions& exif) {
  return imageio::Photograph::FromMemory(pictures::WriteJpeg(stored, pictures::ExifBlock(exif), 100), "camera.jpg");
}

// The arrow shows the right way up whatever orientation the camera stored,
// on a picture whose sides the factors divide and on one they do not.
TEST(CameraJpeg, EveryOrientationShowsTheArrowUpright) {
  for (auto [w, h] : {std::pair{48, 32}, std::pair{45, 29}}) {
    const Samples upright = expect::Arrow(w, h);
    imageio::DisplayImage want;
    want.Width = w;
    want.Height = h;
    want.Pixels = expect::Pixels(upright);
    const std::vector<std::uint16_t> wantLight = expect::Channel(upright, expect::Curve::Srgb);
    for (int k = 1; k <= 8; ++k) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", orientation " + std::to_string(k));
      pictures::ExifOptions exif;
      exif.Orientation = k;
      const imageio::Photograph p = CameraJpeg(expect::Stored(upright, k), exif);
      EXPECT_EQ(p.Info().Orientation, k);
      ASSERT_EQ(p.Width(), w);
      ASSERT_EQ(p.Height(), h);
      const imageio::DisplayImage full = p.Display(1);
      EXPECT_LE(expect::MaxDifference(full, want), 8);
      // JPEG's own error, near 3 levels, is largest in linear light where it is bright.
      EXPECT_LE(expect::MaxDifference(p.Luminance(), w, h, wantLight), 2500);
      // Reduced pictures cover the same full-size pixels as the full picture.
      for (int factor : {2, 4, 8}) {
        EXPECT_LE(expect::MaxDifference(p.Display(factor), imageio::ReduceDisplay(full, factor)), 12) << factor;
      }
    }
  }
}

TEST(CameraJpeg, TimeOfExposureAndItsOffset) {
  pictures::ExifOptions exif;
  exif.DateTimeOriginal = "2012:06:06 10:23:45";
  exif.SubSecTimeOriginal = "5";
  exif.OffsetTimeOriginal = "+10:00";
  const imageio::Photograph p = CameraJpeg(pictures::Noise(16, 16, 3, 8), exif);
  ASSERT_TRUE(p.Info().Time.has_value());
  EXPECT_EQ(p.Info().Time->Year, 2012);
  EXPECT_EQ(p.Info().Time->Month, 6);
  EXPECT_EQ(p.Info().Time->Day, 6);
  EXPECT_DOUBLE_EQ(p.Info().Time->SecondsOfDay, 37425.5);
  EXPECT_EQ(p.Info().Time->UtcOffsetMinutes, 600);
  EXPECT_EQ(p.Info().Orientation, 1);
  EXPECT_FALSE(CameraJpeg(pictures::Noise(16, 16, 3, 8), {}).Info().Time.has_value());
}

}  // namespace
