// transitgen as a program: the sample photograph stays byte for byte what
// it was (golden files rest on it), and the realistic model writes files
// whose truth the fit finds again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <cmath>

#include <nlohmann/json.hpp>

#include "imageio/photograph.h"
#include "measure/fit.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path Path;
  Folder() {
    Path = fs::temp_directory_path() / ("transitgen-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(Path);
  }
  ~Folder() { fs::remove_all(Path); }
};

struct Outcome {
  int Status = -1;
  std::string Output;
};

Outcome Transitgen(const fs::path& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder.string() + "' && '" TRANSITGEN_PATH "' " + arguments + " 2>&1";
  Outcome run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Transitgen, WithoutOptionsDrawsTheSampleAsCommitted) {
  Folder f;
  const Outcome run = Transitgen(f.Path, "");
  ASSERT_EQ(run.Status, 0) << run.Output;
  const fs::path examples = fs::path(VENUSFIT_SOURCE_DIR) / "examples";
  EXPECT_TRUE(ReadFile(f.Path / "Ostel0800.jpg") == ReadFile(examples / "Ostel0800.jpg"));
  // The truth file is the program's output under two comment lines.
  std::string truth = ReadFile(examples / "Ostel0800.truth.txt");
  for (int line = 0; line < 2; ++line) truth.erase(0, truth.find('\n') + 1);
  EXPECT_EQ(run.Output, truth);
}

TEST(Transitgen, RealisticPhotographsHoldTheirTruth) {
  Folder f;
  const std::string scene = "--size 420x330 --sun 210.25,160.5,120 --venus 180.5,190.75,3.7 --psf 1.4 --spot 40,-30,8";
  const Outcome jpeg = Transitgen(f.Path, scene + " --realistic --out real.jpg");
  ASSERT_EQ(jpeg.Status, 0) << jpeg.Output;
  EXPECT_NE(jpeg.Output.find("Sun:   x 210.2500  y 160.5000  r 120.0000"), std::string::npos) << jpeg.Output;
  EXPECT_NE(jpeg.Output.find("Venus: x 180.5000  y 190.7500  r 3.7000"), std::string::npos) << jpeg.Output;
  const imageio::Photograph photo = imageio::Photograph::Load((f.Path / "real.jpg").string());
  measure::DiscFitter fitter(photo.Luminance());
  const measure::FitResult sun = fitter.FitSun(200, 150);
  ASSERT_TRUE(sun.Found) << sun.Reason;
  EXPECT_NEAR(sun.Circle.X, 210.25, 0.1);
  EXPECT_NEAR(sun.Circle.Y, 160.5, 0.1);
  EXPECT_NEAR(sun.Circle.R, 120, 0.15);
  const measure::FitResult venus = fitter.FitPlanet(sun.Circle, 180, 190, measure::PlanetKind::Venus);
  ASSERT_TRUE(venus.Found) << venus.Reason;
  EXPECT_NEAR(venus.Circle.X, 180.5, 0.2);
  EXPECT_NEAR(venus.Circle.Y, 190.75, 0.2);

  // The raw camera's channel: 16-bit linear PGM, the disc bright, the sky
  // and the planet dark.
  const Outcome pgm = Transitgen(f.Path, scene + " --out raw.pgm --level 1.3 --sky 0.02");
  ASSERT_EQ(pgm.Status, 0) << pgm.Output;
  const std::string bytes = ReadFile(f.Path / "raw.pgm");
  const std::string header = "P5\n420 330\n65535\n";
  ASSERT_EQ(bytes.compare(0, header.size(), header), 0);
  ASSERT_EQ(bytes.size(), header.size() + 420 * 330 * 2);
  auto sample = [&](int x, int y) {
    const std::size_t at = header.size() + (static_cast<std::size_t>(y) * 420 + x) * 2;
    return static_cast<unsigned char>(bytes[at]) * 256 + static_cast<unsigned char>(bytes[at + 1]);
  };
  EXPECT_EQ(sample(210, 160), 65535);  // overexposed at 130 %
  EXPECT_NEAR(sample(5, 5), 0.02 * 65535, 300);
  EXPECT_LT(sample(180, 191), 0.1 * 65535);
}

// The hard conditions as the truth states them: a Moffat PSF on a power-law
// limb, overexposed, the planet's centre on the limb, in a linear TIFF that
// says nothing of its curve.
TEST(Transitgen, HardConditionsPrintTheirTruth) {
  Folder f;
  const Outcome run = Transitgen(f.Path,
                                 "--size 300x300 --sun 150,150,100 --venus 250,150,6 --moffat 4,2.5 --limb-power 0.6 "
                                 "--level 1.3 --curve linear --metadata none --out e.tif");
  ASSERT_EQ(run.Status, 0) << run.Output;
  for (const char* line : {"conditions: psf Moffat fwhm 4.000 px beta 2.500, limb mu^0.600, level 1.300",
                           "file: linear samples, curve not stated", "Venus: rho' 1.000000  theta' 0.0000 deg"})
    EXPECT_NE(run.Output.find(line), std::string::npos) << line << "\n" << run.Output;
  EXPECT_TRUE(fs::exists(f.Path / "e.tif"));
  const Outcome hard = Transitgen(f.Path, "--size 300x300 --sun 150,150,100 --venus 150,150,6 --hard-edge --psf2 0,3,0.1 --out h.png");
  ASSERT_EQ(hard.Status, 0) << hard.Output;
  EXPECT_NE(hard.Output.find("conditions: psf 0.000 px + 3.000 px at 0.100, limb 0.000 0.000,"), std::string::npos)
      << hard.Output;
}

TEST(Transitgen, RefusesBadOptionsOfTheRealisticModel) {
  Folder f;
  for (const char* arguments :
       {"--psf abc", "--level -1", "--spot 1,2", "--limb 0.9", "--mercury 1,2,0",
        // Trailing garbage, hexadecimal and numbers that are no numbers.
        "--sun 500,400,300junk", "--venus 1,2,3,4", "--size 640x480x", "--size 0x280x200", "--quality 90.5",
        "--seed 0x10", "--declination 22,", "--psf 0x1p0", "--level nan", "--spot 1,2,3q", "--limb 0.9,-0.2,",
        // The PSFs, limb laws and 16-bit files of the hard conditions.
        "--moffat 3,1.5", "--moffat 3", "--psf2 1,2", "--psf2 1,0,0.2", "--psf2 1,2,1.5", "--limb-power 0",
        "--limb-power x", "--out a.png --curve gamma", "--out a.tif --metadata exif", "--out a.jpg --curve srgb",
        "--out a.fits --metadata none"}) {
    const Outcome run = Transitgen(f.Path, arguments);
    EXPECT_EQ(run.Status, 2) << arguments;
    EXPECT_NE(run.Output.find("transitgen: "), std::string::npos) << arguments;
  }
  EXPECT_TRUE(fs::is_empty(f.Path));
}

TEST(Transitgen, AStationsPhotographHoldsItsTruthAsJson) {
  Folder f;
  const Outcome run = Transitgen(f.Path,
                                 "--planet venus --date 2012-06-06 --site 30,160,0 --ut 2012-06-06T01:00:00Z "
                                 "--clock-offset -2.25 --rotation 30 --radius 200 --size 600x500 --out s.jpg");
  ASSERT_EQ(run.Status, 0) << run.Output;
  const nlohmann::json j = nlohmann::json::parse(run.Output);
  EXPECT_EQ(j["width"], 600);
  EXPECT_EQ(j["height"], 500);
  ASSERT_EQ(j["suns"].size(), 1u);
  EXPECT_DOUBLE_EQ(j["suns"][0]["r"].get<double>(), 200);
  EXPECT_EQ(j["utc"][0], "2012-06-06T01:00:00.00Z");
  // The circles give the stated rho' and theta' as the measurement
  // evaluates a single exposure turned by 30 degrees.
  const double a = 30 * M_PI / 180;
  const double dx = j["planets"][0]["x"].get<double>() - j["suns"][0]["x"].get<double>();
  const double dy = j["suns"][0]["y"].get<double>() - j["planets"][0]["y"].get<double>();
  const double px = std::cos(a) * dx + std::sin(a) * dy, py = -std::sin(a) * dx + std::cos(a) * dy;
  EXPECT_NEAR(std::hypot(px, py) / 200, j["positions"][0]["rho"].get<double>(), 1e-9);
  EXPECT_NEAR(std::atan2(py, px) * 180 / M_PI, j["positions"][0]["theta"].get<double>(), 1e-7);
  // What venusfit measure needs: the camera clock's time, 2.25 s slow.
  EXPECT_EQ(j["measure"], nlohmann::json::parse(R"(["--time","00:59:57.750","--rotation","30.000000","--planet","venus"])"));
  EXPECT_TRUE(fs::exists(f.Path / "s.jpg"));

  // Without the planet's parallax against the Sun the position moves by
  // seconds of arc (thousandths of the radius), and the truth's contacts
  // with it.
  const Outcome flat = Transitgen(f.Path,
                                  "--planet venus --date 2012-06-06 --site 30,160,0 --ut 2012-06-06T01:00:00Z "
                                  "--rotation 30 --radius 200 --size 600x500 --parallax-scale 0 --out s.jpg");
  ASSERT_EQ(flat.Status, 0) << flat.Output;
  const nlohmann::json g = nlohmann::json::parse(flat.Output);
  const double moved = std::hypot(g["positions"][0]["x"].get<double>() - j["positions"][0]["x"].get<double>(),
                                  g["positions"][0]["y"].get<double>() - j["positions"][0]["y"].get<double>());
  EXPECT_GT(moved, 1e-3);
  EXPECT_LT(moved, 3e-2);
  EXPECT_NE(g["transit"]["contacts"]["II"], j["transit"]["contacts"]["II"]);
}

// The light along the picture from a centre towards `angle` (degrees, y
// up), averaged over rays within half a degree to beat the noise: the
// distance at which it falls half-way from just inside the edge to the
// sky.
double LimbDistance(const imageio::Channel& c, double x, double y, double r, double angle) {
  const auto at = [&](double px, double py) {
    const int i = static_cast<int>(std::floor(px)), j = static_cast<int>(std::floor(py));
    const double fx = px - i, fy = py - j;
    return (1 - fy) * ((1 - fx) * c.At(i, j) + fx * c.At(i + 1, j)) + fy * ((1 - fx) * c.At(i, j + 1) + fx * c.At(i + 1, j + 1));
  };
  constexpr double Step = 0.02;
  std::vector<double> profile(static_cast<std::size_t>(30 / Step));  // r - 15 to r + 15
  for (int ray = -5; ray <= 5; ++ray) {
    const double a = (angle + 0.1 * ray) * M_PI / 180;
    for (std::size_t i = 0; i < profile.size(); ++i) {
      const double d = r - 15 + i * Step;
      profile[i] += at(x + d * std::cos(a), y - d * std::sin(a));
    }
  }
  const auto mean = [&](double from, double to) {
    double sum = 0;
    int n = 0;
    for (double d = from; d < to; d += Step, ++n) sum += profile[static_cast<std::size_t>((d - r + 15) / Step)];
    return sum / n;
  };
  // The levels are taken at the same distances from the edge on every ray,
  // where the limb darkening is alike.
  double edge = r;
  for (int pass = 0; pass < 3; ++pass) {
    const double half = (mean(edge - 8, edge - 6) + mean(edge + 6, edge + 8)) / 2;
    for (std::size_t i = 1; i < profile.size(); ++i)
      if (profile[i] < half) {
        edge = r - 15 + (i - 1 + (profile[i - 1] - half) / (profile[i - 1] - profile[i])) * Step;
        break;
      }
  }
  return edge;
}

// A Sun 11° high is drawn flattened as refraction makes it: the fit finds
// the radius the truth gives for a fitted circle, and the picture's extent
// along the short axis falls behind the long one's by the truth's
// semi-axes, 0.8 % of the radius.
TEST(Transitgen, ALowSunIsDrawnFlattened) {
  Folder f;
  const Outcome run = Transitgen(f.Path,
                                 "--planet venus --date 2012-06-06 --site 21.3,-157.8,0 --ut 2012-06-06T04:15:00Z "
                                 "--rotation 0 --radius 400 --out low.jpg");
  ASSERT_EQ(run.Status, 0) << run.Output;
  const nlohmann::json j = nlohmann::json::parse(run.Output);
  const double altitude = j["positions"][0]["sun_altitude"].get<double>();
  EXPECT_GT(altitude, 10.0);
  EXPECT_LT(altitude, 12.0);
  const nlohmann::json& sun = j["suns"][0];
  EXPECT_DOUBLE_EQ(sun["r"].get<double>(), 400);
  const double major = sun["semi_major"].get<double>(), minor = sun["semi_minor"].get<double>();
  EXPECT_NEAR((major - minor) / 400, 0.0084 * 10 / altitude, 0.002) << major << " " << minor;

  const imageio::Photograph photo = imageio::Photograph::Load((f.Path / "low.jpg").string());
  measure::DiscFitter fitter(photo.Luminance());
  const measure::FitResult fit = fitter.FitSun(sun["x"].get<double>() + 20, sun["y"].get<double>() - 10);
  ASSERT_TRUE(fit.Found) << fit.Reason;
  EXPECT_NEAR(fit.Circle.X, sun["x"].get<double>(), 0.05);
  EXPECT_NEAR(fit.Circle.Y, sun["y"].get<double>(), 0.05);
  EXPECT_NEAR(fit.Circle.R, 400, 0.04);

  const double a = sun["minor_angle"].get<double>();
  double extent[2];  // diameters along the short and the long axis
  for (int k = 0; k < 2; ++k) {
    const double axis = a + 90 * k;
    extent[k] = LimbDistance(photo.Luminance(), fit.Circle.X, fit.Circle.Y, fit.Circle.R, axis) +
                LimbDistance(photo.Luminance(), fit.Circle.X, fit.Circle.Y, fit.Circle.R, axis + 180);
  }
  EXPECT_NEAR(extent[1] - extent[0], 2 * (major - minor), 0.3) << extent[0] << " " << extent[1];
}

TEST(Transitgen, RefusesBadStationOptions) {
  Folder f;
  const std::pair<const char*, const char*> cases[] = {
      {"--date 2012-06-06 --site 30,160 --out a.jpg", "needs --date, --site and --ut"},
      {"--date 2012-06-06 --site 30,160 --ut 01:00:00 --sun 1,2,3", "not --sun or --venus"},
      {"--date 2012-06-06 --site 30 --ut 01:00:00", "is not LAT,LON"},
      {"--date 2012-06-06 --site 30,160 --ut 25:00:00", "--ut wants"},
      {"--date 2012-06-06 --site 30,-20 --ut 01:00:00", "below the horizon"},
      {"--date 2012-06-06 --site 30,160 --ut 01:00:00 --planet pluto", "unknown planet"},
  };
  for (const auto& [arguments, message] : cases) {
    const Outcome run = Transitgen(f.Path, arguments);
    EXPECT_EQ(run.Status, 2) << arguments;
    EXPECT_NE(run.Output.find(message), std::string::npos) << arguments << ": " << run.Output;
  }
  EXPECT_TRUE(fs::is_empty(f.Path));
}

}  // namespace
