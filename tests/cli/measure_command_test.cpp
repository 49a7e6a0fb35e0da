// venusfit measure as a user runs it: photographs drawn with the scene
// library, measured by the executable, compared with what the window's
// automatic fit computes from the same photograph.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "angles/angles.h"
#include "angles/escapes.h"
#include "cli/measure_command.h"
#include "cli_fixture.h"
#include "imageio/photograph.h"
#include "measure/fit.h"
#include "measure/fitcsv.h"
#include "measure/results.h"
#include "measure/sigmas.h"
#include "measure/timetext.h"
#include "tools/scene.h"
#include "tools/scene_files.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string Venusfit = VENUSFIT_EXECUTABLE;
const std::string Sample = std::string(VENUSFIT_SOURCE_DIR) + "/examples/Ostel0800.jpg";

scene::Scene DoubleScene(unsigned seed) {
  scene::Scene s;
  s.Width = 1400;
  s.Height = 900;
  s.Suns = {{340.4, 470.2, 300}, {1040.7, 420.9, 300}};
  s.Planets = {{230.3, 560.6, 9.3}, {935.1, 516.8, 9.3}};
  s.Seed = seed;
  return s;
}

scene::Scene SingleScene() {
  scene::Scene s;
  s.Width = 900;
  s.Height = 800;
  s.Suns = {{450.5, 390.2, 320}};
  s.Planets = {{560.2, 300.7, 10}};
  s.Seed = 5;
  return s;
}

// Three Suns on one photograph: two drawn on one picture, one on another,
// laid over each other (the scene draws one or two).
std::vector<std::uint8_t> ThreeSunsJpeg() {
  scene::Scene a;
  a.Width = 1500;
  a.Height = 600;
  a.Suns = {{250, 300, 200}, {750, 290, 200}};
  a.Planets = {{200, 330, 6.2}, {700, 320, 6.2}};
  a.Seed = 9;
  scene::Scene b = a;
  b.Suns = {{1250, 280, 200}};
  b.Planets = {{1200, 310, 6.2}};
  b.Seed = 10;
  std::vector<std::uint8_t> rgb = scene::Srgb8(a);
  const std::vector<std::uint8_t> other = scene::Srgb8(b);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::max(rgb[i], other[i]);
  return scene::EncodeJpeg(rgb, a.Width, a.Height, 90);
}

// A large double exposure: slower to measure than the others.
scene::Scene LargeScene() {
  scene::Scene s;
  s.Width = 3200;
  s.Height = 2000;
  s.Suns = {{800.3, 1000.1, 700}, {2400.6, 950.4, 700}};
  s.Planets = {{600.2, 1200.3, 21.7}, {2205.4, 1150.2, 21.7}};
  s.Seed = 3;
  return s;
}

// The measurement options of the double exposures below.
const std::vector<std::string> DoubleOptions = {"--declination", "22.7", "--interval", "150"};
// ... and the time of exposure as typed.
const std::vector<std::string> Timed = {"--time", "8:00:00", "--declination", "22.7", "--interval", "150"};

class MeasureCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = (fs::temp_directory_path() / ("venusfit-cli-" + std::to_string(::getpid()))).string() + "/";
    fs::create_directories(Dir);
    // Camera clocks on local time (UT+2), stated in the file.
    const std::string when = "2012:06:06 10:00:00", zone = "+02:00";
    WriteFile(Dir + "double.jpg", WithExifTime(scene::Jpeg(DoubleScene(1), 90), when, zone));
    WriteFile(Dir + "double2.jpg", WithExifTime(scene::Jpeg(DoubleScene(2), 80), "2012:06:06 10:01:30", zone));
    WriteFile(Dir + "single.jpg", WithExifTime(scene::Jpeg(SingleScene(), 90), "2012:06:06 10:05:00", zone));
    WriteFile(Dir + "large.jpg", WithExifTime(scene::Jpeg(LargeScene(), 90), when, zone));
    WriteFile(Dir + "three.jpg", WithExifTime(ThreeSunsJpeg(), when, zone));
    WriteFile(Dir + "notime.jpg", scene::Jpeg(DoubleScene(4), 90));
    WriteFile(Dir + "nooffset.jpg", WithExifTime(scene::Jpeg(DoubleScene(1), 90), when, ""));
    const std::vector<std::uint8_t> good = WithExifTime(scene::Jpeg(DoubleScene(6), 90), when, zone);
    WriteFile(Dir + "truncated.jpg", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2));
    WriteFile(Dir + "notes.txt", std::string("Transit of Venus, 6 June 2012\n"));
    WriteFile(Dir + "empty.jpg", std::string());
  }
  static void TearDownTestSuite() { fs::remove_all(Dir); }

  static RunResult Measure(std::vector<std::string> args, const std::string& cwd = ".") {
    args.insert(args.begin(), "measure");
    return RunProgram(Venusfit, args, cwd);
  }

  static std::string Dir;
};
std::string MeasureCommand::Dir;

// True when the JPEG reader gives the camera's time of exposure.
bool ReadsExifTimes(const std::string& path) { return imageio::Photograph::Load(path).Info().Time.has_value(); }

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the window computes for the photograph when every circle is placed
// near its image and fitted with f: the same fitter (one per photograph,
// the planet of either size, Sun 2 leaving out the confirmed Sun 1), the
// same Evaluate, and the times typed as in the input dialog.
std::string WindowFitLines(const std::string& path, const std::string& typedTime, int interval,
                           const std::string& declination, const std::vector<scene::Disc>& near) {
  const imageio::Photograph photo = imageio::Photograph::Load(path);
  measure::DiscFitter fitter(photo.Luminance());
  measure::Measurement m;
  m.SunImageCount = near.size() == 4 ? 2 : 1;
  const int suns = m.SunImageCount;
  std::vector<measure::CircleF> confirmed;
  for (int k = 0; k < suns; ++k) {
    const measure::FitResult r = fitter.FitSun(near[k].X, near[k].Y, confirmed);
    EXPECT_TRUE(r.Found) << r.Reason;
    m.Circles[k] = r.Circle;
    confirmed.push_back(r.Circle);
  }
  for (int k = 0; k < suns; ++k) {
    const scene::Disc& p = near[suns + k];
    const measure::FitResult r = fitter.FitPlanet(m.Circles[k], p.X, p.Y, measure::PlanetKind::Either);
    EXPECT_TRUE(r.Found) << r.Reason;
    m.Circles[suns + k] = r.Circle;
  }
  m.ExposureTimeText = typedTime;
  int errorPos = 0;
  measure::ParseExposureTime(m.ExposureTimeText, interval, m.ExposureTime, m.SecondExposureTimeText, errorPos);
  EXPECT_EQ(errorPos, 0);
  m.TimeDifference = interval;
  m.TimeDifferenceText = std::to_string(interval);
  bool ok = false;
  m.Declination = ParseAngle(declination, ok);
  const fs::path full = fs::absolute(path).lexically_normal();
  m.PictureDirectory = full.parent_path().string() + "/";
  m.PictureName = full.filename().string();
  measure::Evaluation e = measure::Evaluate(m);
  measure::PropagateSigmas(m, e);
  return measure::FitCsvLines(m, e);
}

// A circle a user would lay: a few pixels off the image.
scene::Disc Near(const scene::Disc& d) { return {d.X + 3, d.Y - 2, d.R}; }

std::vector<std::string> Field(const std::string& csvLine) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = csvLine.find(',', start);
    fields.push_back(csvLine.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

TEST_F(MeasureCommand, GivesTheSameNumbersAsTheWindowsFit) {
  const scene::Scene d = DoubleScene(1), s = SingleScene();
  struct Case {
    std::string Path;
    std::vector<std::string> Options;
    std::string TypedTime;
    std::vector<scene::Disc> Near;  // Suns, then planets
    std::vector<scene::Position> Truth;
    double AngularRadius;  // 0: single exposure
  };
  // The sample's geometry as transitgen drew it (examples/Ostel0800.truth.txt).
  const std::vector<Case> cases = {
      {Sample,
       With({"--time", "8:00:00"}, DoubleOptions),
       "8:00:00",
       {{535, 966, 400}, {1409, 886, 400}, {384, 1126, 13}, {1263, 1047, 13}},
       {{0.548293, -138.3823, -0.409900, -0.364153}, {0.541676, -137.2368, -0.397680, -0.367782}},
       15.7671},
      {Dir + "double.jpg",
       Timed,
       "8:00:00",
       {Near(d.Suns[0]), Near(d.Suns[1]), Near(d.Planets[0]), Near(d.Planets[1])},
       scene::Positions(d).Planets,
       scene::Positions(d).AngularRadius},
      {Dir + "single.jpg",
       {"--time", "8:05", "--rotation", "0"},
       "8:05",
       {Near(s.Suns[0]), Near(s.Planets[0])},
       scene::Positions(s).Planets,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    const RunResult r = Measure(With(c.Options, {c.Path}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 1 + c.Truth.size());
    EXPECT_EQ(lines[0] + "\n", measure::FitCsvHeader());
    const int interval = c.AngularRadius > 0 ? 150 : 0;
    EXPECT_EQ(r.Out.substr(lines[0].size() + 1),
              WindowFitLines(c.Path, c.TypedTime, interval, "22.7", c.Near));
    // And both are right: near the truth, within what catches a broken fit.
    for (std::size_t k = 0; k < c.Truth.size(); ++k) {
      const std::vector<std::string> f = Field(lines[1 + k]);
      EXPECT_EQ(f[3], "fit");
      EXPECT_NEAR(std::stod(f[4]), c.Truth[k].Rho, 2e-3);
      EXPECT_NEAR(std::stod(f[6]), c.Truth[k].Theta, 0.3);
      if (c.AngularRadius > 0)
        EXPECT_NEAR(std::stod(f[10]), c.AngularRadius, 0.02 * c.AngularRadius);
      else
        EXPECT_EQ(f[10], "");
    }
  }
}

TEST_F(MeasureCommand, JsonLinesCarryEveryKey) {
  const RunResult r = Measure(With(Timed, {"--json", Dir + "double.jpg", Dir + "single.jpg", Dir + "notes.txt"}));
  EXPECT_EQ(r.Status, 1);
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 3u);
  const std::set<std::string> keys = {"photo", "ut", "kind", "suns", "planets", "positions", "angular_radius",
                                      "angular_radius_sigma", "error"};
  const std::set<std::string> circleKeys = {"x", "y", "r", "x_sigma", "y_sigma", "r_sigma"};
  const std::set<std::string> positionKeys = {"rho", "rho_sigma", "theta", "theta_sigma", "x", "y"};
  auto keysOf = [](const Json& j) {
    std::set<std::string> k;
    for (auto it = j.begin(); it != j.end(); ++it) k.insert(it.key());
    return k;
  };
  for (int i = 0; i < 2; ++i) {
    const Json j = Json::parse(lines[i]);
    const bool twoSuns = i == 0;
    EXPECT_EQ(keysOf(j), keys);
    EXPECT_EQ(j["photo"], Dir + (twoSuns ? "double.jpg" : "single.jpg"));
    EXPECT_EQ(j["ut"], "08:00:00");
    EXPECT_EQ(j["kind"], twoSuns ? "double" : "single");
    EXPECT_TRUE(j["error"].is_null());
    const std::size_t n = twoSuns ? 2 : 1;
    for (const char* list : {"suns", "planets", "positions"}) {
      ASSERT_EQ(j[list].size(), n) << list;
      for (const Json& item : j[list]) {
        const bool planet = std::string(list) == "planets";
        std::set<std::string> expected = std::string(list) == "positions" ? positionKeys : circleKeys;
        if (planet) expected.insert("partial");
        EXPECT_EQ(keysOf(item), expected);
        for (auto it = item.begin(); it != item.end(); ++it) {
          if (it.key() != "partial") {
            EXPECT_TRUE(it.value().is_number());
          }
        }
        if (planet) {
          EXPECT_EQ(item["partial"], false);
        }
      }
    }
    EXPECT_EQ(j["angular_radius"].is_number(), twoSuns);
    EXPECT_EQ(j["angular_radius_sigma"].is_number(), twoSuns);
    EXPECT_EQ(j["angular_radius"].is_null(), !twoSuns);
  }
  const Json failed = Json::parse(lines[2]);
  EXPECT_EQ(keysOf(failed), (std::set<std::string>{"photo", "error"}));
  EXPECT_EQ(failed["photo"], Dir + "notes.txt");
  EXPECT_FALSE(failed["error"].get<std::string>().empty());

  // The JSON holds the numbers of the CSV, digit for digit.
  const RunResult csv = Measure(With(Timed, {Dir + "double.jpg"}));
  const Json j = Json::parse(lines[0]);
  for (int k = 0; k < 2; ++k) {
    const std::vector<std::string> f = Field(Lines(csv.Out)[1 + k]);
    EXPECT_EQ(j["positions"][k]["rho"].get<double>(), std::strtod(f[4].c_str(), nullptr));
    EXPECT_EQ(j["positions"][k]["theta"].get<double>(), std::strtod(f[6].c_str(), nullptr));
    EXPECT_EQ(j["angular_radius"].get<double>(), std::strtod(f[10].c_str(), nullptr));
  }
}

// A planet at ingress, over the limb: fitted from its notch and said to be
// partial in the JSON and in the CSV's method.
TEST_F(MeasureCommand, APlanetOverTheLimbIsPartial) {
  scene::Scene s = SingleScene();
  const double rho = 1.02 * s.Suns[0].R;
  s.Planets = {{s.Suns[0].X + rho * std::cos(0.6), s.Suns[0].Y + rho * std::sin(0.6), 9.6}};
  s.PsfSigma = 2.0;
  WriteFile(Dir + "ingress.jpg", scene::Jpeg(s, 90));
  const std::vector<std::string> options = {"--time", "8:00:00", "--rotation", "0", Dir + "ingress.jpg"};
  std::vector<std::string> json = options;
  json.insert(json.begin(), "--json");
  const RunResult j = Measure(json);
  ASSERT_EQ(j.Status, 0) << j.Err;
  const Json planet = Json::parse(Lines(j.Out).at(0))["planets"][0];
  EXPECT_EQ(planet["partial"], true);
  EXPECT_NEAR(planet["x"].get<double>(), s.Planets[0].X, 0.2);
  EXPECT_NEAR(planet["y"].get<double>(), s.Planets[0].Y, 0.2);
  const RunResult csv = Measure(options);
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  EXPECT_EQ(Field(Lines(csv.Out).at(1)).at(3), "fit-partial");
}

TEST_F(MeasureCommand, PrintsInTheGivenOrderWhateverFinishesFirst) {
  // The large photograph takes longest; the others finish before it.
  const std::vector<std::string> photos = {Dir + "large.jpg", Dir + "single.jpg", Dir + "double.jpg",
                                           Dir + "notes.txt", Dir + "double2.jpg", Dir + "single.jpg"};
  for (const bool json : {false, true}) {
    std::vector<std::string> args = With(Timed, {"--jobs", "2"});
    if (json) args.push_back("--json");
    const RunResult r = Measure(With(args, photos));
    EXPECT_EQ(r.Status, 1);
    std::vector<std::string> order;
    for (const std::string& line : Lines(r.Out)) {
      if (json) {
        order.push_back(Json::parse(line)["photo"]);
      } else if (line.rfind("photo,", 0) != 0) {
        const std::string photo = Field(line)[0];
        if (order.empty() || order.back() != photo || Field(line)[2] == "1") order.push_back(photo);
      }
    }
    std::vector<std::string> expected = photos;
    if (!json) expected.erase(expected.begin() + 3);  // no CSV line for a failure
    EXPECT_EQ(order, expected) << (json ? "JSON" : "CSV");
  }
}

TEST_F(MeasureCommand, EachBadPhotographHasItsErrorAndTheGoodOnesAreMeasured) {
  const std::vector<std::string> names = {"double.jpg", "notes.txt", "empty.jpg", "single.jpg", "truncated.jpg",
                                          "three.jpg", "double2.jpg"};
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back(Dir + n);
  const RunResult r = Measure(With(Timed, paths));
  EXPECT_EQ(r.Status, 1);

  const std::vector<std::string> out = Lines(r.Out);
  ASSERT_EQ(out.size(), 1u + 2 + 1 + 2);
  EXPECT_EQ(Field(out[1])[0], Dir + "double.jpg");
  EXPECT_EQ(Field(out[3])[0], Dir + "single.jpg");
  EXPECT_EQ(Field(out[4])[0], Dir + "double2.jpg");

  const std::vector<std::string> err = Lines(r.Err);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"notes.txt", "not a picture"},
      {"empty.jpg", ""},
      {"truncated.jpg", ""},
      {"three.jpg", "3 Sun discs found"},
  };
  ASSERT_EQ(err.size(), expected.size()) << r.Err;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string prefix = "venusfit: " + Dir + expected[i].first + ": ";
    EXPECT_EQ(err[i].rfind(prefix, 0), 0u) << err[i];
    EXPECT_GT(err[i].size(), prefix.size()) << err[i];
    EXPECT_NE(err[i].find(expected[i].second), std::string::npos) << err[i];
  }
}

TEST_F(MeasureCommand, TakesTheTimeFromTheFileOrTheOptions) {
  if (!ReadsExifTimes(Dir + "double.jpg")) GTEST_SKIP() << "this build reads no EXIF time of exposure";
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Ut;  // of the first line, or a part of the error
  };
  const std::string noOffset = Dir + "nooffset.jpg";
  const Case cases[] = {
      {{Dir + "double.jpg"}, 0, "08:00:00"},             // 10:00 at UT+2
      {{"--utc-offset", "-1", Dir + "double.jpg"}, 0, "08:00:00"},  // the file's own offset wins
      {{noOffset}, 1, "states no offset from UT; give --utc-offset or --time"},
      {{"--utc-offset", "+2", noOffset}, 0, "08:00:00"},
      {{"--utc-offset", "-3:30", noOffset}, 0, "13:30:00"},
      {{"--utc-offset", "+11", noOffset}, 0, "23:00:00"},  // the day before in UT
      {{"--time", "9:15", Dir + "double.jpg"}, 0, "09:15:00"},
      {{"--time", "9:15", Dir + "notime.jpg"}, 0, "09:15:00"},
      // Among photographs with their times, one without fails alone.
      {{Dir + "double.jpg", Dir + "notime.jpg", Dir + "double2.jpg"}, 1,
       "venusfit: " + Dir + "notime.jpg: no time of exposure in the file; give --time\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Measure(With(DoubleOptions, c.Args));
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    if (c.Status == 0) {
      const std::vector<std::string> lines = Lines(r.Out);
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(Field(lines[1])[1], c.Ut);
      // The second exposure, 150 s later.
      int errorPos = 0;
      double hours = 0;
      std::string first = c.Ut, second;
      measure::ParseExposureTime(first, 150, hours, second, errorPos);
      EXPECT_EQ(Field(lines[2])[1], second);
    } else {
      EXPECT_NE(r.Err.find(c.Ut), std::string::npos) << r.Err;
      EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
      // The others are measured: two lines each.
      EXPECT_EQ(Lines(r.Out).size(), 1 + 2 * (c.Args.size() - 1));
    }
  }
}

TEST_F(MeasureCommand, UsageErrorsExitWithTwoAndTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--json"},
      {"--bogus", Dir + "double.jpg"},
      {"--jobs", "0", Dir + "double.jpg"},
      {"--jobs", "many", Dir + "double.jpg"},
      {"--first", "middle", Dir + "double.jpg"},
      {"--planet", "pluto", Dir + "double.jpg"},
      {"--time", "8:xx", Dir + "double.jpg"},
      {"--utc-offset", "+25", Dir + "double.jpg"},
      {"--utc-offset", "2:3", Dir + "double.jpg"},
      {"--declination", "north", Dir + "double.jpg"},
      {"--declination", "95", Dir + "double.jpg"},
      {"--declination", "-90", Dir + "double.jpg"},
      {"--interval", "0", Dir + "double.jpg"},
      {"--interval", "2.5", Dir + "double.jpg"},
      {"--rotation", "400", Dir + "double.jpg"},
      // Trailing garbage, hexadecimal, blanks and stray signs in a number.
      {"--declination", "22,", Dir + "double.jpg"},
      {"--declination", "22.", Dir + "double.jpg"},
      {"--declination", " 22.7", Dir + "double.jpg"},
      {"--declination", "--22.7", Dir + "double.jpg"},
      {"--declination", "22d-30m", Dir + "double.jpg"},
      {"--interval", "0x96", Dir + "double.jpg"},
      {"--interval", "$96", Dir + "double.jpg"},
      {"--interval", "x96", Dir + "double.jpg"},
      {"--interval", "150 ", Dir + "double.jpg"},
      {"--interval", " 150", Dir + "double.jpg"},
      {"--interval", "150s", Dir + "double.jpg"},
      {"--rotation", "5,", Dir + "double.jpg"},
      {"--rotation", "0x10", Dir + "double.jpg"},
      {"--rotation", "5 ", Dir + "double.jpg"},
      {"--jobs", "0x2", Dir + "double.jpg"},
      {"--jobs", "2x", Dir + "double.jpg"},
      {"--results", "", Dir + "double.jpg"},
      {"--json=yes", Dir + "double.jpg"},
      {Dir + "double.jpg", "--interval"},
      {"--transfer", "gamma", Dir + "double.jpg"},
      {"--transfer", "icc", Dir + "double.jpg"},
  };
  for (const auto& args : cases) {
    const RunResult r = Measure(args);
    std::string all;
    for (const std::string& a : args) all += a + " ";
    EXPECT_EQ(r.Status, 2) << all;
    EXPECT_EQ(r.Out, "") << all;
    EXPECT_EQ(r.Err.rfind("venusfit measure: ", 0), 0u) << all << r.Err;
    EXPECT_NE(r.Err.find("usage: venusfit measure [OPTIONS] PHOTO..."), std::string::npos) << all;
  }

  const RunResult help = Measure({"--help"});
  EXPECT_EQ(help.Status, 0);
  for (const char* option : {"--time", "--utc-offset", "--declination", "--interval", "--rotation", "--first",
                             "--planet", "--results", "--transfer", "--json", "--jobs"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  const RunResult top = RunProgram(Venusfit, {"--help"});
  EXPECT_EQ(top.Status, 0);
  EXPECT_NE(top.Out.find("venusfit measure [OPTIONS] PHOTO..."), std::string::npos);
}

TEST_F(MeasureCommand, PlanetAndFirstSunOptions) {
  // Mercury, a planet a fifth of Venus's size, alone on its Sun; and a Sun
  // showing both sizes (the same photograph with each planet, the darker
  // pixel of the two kept).
  scene::Scene venus = SingleScene();
  scene::Scene mercury = SingleScene();
  mercury.Planet = scene::PlanetName::Mercury;
  mercury.Planets = {{380.4, 520.3, 2.1}};
  const std::string mercuryPath = Dir + "mercury.jpg", bothPath = Dir + "both.jpg";
  WriteFile(mercuryPath, scene::Jpeg(mercury, 90));
  std::vector<std::uint8_t> both = scene::Srgb8(venus);
  const std::vector<std::uint8_t> other = scene::Srgb8(mercury);
  for (std::size_t i = 0; i < both.size(); ++i) both[i] = std::min(both[i], other[i]);
  WriteFile(bothPath, scene::EncodeJpeg(both, venus.Width, venus.Height, 90));
  const double venusRho = scene::Positions(venus).Planets[0].Rho;
  const double mercuryRho = scene::Positions(mercury).Planets[0].Rho;

  struct Case {
    std::string Path;
    std::vector<std::string> Planet;
    double Rho;          // of the planet measured; 0: none
    std::string Reason;  // when none
  };
  const Case cases[] = {
      {mercuryPath, {}, mercuryRho, ""},  // either size by default
      {mercuryPath, {"--planet", "mercury"}, mercuryRho, ""},
      {mercuryPath, {"--planet", "venus"}, 0, "planet: no planet on this Sun"},
      {bothPath, {}, venusRho, ""},  // both: Venus's size wins
      {bothPath, {"--planet", "venus"}, venusRho, ""},
      {bothPath, {"--planet", "mercury"}, mercuryRho, ""},
  };
  for (const Case& c : cases) {
    const RunResult r = Measure(With(With({"--time", "8:00"}, c.Planet), {c.Path}));
    SCOPED_TRACE(c.Path + (c.Planet.empty() ? "" : " " + c.Planet[1]));
    if (c.Rho == 0) {
      EXPECT_EQ(r.Status, 1);
      EXPECT_EQ(r.Err, "venusfit: " + c.Path + ": " + c.Reason + "\n");
      continue;
    }
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(std::stod(Field(lines[1])[4]), c.Rho, 2e-3);
  }

  // The right-hand Sun exposed first: the images swap, the Sun's size stays.
  const RunResult left = Measure(With(Timed, {Dir + "double.jpg"}));
  const RunResult right = Measure(With(Timed, {"--first", "right", Dir + "double.jpg"}));
  ASSERT_EQ(right.Status, 0) << right.Err;
  const std::vector<std::string> l1 = Field(Lines(left.Out)[1]), l2 = Field(Lines(left.Out)[2]);
  const std::vector<std::string> r1 = Field(Lines(right.Out)[1]), r2 = Field(Lines(right.Out)[2]);
  EXPECT_EQ(r1[12], l2[12]);  // sun_x of image 1 is the right-hand Sun
  EXPECT_EQ(r2[12], l1[12]);
  EXPECT_EQ(r1[1], "08:00:00");
  EXPECT_NEAR(std::stod(r1[10]), std::stod(l1[10]), 1e-9);
  // Seen against the reversed drift, theta' turns by half a circle.
  EXPECT_NEAR(std::remainder(std::stod(r1[6]) - std::stod(l2[6]), 360.0), 180.0, 1e-6);
}

TEST_F(MeasureCommand, ADoubleExposureWithoutItsIntervalFailsAlone) {
  const RunResult r = Measure({"--time", "8:00:00", Dir + "single.jpg", Dir + "double.jpg"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(Lines(r.Out).size(), 2u);
  EXPECT_EQ(r.Err, "venusfit: " + Dir +
                       "double.jpg: two Sun discs found: a double exposure needs --interval and --declination\n");
}

TEST_F(MeasureCommand, AppendsToTheResultsFilesTheWindowWrites) {
  // English labels, whatever the machine's locale.
  ::setenv("LC_ALL", "C", 1);
  const std::string run = Dir + "results/";
  fs::create_directories(run);
  const std::vector<std::string> args =
      With(Timed, {"--results", "run1.txt", Dir + "double.jpg", Dir + "notes.txt", Dir + "single.jpg"});
  const RunResult first = Measure(args, run);
  EXPECT_EQ(first.Status, 1);
  const std::vector<std::string> names = {"run1.txt", "run1Results.txt", "run1Pixel.txt", "run1Fit.csv"};
  std::vector<std::string> once;
  for (const std::string& n : names) once.push_back(ReadFile(run + n));

  // The headers the window's set-up writes, and for Fit.csv its own.
  const std::string made = Dir + "made/";
  fs::create_directories(made);
  measure::ResultsFiles(made, measure::ResultsFileNamesOf("run1")).Create("22.7");
  std::vector<std::string> headers;
  for (int i = 0; i < 3; ++i) headers.push_back(ReadFile(made + names[i]));
  headers.push_back(measure::FitCsvHeader());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(once[i].substr(0, headers[i].size()), headers[i]) << names[i];
    EXPECT_GT(once[i].size(), headers[i].size()) << names[i];
  }
  // Fit.csv holds what the command printed.
  EXPECT_EQ(once[3], first.Out);

  // A second run appends the same lines again, below the same headers.
  const RunResult second = Measure(args, run);
  EXPECT_EQ(second.Status, 1);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadFile(run + names[i]), once[i] + once[i].substr(headers[i].size())) << names[i];

  // A file that cannot be written to: no file gets any of the evaluation.
  fs::remove(run + "run1Pixel.txt");
  fs::create_directory(run + "run1Pixel.txt");
  std::vector<std::string> before;
  for (const std::string& n : {names[0], names[1], names[3]}) before.push_back(ReadFile(run + n));
  const RunResult refused = Measure(With(Timed, {"--results", "run1", Dir + "double.jpg"}), run);
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(Lines(refused.Out).size(), 3u);  // measured and printed all the same
  EXPECT_NE(refused.Err.find("run1Pixel.txt"), std::string::npos) << refused.Err;
  EXPECT_EQ(ReadFile(run + names[0]), before[0]);
  EXPECT_EQ(ReadFile(run + names[1]), before[1]);
  EXPECT_EQ(ReadFile(run + names[3]), before[2]);
  // The JSON object carries the measurement and says what was not recorded.
  const RunResult json = Measure(With(Timed, {"--json", "--results", "run1", Dir + "double.jpg"}), run);
  EXPECT_EQ(json.Status, 1);
  const std::vector<std::string> objects = Lines(json.Out);
  ASSERT_EQ(objects.size(), 1u);
  const Json j = Json::parse(objects[0]);
  EXPECT_EQ(j["positions"].size(), 2u);
  ASSERT_TRUE(j["error"].is_string()) << objects[0];
  const std::string error = j["error"];
  EXPECT_NE(error.find("results files were left as they were"), std::string::npos) << error;
  EXPECT_NE(error.find("run1Pixel.txt"), std::string::npos) << error;
  EXPECT_EQ(json.Err, "venusfit: " + Dir + "double.jpg: " + error + "\n");
  EXPECT_EQ(ReadFile(run + names[0]), before[0]);
}

// The same double exposure as a camera's 8-bit JPEG and as a raw camera's
// 16-bit PNG, TIFF and FITS, measured by the command line: the 16-bit files
// agree with each other, and over a few photographs their circles are at
// least as close to the truth as the JPEG's (the planets' centres only: their
// radius enters no result).
TEST_F(MeasureCommand, SixteenBitFilesAgreeAndAreAtLeastAsCloseAsTheJpeg) {
  const char* formats[] = {"jpg", "png", "tif", "fits"};
  double squared[4] = {0, 0, 0, 0};
  int n = 0;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const scene::Scene s = DoubleScene(seed);
    const imageio::Channel raw = scene::Linear16(s);
    const std::string base = Dir + "formats" + std::to_string(seed) + ".";
    WriteFile(base + "jpg", scene::Jpeg(s, 90));
    WriteFile(base + "png", scene::Png16(raw));
    WriteFile(base + "tif", scene::Tiff16(raw));
    WriteFile(base + "fits", scene::Fits16(raw));
    std::vector<std::string> args = With(Timed, {"--json"});
    for (const char* f : formats) args.push_back(base + f);
    const RunResult r = Measure(args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 4u);
    std::vector<Json> circles[4];
    for (int i = 0; i < 4; ++i) {
      const Json j = Json::parse(lines[i]);
      ASSERT_TRUE(j["error"].is_null()) << formats[i] << ": " << j["error"];
      for (const char* list : {"suns", "planets"})
        for (const Json& c : j[list]) circles[i].push_back(c);
      ASSERT_EQ(circles[i].size(), 4u) << formats[i];
    }
    std::vector<scene::Disc> truth = s.Suns;
    truth.insert(truth.end(), s.Planets.begin(), s.Planets.end());
    for (std::size_t c = 0; c < 4; ++c) {
      const bool planet = c >= 2;
      for (int i = 2; i < 4; ++i) {
        const Json &a = circles[i][c], &png = circles[1][c];
        EXPECT_LE(std::hypot(a["x"].get<double>() - png["x"].get<double>(),
                             a["y"].get<double>() - png["y"].get<double>()),
                  0.01)
            << formats[i] << " against png, circle " << c << ", seed " << seed;
        EXPECT_LE(std::abs(a["r"].get<double>() - png["r"].get<double>()), 0.01) << formats[i] << ", circle " << c;
      }
      for (int i = 0; i < 4; ++i) {
        const Json& a = circles[i][c];
        const double centre = std::hypot(a["x"].get<double>() - truth[c].X, a["y"].get<double>() - truth[c].Y);
        const double radius = planet ? 0 : a["r"].get<double>() - truth[c].R;
        squared[i] += centre * centre + radius * radius;
      }
      ++n;
    }
  }
  for (int i = 1; i < 4; ++i)
    EXPECT_LE(std::sqrt(squared[i] / n), std::sqrt(squared[0] / n)) << formats[i] << " against the JPEG";
}

// Linear counts in a 16-bit PNG that states nothing: the limb says so, and
// the JSON tells it; a forced curve is obeyed and told; a photograph read
// as always carries no such key.
TEST_F(MeasureCommand, TheCurveIsReportedWhereTheFileTheLimbOrTheOptionDecided) {
  const imageio::Channel raw = scene::Linear16(SingleScene());
  WriteFile(Dir + "linear.png", scene::Png16(raw, scene::Curve::Linear, scene::Statement::None));
  WriteFile(Dir + "linear.fits", scene::Fits16(raw));
  const struct {
    std::vector<std::string> Options;
    const char* Photo;
    const char* Curve;  // nullptr: no key
    const char* From;
  } cases[] = {
      {{}, "linear.png", "linear", "limb"},
      {{"--transfer", "gamma:2.2"}, "linear.png", "gamma:2.2", "option"},
      {{}, "single.jpg", nullptr, nullptr},
      {{"--transfer=srgb"}, "linear.fits", nullptr, nullptr},
  };
  double fitsRadius = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Photo);
    const RunResult r = Measure(With(Timed, With(With({"--json"}, c.Options), {Dir + c.Photo})));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Json j = Json::parse(r.Out);
    EXPECT_EQ(j.contains("transfer"), c.Curve != nullptr);
    EXPECT_EQ(j.contains("transfer_from"), c.Curve != nullptr);
    if (c.Curve) {
      EXPECT_EQ(j["transfer"], c.Curve);
      EXPECT_EQ(j["transfer_from"], c.From);
    }
    if (std::string(c.Photo) == "linear.fits") fitsRadius = j["suns"][0]["r"].get<double>();
  }
  const Json limb = Json::parse(Measure(With(Timed, {"--json", Dir + "linear.png"})).Out);
  EXPECT_NEAR(limb["suns"][0]["r"].get<double>(), fitsRadius, 0.02);
}

// On a terminal the progress line is written over in place, a failure is
// told on a line of its own, and nothing of the progress is left at the
// end; elsewhere standard error holds the failures alone. The results are
// the same either way.
TEST_F(MeasureCommand, ProgressLineOnlyOnATerminalAndClearedAtTheEnd) {
  const std::vector<std::string> args = With(Timed, {Dir + "double.jpg", Dir + "notes.txt", Dir + "single.jpg"});
  std::ostringstream out, err, plainOut, plainErr;
  EXPECT_EQ(cli::MeasureCommand(args, out, err, true), 1);
  EXPECT_EQ(cli::MeasureCommand(args, plainOut, plainErr, false), 1);
  EXPECT_EQ(out.str(), plainOut.str());

  const std::string failure = "venusfit: " + Dir + "notes.txt: ";
  const std::string plain = plainErr.str();
  ASSERT_EQ(plain.rfind(failure, 0), 0u) << plain;
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 1);
  EXPECT_EQ(plain.find('\r'), std::string::npos);

  const std::string shown = err.str();
  EXPECT_EQ(shown.rfind("\rmeasuring 0/3 photographs\x1b[K", 0), 0u) << shown;
  EXPECT_NE(shown.find("\r\x1b[K" + failure), std::string::npos) << shown;
  EXPECT_NE(shown.find("\rmeasured 3/3 photographs, "), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K");
}

TEST_F(MeasureCommand, OnlyATimeOfDayIsATime) {
  for (const char* time : {"25:61:61", "24:00:00", "8:61:00", "8:00:60", "99:99:99", "8:-5:00", "-0:30:00",
                           "-1:00:00", "+8:00:00", "0x8:00:00", "8:00:1e1", "8:00:00."}) {
    const RunResult r = Measure(With(DoubleOptions, {"--time", time, Dir + "double.jpg"}));
    EXPECT_EQ(r.Status, 2) << time;
    EXPECT_EQ(r.Out, "") << time;
    EXPECT_EQ(r.Err.rfind("venusfit measure: --time wants a time of day from 0:00:00 to 23:59:59", 0), 0u)
        << time << r.Err;
  }
  // A fraction of a second stays in the first time as typed; the second is
  // written to whole seconds, as the results files write it.
  const RunResult r = Measure(With(DoubleOptions, {"--time", "23:59:59.25", Dir + "double.jpg"}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Field(lines[1])[1], "23:59:59.25");
  EXPECT_EQ(Field(lines[2])[1], "24:02:29");
}

// The results files go into the current folder and nowhere else.
TEST_F(MeasureCommand, TheResultsNameIsAPlainFileName) {
  const std::string run = Dir + "names/run/";
  fs::create_directories(run);
  const std::vector<std::string> refused = {"../up", "../../../../tmp/victim", Dir + "abs", "sub/x", ".", "..",
                                            "..txt", "a\nb", "\x1b]0;owned\x07"};
  for (const std::string& name : refused) {
    const RunResult r = Measure(With(Timed, {"--results", name, Dir + "single.jpg"}), run);
    EXPECT_EQ(r.Status, 2) << name;
    EXPECT_EQ(r.Out, "") << name;
    EXPECT_EQ(r.Err.rfind("venusfit measure: --results wants a plain file name", 0), 0u) << r.Err;
    // The refused name is shown, but none of its control characters.
    EXPECT_EQ(r.Err.find_first_of("\x1b\x07"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("a\nb"), std::string::npos) << r.Err;
  }
  EXPECT_TRUE(fs::is_empty(run));
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir + "names"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(Dir + "abs.txt"));
  const RunResult help = Measure({"--help"});
  EXPECT_NE(help.Out.find("NAME is a\n                        plain file name"), std::string::npos) << help.Out;
}

// A replay line is quoted in the message that refuses it, escaped.
TEST_F(MeasureCommand, ARefusedReplayLineIsShownEscaped) {
  const std::string replay = Dir + "odd.replay";
  WriteFile(replay, std::string("ok\nkey \x1b]0;owned\x07\xFF\n"));
  const RunResult r = RunProgram(Venusfit, {"--replay", replay});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("key \\x1B]0;owned\\x07\\xFF"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find_first_of("\x1b\x07\xFF"), std::string::npos) << r.Err;
}

// Names as they come: a newline that would forge a message, escape sequences
// for the terminal, bytes that are not UTF-8, a "%". Standard error shows
// them escaped; CSV, JSON and the results files hold the absolute path, the
// CSV and JSON in the one lossless form.
TEST_F(MeasureCommand, OddNamesReachNoTerminalAndStayLossless) {
  ::setenv("LC_ALL", "C", 1);
  const std::string folder = Dir + "odd\x1b[2J/";
  fs::create_directories(folder);
  const std::vector<std::string> names = {"fake.jpg\nvenusfit: other.jpg: injected", "\x1b]0;owned\x07.jpg",
                                          "caf\xE9.jpg", "100%.jpg"};
  for (const std::string& n : names) fs::copy_file(Dir + "single.jpg", folder + n);
  std::vector<std::string> relative;
  for (const std::string& n : names) relative.push_back("odd\x1b[2J/" + n);
  const std::string missing = "missing\n\x1b[31m\xC2\x9B" "1m\xFF.jpg";
  relative.push_back(missing);

  const RunResult csv = Measure(With(Timed, With({"--results", "odd"}, relative)), Dir);
  EXPECT_EQ(csv.Status, 1);
  // One line for the one failure, its name escaped and nothing left raw.
  EXPECT_EQ(csv.Err.rfind("venusfit: missing\\x0A\\x1B[31m\\xC2\\x9B1m\\xFF.jpg: ", 0), 0u) << csv.Err;
  EXPECT_EQ(std::count(csv.Err.begin(), csv.Err.end(), '\n'), 1) << csv.Err;
  const std::vector<std::string> lines = Lines(csv.Out);
  ASSERT_EQ(lines.size(), 1 + names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(Field(lines[1 + i])[0], PercentEscapedName(folder + names[i])) << i;
  EXPECT_EQ(Field(lines[1])[0], Dir + "odd%1B[2J/fake.jpg%0Avenusfit: other.jpg: injected");
  EXPECT_EQ(Field(lines[3])[0], Dir + "odd%1B[2J/caf%E9.jpg");
  EXPECT_EQ(Field(lines[4])[0], Dir + "odd%1B[2J/100%25.jpg");
  // Fit.csv holds the same; the results text file escapes the controls only.
  EXPECT_EQ(ReadFile(Dir + "oddFit.csv"), csv.Out);
  const std::string results = ReadFile(Dir + "oddResults.txt");
  EXPECT_NE(results.find(Dir + "odd\\x1B[2J/fake.jpg\\x0Avenusfit: other.jpg: injected\r\n"), std::string::npos);
  EXPECT_NE(results.find(Dir + "odd\\x1B[2J/caf\xE9.jpg\r\n"), std::string::npos);
  EXPECT_NE(results.find(Dir + "odd\\x1B[2J/100%.jpg\r\n"), std::string::npos);
  for (const std::string n : {"odd.txt", "oddResults.txt", "oddPixel.txt"}) {
    const std::string text = ReadFile(Dir + n);
    EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << n;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      EXPECT_EQ(text[at - 1], '\r') << n << " has a line break inside a line";
  }
  for (const std::string n : {"odd.txt", "oddResults.txt", "oddPixel.txt", "oddFit.csv"}) fs::remove(Dir + n);

  // JSON: the same field for measured and failed photographs, always UTF-8.
  const RunResult json = Measure(With(Timed, With({"--json"}, relative)), Dir);
  EXPECT_EQ(json.Status, 1);
  EXPECT_EQ(json.Err, csv.Err);
  const std::vector<std::string> objects = Lines(json.Out);
  ASSERT_EQ(objects.size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(Json::parse(objects[i])["photo"], Field(lines[1 + i])[0]) << objects[i];
  EXPECT_EQ(Json::parse(objects.back())["photo"], PercentEscapedName(Dir + missing));
  EXPECT_EQ(json.Out.find('\x1b'), std::string::npos);
}

TEST_F(MeasureCommand, NumberOptionsTakeTheirPlainForms) {
  // A decimal comma, a plus sign and an exponent are numbers as typed.
  const RunResult dot = Measure(With(Timed, {Dir + "double.jpg"}));
  const RunResult comma =
      Measure({"--time", "8:00:00", "--declination", "22,7", "--interval", "+150", Dir + "double.jpg"});
  ASSERT_EQ(comma.Status, 0) << comma.Err;
  EXPECT_EQ(comma.Out, dot.Out);
  const RunResult turned = Measure({"--time", "8:05", "--rotation", "1,5e1", Dir + "single.jpg"});
  const RunResult plain = Measure({"--time", "8:05", "--rotation", "15", Dir + "single.jpg"});
  ASSERT_EQ(turned.Status, 0) << turned.Err;
  EXPECT_EQ(turned.Out, plain.Out);
}

// Where no round Sun disc is found, the command line says what the window's
// f says for the same photograph.
TEST_F(MeasureCommand, NoSunDiscIsToldInTheWindowsWords) {
  scene::Scene touching = DoubleScene(7);
  touching.Suns = {{500, 450, 300}, {950, 440, 300}};
  touching.Planets = {{420, 480, 9.3}, {870, 470, 9.3}};
  const std::vector<std::uint8_t> sky(900 * 800 * 3, 3);
  struct Case {
    std::string Name;
    std::vector<std::uint8_t> Jpeg;
    std::string Reason;
  };
  const Case cases[] = {
      {"touching.jpg", scene::Jpeg(touching, 90), "no round Sun disc in the picture (discs touching?)"},
      {"sky.jpg", scene::EncodeJpeg(sky, 900, 800, 90), "no Sun disc in the picture"},
  };
  for (const Case& c : cases) {
    const std::string path = Dir + c.Name;
    WriteFile(path, c.Jpeg);
    const imageio::Photograph photo = imageio::Photograph::Load(path);
    measure::DiscFitter fitter(photo.Luminance());
    EXPECT_EQ(fitter.FitSun(500, 450).Reason, c.Reason) << c.Name;
    const RunResult r = Measure(With(Timed, {path}));
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "venusfit: " + path + ": " + c.Reason + "\n");
  }
}

// A text that could not be written is a failure, with a message, whatever
// the text.
TEST_F(MeasureCommand, OutputToAFullDiskFails) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"--version"},
      {"measure", "--help"},
      {"predict", "--help"},
      {"reduce", "--help"},
      {"parallax", "--help"},
      {"measure", "--time", "8:05", Dir + "single.jpg"},
  };
  for (const auto& args : cases) {
    const RunResult r = RunProgramWritingTo(Venusfit, args, "/dev/full");
    EXPECT_EQ(r.Status, 1) << args[0] << " " << args.back();
    EXPECT_NE(r.Err.find("cannot write"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("standard output"), std::string::npos) << r.Err;
  }
}

// What a terminal shows after `bytes`: carriage return, line feed and
// erase-to-end-of-line are obeyed, other characters written over the line;
// empty lines at the end left out.
std::vector<std::string> Screen(const std::string& bytes) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
    } else if (c == '\x1b' && bytes.compare(i, 3, "\x1b[K") == 0) {
      rows[row].resize(std::min(rows[row].size(), column));
      i += 2;
    } else {
      std::string& line = rows[row];
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// Results and progress on one terminal: every result line stands on a
// line of its own, and the screen ends as the results alone would leave it.
TEST_F(MeasureCommand, ProgressLineNeverJoinsTheResultsOnTheTerminal) {
  const std::vector<std::string> photos = {Dir + "large.jpg", Dir + "double.jpg", Dir + "notes.txt",
                                           Dir + "double2.jpg"};
  for (const bool json : {false, true}) {
    std::vector<std::string> args = With({"measure", "--jobs", "1"}, Timed);
    if (json) args.push_back("--json");
    args = With(args, photos);
    const RunResult shown = RunOnTerminal(Venusfit, args);
    const RunResult plain = RunProgram(Venusfit, args);
    EXPECT_EQ(shown.Status, 1);
    EXPECT_NE(shown.Out.find("measuring 0/4 photographs"), std::string::npos) << shown.Out;
    std::vector<std::string> expected = Lines(plain.Out);
    expected.insert(expected.begin() + (json ? 2 : 5), Lines(plain.Err).at(0));
    EXPECT_EQ(Screen(shown.Out), expected) << (json ? "JSON" : "CSV");
  }
}

}  // namespace
