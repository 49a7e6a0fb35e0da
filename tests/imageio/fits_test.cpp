// FITS files written by cfitsio (and one by hand) read back value for value,
// the right way up, with the time of exposure from DATE-OBS and TIME-OBS.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expect.h"
#include "imageio/fits.h"

namespace {

using pictures::FitsOptions;

// The sides differ, so swapped axes show up. Stored, Values, Read and Mapped all take the
// picture's size from here.
constexpr int W = 23, H = 11;

// The value meant is bzero + bscale * stored, so the defaults leave stored numbers as they are.
FitsOptions Opt(int bitpix, double bzero = 0, double bscale = 1) {
  FitsOptions o;
  o.Bitpix = bitpix;
  o.Bzero = bzero;
  o.Bscale = bscale;
  return o;
}

// The value stored at FITS pixel (x, j), j counted from the bottom row.
double Stored(const std::vector<double>& v, int x, int j) { return v[static_cast<std::size_t>(j) * W + x]; }

// Spreads 16-bit noise evenly over [low, high]. With 0 to 4095, a noise value of 32768 gives
// 2047.53, rounded to 2048 when integers are asked for. The two ends are then set by hand because
// some formats are scaled by the picture's own lowest and highest value, which the tests must know
// exactly.
std::vector<double> Values(double low, double high, bool integers, std::uint32_t seed) {
  const pictures::Samples noise = pictures::Noise(W, H, 1, 16, seed);
  std::vector<double> v;
  for (std::uint16_t n : noise.Values) {
    const double x = low + (high - low) * n / 65535.0;
    v.push_back(integers ? std::round(x) : x);
  }
  v[0] = low;  // both ends of the range turn up
  v[1] = high;
  return v;
}

// Writes the values to a file in memory and opens it; damage found at opening would be thrown from
// here.
std::unique_ptr<imageio::Decoder> Read(const std::vector<double>& v, const FitsOptions& o) {
  return imageio::OpenFits(expect::Share(pictures::WriteFits(v, W, H, o)), "test.fits");
}

// The channel that maps [low, high] onto 0..65535, rows turned top-down.
std::vector<std::uint16_t> Mapped(const std::vector<double>& v, double low, double high) {
  std::vector<std::uint16_t> out(v.size());
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // Row 0 of the channel is the top, which FITS stores last: with 11 rows, y = 0 reads j = 10.
      const double s = Stored(v, x, H - 1 - y);
      // With low 0.5 and high 2, the value 1.25 gives 32767.5 and rounds to 32768. Values must lie
      // within [low, high] to fit 16 bits; NaN is caught first and becomes 0.
      out[static_cast<std::size_t>(y) * W + x] =
          std::isnan(s) ? 0 : static_cast<std::uint16_t>(std::lround((s - low) / (high - low) * 65535));
    }
  }
  return out;
}

TEST(Fits, EveryBitpixReadsBackTheRightWayUp) {
  const struct {
    const char* Name;
    FitsOptions Options;
    double Low, High;       // the values written
    // For 8 and 16 bits this is the whole range the stored type can express after scaling, so
    // counts of 0 to 4095 keep their numbers and are not stretched. For 32 bits and for floating
    // point it is the range of the picture itself.
    double MapLow, MapHigh;  // what maps to 0 and 65535
    bool Integers;
  } cases[] = {
      {"BITPIX 8", Opt(8), 0, 255, 0, 255, true},
      {"BITPIX 16", Opt(16), -32768, 32767, -32768, 32767, true},
      {"BITPIX 16, BZERO 32768", Opt(16, 32768), 0, 65535, 0, 65535, true},
      {"BITPIX 16 counts 0-4095", Opt(16, 32768), 0, 4095, 0, 65535, true},
      {"BITPIX 16, BSCALE 0.5", Opt(16, 0, 0.5), -16384, 16383.5, -16384, 16383.5, true},
      {"BITPIX 32", Opt(32), -1e6, 3e6, -1e6, 3e6, true},
      {"BITPIX 32, BZERO 2^31", Opt(32, 2147483648.0), 100, 40000, 100, 40000, true},
      {"BITPIX -32", Opt(-32), -0.25, 1.5, -0.25, 1.5, false},
      {"BITPIX -64", Opt(-64), 1e-9, 7e-9, 1e-9, 7e-9, false},
  };
  // Gives each case its own noise.
  std::uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<double> v = Values(c.Low, c.High, c.Integers, seed++);
    auto d = Read(v, c.Options);
    ASSERT_EQ(d->Width(), W);
    ASSERT_EQ(d->Height(), H);
    EXPECT_EQ(d->Info().Format, "FITS");
    // A negative BITPIX marks floating point, and its size without the sign is the number of bits.
    EXPECT_EQ(d->Info().SourceBits, std::abs(c.Options.Bitpix));
    EXPECT_FALSE(d->Info().Colour);
    // 8 and 16 bits map exactly; a scale from the picture's own range may
    // round the other way at a half.
    const int slack = c.Options.Bitpix == 8 || c.Options.Bitpix == 16 ? 0 : 1;
    EXPECT_LE(expect::MaxDifference(d->Luminance(), W, H, Mapped(v, c.MapLow, c.MapHigh)), slack);
    EXPECT_EQ(d->Display(1).Width, W);
  }
}

TEST(Fits, NegativeBscaleTurnsTheRangeAround) {
  // With BSCALE -1 the stored 32767 means -32767 and has to become 0, while the stored -32768
  // means 32768 and has to become 65535.
  const std::vector<double> v = Values(-32767, 32768, true, 3);
  FitsOptions o = Opt(16, 0, -1);
  EXPECT_EQ(expect::MaxDifference(Read(v, o)->Luminance(), W, H, Mapped(v, -32767, 32768)), 0);
}

TEST(Fits, UndefinedPixelsAreSky) {
  std::vector<double> v = Values(0.5, 2.0, false, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Positions 0 and 1 hold the ends of the range and are left alone, so the defined pixels still
  // run from 0.5 to 2 and the NaNs must not disturb that scale.
  v[5] = v[W * 3 + 7] = nan;
  const imageio::Channel c = Read(v, Opt(-32))->Luminance();
  EXPECT_LE(expect::MaxDifference(c, W, H, Mapped(v, 0.5, 2.0)), 1);
  // Index 5 lies in the first stored row, which is the bottom one, hence H - 1.
  EXPECT_EQ(c.At(5, H - 1), 0);

  // BLANK in 16-bit data: the smallest defined value.
  const std::vector<double> counts = Values(1000, 9000, true, 5);
  std::vector<std::int16_t> raw;
  // BZERO adds 32768 on reading, so the count 1000 is stored as -31768.
  for (double x : counts) raw.push_back(static_cast<std::int16_t>(x - 32768));
  // BLANK is compared with the stored number, before scaling. Taken as a value, -1 would read as
  // 32767, but as an undefined pixel it has to give 1000, the lowest count, which Values put at
  // index 0.
  raw[2] = -1;
  auto d = imageio::OpenFits(expect::Share(pictures::HandFits(W, H, raw, {"BZERO   =                32768",
                                                                            "BLANK   =                   -1"})),
                             "blank.fits");
  const imageio::Channel b = d->Luminance();
  EXPECT_EQ(b.At(2, H - 1), 1000);
  EXPECT_EQ(b.At(3, H - 1), counts[3]);
}

// Stored by hand: the first row in the file is the bottom of the picture.
TEST(Fits, FirstStoredRowIsTheBottom) {
  std::vector<std::int16_t> rows(static_cast<std::size_t>(4) * 3, 0);
  rows[0] = 100;       // first stored row, left
  // Row 2 of 3, column 3 of 4: the last sample in the file and the top right corner of the
  // picture.
  rows[4 * 2 + 3] = 300;  // last stored row, right
  auto d = imageio::OpenFits(expect::Share(pictures::HandFits(4, 3, rows)), "hand.fits");
  const imageio::Channel c = d->Luminance();
  // Without BZERO the range -32768 to 32767 maps onto 0 to 65535, which simply adds 32768.
  EXPECT_EQ(c.At(0, 2), 32768 + 100);
  EXPECT_EQ(c.At(3, 0), 32768 + 300);
  EXPECT_EQ(c.At(0, 0), 32768);
}

// Some writers leave out the padding after the data.
TEST(Fits, LastRecordMayBeShort) {
  std::vector<std::int16_t> rows = {1, 2, 3, 4, 5, 6};
  pictures::Bytes bytes = pictures::HandFits(3, 2, rows);
  // One header record of 2880 bytes and 3 x 2 samples of 2 bytes, with nothing after them.
  bytes.resize(2880 + 12);
  const imageio::Channel c = imageio::OpenFits(expect::Share(bytes), "short.fits")->Luminance();
  EXPECT_EQ(c.At(0, 0), 32768 + 4);
  EXPECT_EQ(c.At(2, 1), 32768 + 3);
  // One byte less breaks the last sample. Only opening is tried below, so the length has to be
  // checked before any pixel is decoded.
  bytes.resize(2880 + 11);
  EXPECT_EQ(expect::Refusal([&] { imageio::OpenFits(expect::Share(bytes), "short.fits"); }),
            "short.fits: damaged FITS file (cut short)");
}

TEST(Fits, ColourPlanesAndTheFirstExtension) {
  std::vector<double> rgb;
  for (int p = 0; p < 3; ++p) {
    const std::vector<double> plane = Values(0, 65535, true, static_cast<std::uint32_t>(10 + p));
    rgb.insert(rgb.end(), plane.begin(), plane.end());
  }
  // BZERO 32768 makes the values unsigned, 0 to 65535, which map onto themselves; the sums below
  // can therefore be compared with the channel directly.
  FitsOptions o = Opt(16, 32768);
  o.Planes = 3;
  o.InExtension = true;
  auto d = Read(rgb, o);
  EXPECT_TRUE(d->Info().Colour);
  const imageio::Channel c = d->Luminance();
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // The planes follow one another whole, not pixel by pixel, so the same index plus one or two
      // plane sizes finds the other colours. The row is turned around as in Mapped.
      const std::size_t i = static_cast<std::size_t>(H - 1 - y) * W + x, plane = static_cast<std::size_t>(W) * H;
      const double want = 0.2126 * rgb[i] + 0.7152 * rgb[plane + i] + 0.0722 * rgb[2 * plane + i];
      ASSERT_LE(std::abs(c.At(x, y) - want), 1.0) << x << "," << y;
    }
  }
}

// 01:23:45.25 is 3600 + 1380 + 45.25 = 5025.25 seconds. A time inside the date wins over the
// separate one, and the form with slashes is day, month, year of the 1900s. A time without a date
// is kept with a zero date, but a date without a time, or with month 13 or hour 25, gives nothing.
TEST(Fits, TimeOfExposureInUt) {
  const struct {
    const char* Date;
    const char* Time;
    bool Known;
    int Year, Month, Day;
    double Seconds;
  } cases[] = {
      {"2012-06-06T01:23:45.25", "", true, 2012, 6, 6, 5025.25},
      {"2004-06-08", "05:13:29", true, 2004, 6, 8, 18809},
      {"2004-06-08T07:00:00", "05:13:29", true, 2004, 6, 8, 25200},
      {"08/06/04", "05:13:29.5", true, 1904, 6, 8, 18809.5},
      {"", "10:00:00", true, 0, 0, 0, 36000},
      {"2004-06-08", "", false, 0, 0, 0, 0},
      {"2004-13-08T01:00:00", "", false, 0, 0, 0, 0},
      {"2004-06-08T25:00:00", "", false, 0, 0, 0, 0},
      {"yesterday", "", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Date) + " / " + c.Time);
    const auto t = imageio::FitsTime(c.Date, c.Time);
    ASSERT_EQ(t.has_value(), c.Known);
    if (!t) continue;
    EXPECT_EQ(t->Year, c.Year);
    EXPECT_EQ(t->Month, c.Month);
    EXPECT_EQ(t->Day, c.Day);
    EXPECT_NEAR(t->SecondsOfDay, c.Seconds, 1e-9);
    EXPECT_EQ(t->UtcOffsetMinutes, 0);
  }
  // The same through a whole file: the date and the time stand in separate keywords and have to be
  // joined.
  FitsOptions o;
  o.DateObs = "2012-06-06";
  o.TimeObs = "01:23:45";
  const auto t = Read(Values(0, 100, true, 6), o)->Info().Time;
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->Day, 6);
  EXPECT_DOUBLE_EQ(t->SecondsOfDay, 5025);
}

TEST(Fits, TileCompressedPicturesAreRefusedByName) {
  std::size_t size = 2880;
  // The block must come from malloc because cfitsio enlarges it with realloc; it may move, so
  // `memory` and `size` are passed by address and read again only after closing.
  void* memory = std::malloc(size);
  fitsfile* f = nullptr;
  int status = 0;
  ffimem(&f, &memory, &size, 2880, std::realloc, &status);
  // The compression has to be chosen before the image is created, since it decides how the image
  // is laid out.
  fits_set_compression_type(f, RICE_1, &status);
  long axes[2] = {W, H};
  ffcrim(f, 16, 2, axes, &status);
  std::vector<short> zeros(static_cast<std::size_t>(W) * H, 5);
  ffppr(f, TSHORT, 1, W * H, zeros.data(), &status);
  ffclos(f, &status);
  // The cfitsio calls do nothing once status reports an error, so a single check at the end covers
  // them all.
  ASSERT_EQ(status, 0);
  const pictures::Bytes bytes(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
  std::free(memory);
  const std::string message = expect::Refusal([&] { imageio::OpenFits(expect::Share(bytes), "packed.fits"); });
  // The whole message is compared: such a file is valid, so it must not be called damaged.
  EXPECT_EQ(message, "packed.fits: tile-compressed FITS pictures are not supported");
}

}  // namespace
