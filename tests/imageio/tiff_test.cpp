// TIFF files written by libtiff read back sample for sample, whatever their
// layout and compression; the first image of several; the Orientation
// field; the EXIF time of exposure.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "expect.h"
#include "imageio/raster.h"
#include "imageio/tiff.h"

namespace {

using expect::Curve;
using pictures::Samples;
using pictures::TiffOptions;

std::unique_ptr<imageio::Decoder> Read(const Samples& s, const TiffOptions& o = {}) {
  return imageio::OpenTiff(expect::Share(pictures::WriteTiff(s, o)), "test.tif");
}

TEST(Tiff, RoundTripsEveryLayoutAndCompression) {
  const struct {
    std::uint16_t Compression;
    const char* Name;
  } compressions[] = {{COMPRESSION_NONE, "none"},
                      {COMPRESSION_LZW, "LZW"},
                      {COMPRESSION_ADOBE_DEFLATE, "Deflate"},
                      {COMPRESSION_PACKBITS, "PackBits"}};
  const struct {
    bool Tiled, Separate;
  } layouts[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (int bits : {8, 16}) {
    for (int channels : {1, 3, 4}) {
      const Samples s = pictures::Noise(37, 23, channels, bits, static_cast<std::uint32_t>(bits + channels));
      for (const auto& c : compressions) {
        for (const auto& l : layouts) {
          SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels, " + c.Name +
                       (l.Tiled ? ", tiles" : ", strips") + (l.Separate ? ", planes" : ""));
          TiffOptions o;
          o.Compression = c.Compression;
          o.Tiled = l.Tiled;
          o.Separate = l.Separate;
          auto d = Read(s, o);
          ASSERT_EQ(d->Width(), 37);
          ASSERT_EQ(d->Height(), 23);
          EXPECT_EQ(d->Info().Format, "TIFF");
          EXPECT_EQ(d->Info().SourceBits, bits);
          EXPECT_EQ(d->Info().Colour, channels >= 3);
          EXPECT_LE(expect::MaxDifference(d->Luminance(), 37, 23, expect::Channel(s, Curve::Srgb)), channels >= 3 ? 1 : 0);
          if (bits == 8) {
            EXPECT_EQ(d->Display(1).Pixels, expect::Pixels(s));
          }
        }
      }
    }
  }
}

TEST(Tiff, BigEndianSixteenBitsAndMinIsWhite) {
  const Samples s = pictures::Noise(19, 7, 1, 16, 9);
  TiffOptions big;
  big.BigEndian = true;
  EXPECT_EQ(expect::MaxDifference(Read(s, big)->Luminance(), 19, 7, expect::Channel(s, Curve::Srgb)), 0);

  // 0 is white: the picture shows and measures inverted.
  const Samples grey = pictures::Noise(19, 7, 1, 8, 4);
  Samples inverted = grey;
  for (auto& v : inverted.Values) v = static_cast<std::uint16_t>(255 - v);
  TiffOptions white;
  white.MinIsWhite = true;
  auto d = Read(grey, white);
  EXPECT_EQ(d->Display(1).Pixels, expect::Pixels(inverted));
  EXPECT_EQ(expect::MaxDifference(d->Luminance(), 19, 7, expect::Channel(inverted, Curve::Srgb)), 0);
}

TEST(Tiff, FirstImageOfSeveral) {
  const Samples s = pictures::Noise(12, 9, 3, 16, 2);
  TiffOptions o;
  o.MorePages = 2;
  EXPECT_LE(expect::MaxDifference(Read(s, o)->Luminance(), 12, 9, expect::Channel(s, Curve::Srgb)), 1);
}

TEST(Tiff, OrientationFieldTurnsThePictureUpright) {
  const Samples upright = expect::Arrow(20, 12);
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE("orientation " + std::to_string(k));
    TiffOptions o;
    o.Orientation = static_cast<std::uint16_t>(k);
    auto d = Read(expect::Stored(upright, k), o);
    EXPECT_EQ(d->Info().Orientation, k);
    ASSERT_EQ(d->Width(), 20);
    ASSERT_EQ(d->Height(), 12);
    EXPECT_EQ(d->Display(1).Pixels, expect::Pixels(upright));
    EXPECT_EQ(expect::MaxDifference(d->Luminance(), 20, 12, expect::Channel(upright, Curve::Srgb)), 0);
    // Reduced pictures are averaged from the upright picture's own corner.
    EXPECT_EQ(d->Display(4).Pixels, imageio::ReduceDisplay(d->Display(1), 4).Pixels);
  }
}

TEST(Tiff, TimeOfExposureFromExif) {
  TiffOptions o;
  o.DateTimeOriginal = "2012:06:06 01:23:45";
  o.OffsetTimeOriginal = "+10:00";
  auto d = Read(pictures::Noise(8, 8, 1, 8), o);
  ASSERT_TRUE(d->Info().Time.has_value());
  const imageio::CaptureTime& t = *d->Info().Time;
  EXPECT_EQ(t.Year, 2012);
  EXPECT_EQ(t.Month, 6);
  EXPECT_EQ(t.Day, 6);
  EXPECT_DOUBLE_EQ(t.SecondsOfDay, 1 * 3600 + 23 * 60 + 45);
  EXPECT_EQ(t.UtcOffsetMinutes, 600);
  EXPECT_FALSE(Read(pictures::Noise(8, 8, 1, 8))->Info().Time.has_value());
}

TEST(Tiff, KindsNotReadHereAreNamed) {
  const struct {
    std::uint16_t Bits, Format, Photometric;
    const char* Says;
  } cases[] = {
      {32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK, "32 bits a sample"},
      {16, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, "signed or floating-point"},
      {8, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, "photometric interpretation 5"},
  };
  for (const auto& c : cases) {
    pictures::TiffSink sink;
    TIFF* tif = TIFFClientOpen("k.tif", "w", &sink, pictures::TiffSinkRead, pictures::TiffSinkWrite,
                               pictures::TiffSinkSeek, pictures::TiffSinkClose, pictures::TiffSinkSize,
                               pictures::TiffSinkMap, pictures::TiffSinkUnmap);
    const std::uint16_t spp = c.Photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.Bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, c.Format);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.Photometric);
    std::vector<std::uint8_t> row(4u * spp * c.Bits / 8, 7);
    for (std::uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
    const std::string message = expect::Refusal([&] { imageio::OpenTiff(expect::Share(sink.Data), "kind.tif"); });
    EXPECT_EQ(message.rfind("kind.tif: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.Says), std::string::npos) << message;
  }
}

}  // namespace
