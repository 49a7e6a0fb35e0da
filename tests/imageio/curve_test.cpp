// The curve a photograph's numbers are read under: what the file states
// (ICC profiles in PNG, TIFF and JPEG, TIFF TransferFunction), else, for a
// 16-bit PNG or TIFF that states nothing, the curve the Sun's limb fits best,
// else sRGB as always; and one forced. One scene written every way measures
// as its FITS does.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "expect.h"
#include "imageio/photograph.h"
#include "imageio/srgb.h"
#include "measure/fit.h"
#include "measure/transfer.h"
#include "tools/scene.h"
#include "tools/scene_files.h"

namespace {

using measure::CurveSource;
using scene::Curve;
using scene::Statement;

// The channel's light encoded as stored^1.8, in a TIFF that says nothing of it.
std::vector<std::uint8_t> Gamma18Tiff(const imageio::Channel& raw) {
  pictures::Samples s;
  s.Width = raw.Width;
  s.Height = raw.Height;
  s.Bits = 16;
  s.Values.resize(raw.Samples.size());
  for (std::size_t i = 0; i < raw.Samples.size(); ++i)
    s.Values[i] = static_cast<std::uint16_t>(std::lround(std::pow(raw.Samples[i] / 65535.0, 1 / 1.8) * 65535.0));
  pictures::TiffOptions o;
  o.RowsPerStrip = 64;
  return pictures::WriteTiff(s, o);
}

struct Fitted {
  measure::CircleF Sun, Planet;
};

Fitted Fit(const imageio::Photograph& p, const scene::Scene& s) {
  measure::DiscFitter fitter(p.Luminance());
  Fitted f;
  const measure::FitResult sun = fitter.FitSun(s.Suns[0].X + 20, s.Suns[0].Y - 10);
  EXPECT_TRUE(sun.Found) << sun.Reason;
  f.Sun = sun.Circle;
  const measure::FitResult planet = fitter.FitPlanet(f.Sun, s.Planets[0].X, s.Planets[0].Y, measure::PlanetKind::Venus);
  EXPECT_TRUE(planet.Found) << planet.Reason;
  f.Planet = planet.Circle;
  return f;
}

scene::Scene Single(double level) {
  scene::Scene s;
  s.Width = 1000;
  s.Height = 760;
  s.Suns = {{480.3, 370.6, 300}};
  s.Planets = {{401.2, 430.7, 9.5}};
  s.SunLevel = level;
  s.Seed = 11;
  return s;
}

TEST(Curves, OneSceneWrittenEveryWayMeasuresAsItsFits) {
  for (const double level : {0.8, 1.4}) {  // and overexposed
    const scene::Scene s = Single(level);
    const imageio::Channel raw = scene::Linear16(s);
    const Fitted reference = Fit(imageio::Photograph::FromMemory(scene::Fits16(raw), "sun.fits"), s);
    const struct {
      const char* Name;
      std::vector<std::uint8_t> File;
      const char* Curve;
      CurveSource From;
    } cases[] = {
        {"linear.png", scene::Png16(raw, Curve::Linear, Statement::None), "linear", CurveSource::Limb},
        {"linear.tif", scene::Tiff16(raw, Curve::Linear, Statement::None), "linear", CurveSource::Limb},
        {"srgb.png", scene::Png16(raw, Curve::Srgb, Statement::None), "srgb", CurveSource::Default},
        {"srgb.tif", scene::Tiff16(raw, Curve::Srgb, Statement::None), "srgb", CurveSource::Default},
        {"gamma.tif", Gamma18Tiff(raw), "gamma:1.8", CurveSource::Limb},
        {"linear-icc.png", scene::Png16(raw, Curve::Linear, Statement::Icc), "icc", CurveSource::File},
        {"srgb-icc.png", scene::Png16(raw, Curve::Srgb, Statement::Icc), "icc", CurveSource::File},
        {"linear-icc.tif", scene::Tiff16(raw, Curve::Linear, Statement::Icc), "icc", CurveSource::File},
        {"srgb-icc.tif", scene::Tiff16(raw, Curve::Srgb, Statement::Icc), "icc", CurveSource::File},
        {"gama.png", scene::Png16(raw, Curve::Linear, Statement::Tag), "linear", CurveSource::File},
        {"srgb-chunk.png", scene::Png16(raw, Curve::Srgb, Statement::Tag), "srgb", CurveSource::File},
        {"transfer.tif", scene::Tiff16(raw, Curve::Linear, Statement::Tag), "table", CurveSource::File},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", level " + std::to_string(level));
      const imageio::Photograph p = imageio::Photograph::FromMemory(c.File, c.Name);
      const measure::CurveChoice choice = measure::DecideCurve(p, std::nullopt);
      EXPECT_EQ(choice.Curve.Name(), c.Curve);
      EXPECT_EQ(choice.From, c.From) << choice.FromName();
      EXPECT_EQ(p.Info().Curve, choice.Curve);
      if (c.From == CurveSource::Default) {
        // Left as the file was always read: the very same numbers.
        const imageio::Photograph fresh = imageio::Photograph::FromMemory(c.File, c.Name);
        EXPECT_EQ(p.Luminance().Samples, fresh.Luminance().Samples);
      }
      const Fitted f = Fit(p, s);
      EXPECT_LE(std::hypot(f.Sun.X - reference.Sun.X, f.Sun.Y - reference.Sun.Y), 0.02);
      EXPECT_LE(std::abs(f.Sun.R - reference.Sun.R), 0.02);
      EXPECT_LE(std::hypot(f.Planet.X - reference.Planet.X, f.Planet.Y - reference.Planet.Y), 0.02);
    }
  }
}

// Linear counts read as sRGB: the Sun comes out small, as it did before the
// limb was asked. A forced curve is obeyed, and FITS counts stay linear.
TEST(Curves, AForcedCurveOverridesTheLimbAndTheFile) {
  const scene::Scene s = Single(0.8);
  const imageio::Channel raw = scene::Linear16(s);
  const imageio::TransferCurve srgb{imageio::TransferCurve::Kind::Srgb};
  const Fitted reference = Fit(imageio::Photograph::FromMemory(scene::Fits16(raw), "sun.fits"), s);
  for (const Statement stated : {Statement::None, Statement::Icc}) {
    const imageio::Photograph p = imageio::Photograph::FromMemory(scene::Png16(raw, Curve::Linear, stated), "linear.png");
    const measure::CurveChoice choice = measure::DecideCurve(p, srgb);
    EXPECT_EQ(choice.From, CurveSource::Option);
    EXPECT_EQ(p.Info().Curve, srgb);
    EXPECT_LT(Fit(p, s).Sun.R, reference.Sun.R - 0.2);
  }
  const imageio::Photograph fits = imageio::Photograph::FromMemory(scene::Fits16(raw), "sun.fits");
  const measure::CurveChoice choice = measure::DecideCurve(fits, srgb);
  EXPECT_EQ(choice.From, CurveSource::Default);
  EXPECT_EQ(choice.Curve.Name(), "linear");
}

TEST(Curves, NamesParseAndPrint) {
  const struct {
    const char* Text;
    const char* Name;  // nullptr: refused
  } cases[] = {
      {"linear", "linear"}, {"srgb", "srgb"},       {"gamma:2.2", "gamma:2.2"}, {"gamma:1", "linear"},
      {"gamma:0.2", "gamma:0.2"}, {"gamma:5", "gamma:5"}, {"gamma:0.1", nullptr}, {"gamma:5.5", nullptr},
      {"gamma:", nullptr},  {"gamma:2.2x", nullptr}, {"gamma:1e0", nullptr},     {"gamma:nan", nullptr},
      {"SRGB", nullptr},    {"", nullptr},           {"icc", nullptr},           {"gamma:-2", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<imageio::TransferCurve> curve = imageio::ParseTransferCurve(c.Text);
    if (!c.Name) {
      EXPECT_FALSE(curve) << c.Text;
      continue;
    }
    ASSERT_TRUE(curve) << c.Text;
    EXPECT_EQ(curve->Name(), c.Name);
  }
}

// A flat grey JPEG of `level` with the profile in its APP2 markers.
std::vector<std::uint8_t> GreyJpeg(int level, const std::vector<std::uint8_t>& profile) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  jpeg_write_icc_profile(&c, profile.data(), static_cast<unsigned int>(profile.size()));
  std::vector<JSAMPLE> row(16, static_cast<JSAMPLE>(level));
  while (c.next_scanline < 16) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// A camera's sRGB profile changes nothing; a linear one is honoured.
TEST(Curves, JpegProfilesAndTiffTransferFunction) {
  const imageio::Photograph srgb = imageio::Photograph::FromMemory(GreyJpeg(128, scene::GreyProfile(Curve::Srgb)), "srgb.jpg");
  EXPECT_TRUE(srgb.Info().CurveStated);
  EXPECT_EQ(srgb.Info().Curve.Name(), "srgb");
  EXPECT_EQ(srgb.Luminance().At(5, 5), imageio::SrgbLinear8To16()[128]);
  const imageio::Photograph linear =
      imageio::Photograph::FromMemory(GreyJpeg(128, scene::GreyProfile(Curve::Linear)), "linear.jpg");
  EXPECT_EQ(linear.Info().Curve.Name(), "icc");
  EXPECT_EQ(linear.Luminance().At(5, 5), 128 * 257);

  // TransferFunction: the light of each stored value, here a quarter of it.
  pictures::TiffOptions o;
  for (int v = 0; v < 65536; ++v) o.TransferFunction.push_back(static_cast<std::uint16_t>(v / 4));
  const pictures::Samples grey = pictures::Noise(9, 5, 1, 16, 3);
  const imageio::Photograph tiff = imageio::Photograph::FromMemory(pictures::WriteTiff(grey, o), "table.tif");
  EXPECT_EQ(tiff.Info().Curve.Name(), "table");
  EXPECT_TRUE(tiff.Info().CurveStated);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(tiff.Luminance().At(x, y), grey.At(x, y) / 4);
}

// The verdict's rule on misfits measured on generated files (candidates:
// linear, sRGB, gamma 1.8, 2.0, 2.2, 2.4). sRGB and a power law bend the
// limb alike, so between them only a tenfold margin counts.
TEST(Curves, BetweenSrgbAndAPowerLawOnlyAWideMarginCounts) {
  const imageio::TransferCurve srgb{imageio::TransferCurve::Kind::Srgb};
  const struct {
    std::vector<double> Misfit;
    const char* Winner;  // nullptr: the curve read stays
  } cases[] = {
      {{70134, 24.7, 4342, 1472, 302, 6.3}, nullptr},          // an sRGB file, small Sun
      {{33631, 18.0, 1334, 423.7, 113.9, 13.9}, nullptr},      // an sRGB file, blur 0.8 px
      {{11193, 896.6, 14.1, 118.6, 393.3, 730.8}, "gamma:1.8"},  // a gamma 1.8 file
      {{98786, 459.0, 2442, 345.8, 10.3, 386.3}, "gamma:2.2"},   // a gamma 2.2 file
      {{17.9, 10001, 2731, 3937, 5326, 6915}, "linear"},       // linear numbers
      {{64.6, 17738, 3355, 6995, 27682, 155482}, "linear"},
  };
  for (const auto& c : cases) {
    measure::LimbVerdict v;
    v.Measured = true;
    v.Misfit = c.Misfit;
    v.Best = static_cast<std::size_t>(std::min_element(v.Misfit.begin(), v.Misfit.end()) - v.Misfit.begin());
    const std::optional<imageio::TransferCurve> w = measure::ClearWinner(v, srgb);
    if (c.Winner) {
      ASSERT_TRUE(w.has_value()) << c.Winner;
      EXPECT_EQ(w->Name(), c.Winner);
    } else {
      EXPECT_FALSE(w.has_value()) << w->Name();
    }
  }
}

}  // namespace
