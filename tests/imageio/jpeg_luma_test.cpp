// A JPEG's luminance channel is the decoder's 8-bit luma through the curve's
// table, sample for sample, whatever the row's length (the conversion works
// in blocks of samples with a remainder) and whether the channel is decoded
// into fresh memory or into a kept one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/make_jpeg.h"
#include "imageio/photograph.h"
#include "imageio/srgb.h"

namespace {

// The luma as libjpeg gives it, row after row.
std::vector<std::uint8_t> DecodedLuma(const Bytes& jpeg) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr e{};
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&d);
  std::vector<std::uint8_t> luma(static_cast<std::size_t>(d.output_width) * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = luma.data() + static_cast<std::size_t>(d.output_scanline) * d.output_width;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return luma;
}

TEST(JpegLuma, EverySampleIsTheTableOfTheDecodedLevel) {
  const imageio::TransferCurve linear{imageio::TransferCurve::Kind::Linear};
  for (int width : {1, 63, 64, 65, 129, 301}) {
    for (int components : {1, 3}) {
      // Levels 0 to 255 across every row of the gradient.
      const Bytes jpeg = MakeJpeg(width, 19, components, false, 97);
      const std::vector<std::uint8_t> luma = DecodedLuma(jpeg);
      const imageio::Photograph photo = imageio::Photograph::FromMemory(jpeg, "levels.jpg");
      for (bool srgb : {true, false}) {
        if (!srgb) {
          ASSERT_TRUE(photo.UseCurve(linear));
        }
        // The second time into the memory the first one left.
        for (int pass = 0; pass < 2; ++pass) {
          const imageio::Channel& c = photo.Luminance();
          ASSERT_EQ(c.Samples.size(), luma.size());
          std::size_t wrong = 0, first = luma.size();
          for (std::size_t i = 0; i < luma.size(); ++i) {
            const int want = srgb ? imageio::SrgbLinear8To16()[luma[i]] : luma[i] * 257;
            if (c.Samples[i] != want && wrong++ == 0) first = i;
          }
          EXPECT_EQ(wrong, 0u) << "width " << width << ", " << components << " components, "
                               << (srgb ? "sRGB" : "linear") << ", pass " << pass << ": first at " << first;
          photo.ReleaseLuminance();
        }
      }
    }
  }
}

}  // namespace
