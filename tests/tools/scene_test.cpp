// The generator's hard conditions: each limb law and PSF draws the light it
// names, keeps the Sun's light and its symmetry, and a planet may cross the
// limb; the 16-bit files hold their samples in the curve asked for and say
// so only as asked.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tools/scene.h"
#include "tools/scene_files.h"

namespace {

// One Sun of radius 60 in the middle of a 301 x 301 picture, no planet.
scene::Scene LoneSun() {
  scene::Scene s;
  s.Width = s.Height = 301;
  // Pixel centres lie on whole coordinates, so the Sun's centre falls on the middle one of pixels
  // 0 to 300 and opposite pixels can be compared directly. The 90 pixels left on each side give
  // broad wings room inside the picture.
  s.Suns = {{150, 150, 60}};
  s.SkyLevel = 0.01;
  return s;
}

// One variation of the lone Sun. Set changes a fresh scene in place, and an empty Set leaves the
// scene's default blur and limb law to be tested.
struct Condition {
  const char* Name;
  std::function<void(scene::Scene&)> Set;
  bool Wings;  // light well beyond the limb
};

const Condition Conditions[] = {
    {"Gaussian", [](scene::Scene&) {}, false},
    {"two Gaussians", [](scene::Scene& s) { s.PsfSigma = 1.2, s.PsfSigma2 = 5, s.PsfWeight2 = 0.2; }, true},
    {"Moffat", [](scene::Scene& s) { s.MoffatFwhm = 3, s.MoffatBeta = 2.5; }, true},
    {"wide Moffat", [](scene::Scene& s) { s.MoffatFwhm = 9, s.MoffatBeta = 4; }, true},
    {"power law", [](scene::Scene& s) { s.LimbPower = 0.5; }, false},
    {"hard edge", [](scene::Scene& s) { s.PsfSigma = 0, s.LimbU = s.LimbV = 0; }, false},
};

// The image is stored row by row, one float per pixel. The row is widened before multiplying, and
// there is no range check, so x and y must lie inside the picture.
double At(const std::vector<float>& image, const scene::Scene& s, int x, int y) {
  return image[static_cast<std::size_t>(y) * s.Width + x];
}

TEST(Scene, EachPsfKeepsTheLightAndItsSymmetry) {
  for (const Condition& c : Conditions) {
    SCOPED_TRACE(c.Name);
    scene::Scene s = LoneSun();
    c.Set(s);
    scene::Scene sharp = s;
    // The limb law stays as the condition set it, so the two pictures differ by the blur alone.
    sharp.PsfSigma = sharp.PsfSigma2 = sharp.MoffatFwhm = 0;
    const std::vector<float> blurred = scene::Irradiance(s), unblurred = scene::Irradiance(sharp);
    double sum = 0, sharpSum = 0;
    // The sky is taken off pixel by pixel. Over 90601 pixels at 0.01 it would add about 906 to
    // both sums and pull their ratio towards 1, hiding lost sunlight.
    for (std::size_t i = 0; i < blurred.size(); ++i) sum += blurred[i] - s.SkyLevel, sharpSum += unblurred[i] - s.SkyLevel;
    EXPECT_NEAR(sum / sharpSum, 1, 1e-3);
    // Left, right, up and down alike, inside the limb, on it and beyond.
    for (int d : {40, 58, 60, 61, 64, 72}) {
      // The right-hand pixel is the reference for the other three directions. Distances around 60
      // matter most, because the light falls steeply there and a small shift of the centre would
      // show.
      const double right = At(blurred, s, 150 + d, 150);
      EXPECT_NEAR(At(blurred, s, 150 - d, 150), right, 2e-5) << d;
      EXPECT_NEAR(At(blurred, s, 150, 150 + d), right, 2e-5) << d;
      EXPECT_NEAR(At(blurred, s, 150, 150 - d), right, 2e-5) << d;
    }
    // 12 px beyond the limb only wings reach.
    const double beyond = At(blurred, s, 150 + 72, 150) - s.SkyLevel;
    // The two bounds lie a factor of a thousand apart, so a narrow blur cannot pass as a winged
    // one or the reverse.
    if (c.Wings)
      EXPECT_GT(beyond, 1e-4);
    else
      EXPECT_LT(beyond, 1e-7);
  }
}

TEST(Scene, LimbLawsDarkenAsNamed) {
  // Unblurred, halfway to the limb: the law itself.
  const double mu = std::sqrt(1 - 0.5 * 0.5);
  // Halfway out mu is 0.866, so the expected ratios are about 0.931 for the quadratic law, 0.944
  // and 0.891 for the powers 0.4 and 0.8, and 1 for the flat disc.
  const struct {
    const char* Name;
    std::function<void(scene::Scene&)> Set;
    double Expected;  // against the centre's light
  } laws[] = {
      {"quadratic", [](scene::Scene&) {}, 1 - 0.914 * (1 - mu) + 0.215 * (1 - mu * mu)},
      {"power 0.4", [](scene::Scene& s) { s.LimbPower = 0.4; }, std::pow(mu, 0.4)},
      {"power 0.8", [](scene::Scene& s) { s.LimbPower = 0.8; }, std::pow(mu, 0.8)},
      {"flat", [](scene::Scene& s) { s.LimbU = s.LimbV = 0; }, 1},
  };
  for (const auto& law : laws) {
    SCOPED_TRACE(law.Name);
    scene::Scene s = LoneSun();
    s.PsfSigma = 0;
    law.Set(s);
    const std::vector<float> image = scene::Irradiance(s);
    // Pixel 180 is 30 pixels from the centre, half the radius. With the sky removed from both
    // values, the ratio no longer depends on the Sun's level.
    EXPECT_NEAR((At(image, s, 180, 150) - s.SkyLevel) / (At(image, s, 150, 150) - s.SkyLevel), law.Expected, 1e-6);
  }
  // A hard edge: the full light one pixel inside, the sky one pixel out.
  scene::Scene hard = LoneSun();
  hard.PsfSigma = 0, hard.LimbU = hard.LimbV = 0;
  const std::vector<float> image = scene::Irradiance(hard);
  EXPECT_NEAR(At(image, hard, 150 + 59, 150), hard.SunLevel + hard.SkyLevel, 1e-6);
  EXPECT_NEAR(At(image, hard, 150 + 61, 150), hard.SkyLevel, 1e-6);
  // The limb runs through the centre of this pixel, so the disc covers about half of it. The loose
  // tolerance leaves room for the limb's curvature and for the way coverage is sampled.
  EXPECT_NEAR(At(image, hard, 150 + 60, 150), hard.SunLevel / 2 + hard.SkyLevel, 0.02);
}

// At ingress or egress the planet hides the Sun's light only: inside the
// limb its disc is dark, beyond the limb the sky shows as elsewhere.
TEST(Scene, APlanetCrossesTheLimb) {
  for (double rho : {0.98, 1.0, 1.05}) {
    SCOPED_TRACE(rho);
    scene::Scene s = LoneSun();
    s.PsfSigma = 0.8;
    s.Planets = {{150 + rho * 60, 150, 6}};
    const std::vector<float> image = scene::Irradiance(s);
    const int x = static_cast<int>(std::lround(150 + rho * 60));
    // For rho 1.05 the planet is centred at 213 and covers 207 to 219, so this pixel is 210, on
    // the limb itself, where an uncovered Sun would give about half its light.
    EXPECT_LT(At(image, s, x - 3, 150), s.SkyLevel + 0.01);  // the notch
    // This pixel is behind the planet's disc too, yet it must keep the sky's level and not drop
    // below it.
    EXPECT_NEAR(At(image, s, x + 3, 150), s.SkyLevel, 1e-4);  // the sky
    EXPECT_GT(At(image, s, 150, 150 - 59), 0.1);              // the limb elsewhere
    // Rho counts in Sun radii from the Sun's centre, so the offset of rho * 60 pixels must come
    // back as rho.
    EXPECT_NEAR(scene::Positions(s).Planets[0].Rho, rho, 1e-12);
  }
}

TEST(Scene, RefusesImpossiblePsfsAndLaws) {
  // Each setter breaks one limit. NAN needs its own case because every ordered comparison with it
  // is false, so a plain range test can let it through.
  for (const auto& set : std::vector<std::function<void(scene::Scene&)>>{
           [](scene::Scene& s) { s.LimbPower = -1; }, [](scene::Scene& s) { s.PsfWeight2 = 1.5; },
           [](scene::Scene& s) { s.MoffatFwhm = 3, s.MoffatBeta = 1.5; }, [](scene::Scene& s) { s.PsfSigma2 = NAN; }}) {
    scene::Scene s = LoneSun();
    set(s);
    EXPECT_THROW(scene::Irradiance(s), std::invalid_argument);
  }
}

// What a 16-bit file holds, read as stored: its samples and what it says
// about their curve (the light of sample 0x8000 by that statement, or -1).
struct Stored {
  std::vector<std::uint16_t> Samples;
  bool Gamma1 = false, SrgbChunk = false;
  // The value -1 means the file makes no such statement. ProfileLight reports its failures as -2
  // and -3, so a broken profile is not mistaken for an absent one.
  double Transfer = -1, Profile = -1;
};

// Returns the light the profile's grey curve gives for sample 0x8000, -2 if the profile does not
// open, and -3 if it is not grey or has no such curve.
double ProfileLight(const void* data, std::size_t size) {
  cmsHPROFILE p = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size));
  if (!p) return -2;
  double light = -3;
  if (cmsGetColorSpace(p) == cmsSigGrayData)
    if (const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p, cmsSigGrayTRCTag)))
      light = cmsEvalToneCurveFloat(curve, 0x8000 / 65535.0f);
  // The curve belongs to the open profile, so it has to be evaluated before this call.
  cmsCloseProfile(p);
  return light;
}

bool ReadPngRows(png_structp png, png_infop info, std::FILE* f, Stored* out) {
  // On an error libpng jumps back here and the function returns false. The caller owns the file
  // and the png structures, so it can release them on either outcome.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  // The identity transform leaves the samples as stored, which for 16-bit PNG means high byte
  // first.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  double gamma = 0;
  out->Gamma1 = png_get_gAMA(png, info, &gamma) && std::abs(gamma - 1) < 1e-6;
  int intent = 0;
  out->SrgbChunk = png_get_sRGB(png, info, &intent) != 0;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) out->Profile = ProfileLight(profile, length);
  png_bytepp rows = png_get_rows(png, info);
  // Two bytes make one grey sample, so 0x80 followed by 0x00 becomes 0x8000. The indexing relies
  // on a single 16-bit channel.
  for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
    for (png_uint_32 x = 0; x < png_get_image_width(png, info); ++x)
      out->Samples.push_back(static_cast<std::uint16_t>(rows[y][2 * x] << 8 | rows[y][2 * x + 1]));
  return true;
}

Stored ReadPng(const std::string& path) {
  Stored out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = ReadPngRows(png, info, f, &out);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  // A half-read file is made to look like one that did not open: no samples, which the caller's
  // size check turns into a failure.
  if (!ok) out.Samples.clear();
  return out;
}

Stored ReadTiff(const std::string& path) {
  Stored out;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return out;
  std::uint32_t width = 0, height = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  std::uint16_t* red = nullptr;
  std::uint16_t* green = nullptr;
  std::uint16_t* blue = nullptr;
  // The table has one entry for each 16-bit sample value, so entry 0x8000 is the light the file
  // states for mid-scale. It lives in libtiff's memory and must be read before TIFFClose.
  if (TIFFGetField(t, TIFFTAG_TRANSFERFUNCTION, &red, &green, &blue) && red) out.Transfer = red[0x8000] / 65535.0;
  std::uint32_t length = 0;
  void* profile = nullptr;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &length, &profile)) out.Profile = ProfileLight(profile, length);
  std::vector<std::uint16_t> row(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    // A failed row ends the reading, and the short sample count then fails the size check in the
    // test.
    if (TIFFReadScanline(t, row.data(), y, 0) != 1) break;
    out.Samples.insert(out.Samples.end(), row.begin(), row.end());
  }
  TIFFClose(t);
  return out;
}

// The sRGB curve is a straight line near black and a power above it. An encoded 0.5 decodes to
// about 0.214 of full light.
double SrgbDecode(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

TEST(SceneFiles, SixteenBitFilesHoldTheCurveAskedForAndSayItAsAsked) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's files.
  const fs::path folder = fs::temp_directory_path() / ("scene-files-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  scene::Scene s = LoneSun();
  s.Planets = {{170, 140, 5}};
  // All twelve combinations of format, curve and statement are written from these same linear
  // samples and compared with them.
  const imageio::Channel linear = scene::Linear16(s);
  const double half = 0x8000 / 65535.0;
  for (const bool png : {true, false})
    for (const scene::Curve curve : {scene::Curve::Linear, scene::Curve::Srgb})
      for (const scene::Statement st : {scene::Statement::None, scene::Statement::Tag, scene::Statement::Icc}) {
        const std::string name = std::string(png ? "s.png" : "s.tif");
        SCOPED_TRACE(name + (curve == scene::Curve::Linear ? " linear " : " sRGB ") + std::to_string(static_cast<int>(st)));
        const std::vector<std::uint8_t> bytes = png ? scene::Png16(linear, curve, st) : scene::Tiff16(linear, curve, st);
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before it is read back.
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const Stored got = png ? ReadPng((folder / name).string()) : ReadTiff((folder / name).string());
        // Stops here on a mismatch, since the loop below indexes both sample arrays by the same
        // count.
        ASSERT_EQ(got.Samples.size(), linear.Samples.size());
        double worst = 0;
        for (std::size_t i = 0; i < got.Samples.size(); ++i) {
          const double light = curve == scene::Curve::Linear ? got.Samples[i] / 65535.0 : SrgbDecode(got.Samples[i] / 65535.0);
          worst = std::max(worst, std::abs(light - linear.Samples[i] / 65535.0));
        }
        // Near white the sRGB decoding has a slope of 2.4 / 1.055, about 2.3, so a rounding error
        // of half a step in the stored sample grows to about 1.1 steps of light.
        EXPECT_LT(worst, 2.5 / 65535);
        const double light = curve == scene::Curve::Linear ? half : SrgbDecode(half);
        // The statements are checked for absence as well as presence: a PNG tag is gamma 1 for
        // linear and the sRGB chunk for sRGB, and neither may appear in the other cases.
        EXPECT_EQ(got.Gamma1, png && st == scene::Statement::Tag && curve == scene::Curve::Linear);
        EXPECT_EQ(got.SrgbChunk, png && st == scene::Statement::Tag && curve == scene::Curve::Srgb);
        if (!png && st == scene::Statement::Tag)
          EXPECT_NEAR(got.Transfer, light, 1e-4);
        else
          EXPECT_EQ(got.Transfer, -1);
        // The profile is expected in both formats. Its stated light must match the curve actually
        // used, about 0.5 for linear and 0.214 for sRGB, so a profile of the wrong curve fails.
        if (st == scene::Statement::Icc)
          EXPECT_NEAR(got.Profile, light, 1e-3);
        else
          EXPECT_EQ(got.Profile, -1);
      }
  fs::remove_all(folder);
}

}  // namespace
