// A campaign simulated from end to end: transitgen draws two stations'
// double exposures of the 2012 transit (Anchorage through a star diagonal,
// Sydney upright, both seeing the whole transit; noise, JPEG, clocks a few
// seconds off) with the planet's parallax scaled by K, venusfit measure fits
// them, venusfit parallax must find K again. The Sun is drawn at 400 px
// with six photographs a station to keep the run short; K's sigma grows as
// the pixel does, so the limits here are a full-size campaign's times four
// (examples/campaign.sh runs the full size).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/cli_fixture.h"
#include "reduce/log.h"
#include "reduce/parallax.h"
#include "reduce/sky_ephemeris.h"
#include "sky/sky.h"

namespace {

using nlohmann::json;

constexpr double Radius = 400;
constexpr int Photos = 6;
// 22:40 to 04:15 UTC: between contacts II and III at both sites.
constexpr double First = 1338936000, Last = 1338956100;

struct Station {
  std::string Site;
  double Clock = 0;  // the camera's error, s
  bool Mirrored = false;
  sky::Site Place;
};

const Station Anchorage{"61.2,-149.9,40", 3.4, true, {61.2, -149.9, 40, {}, {}}};
const Station Sydney{"-33.9,151.2,40", -2.1, false, {-33.9, 151.2, 40, {}, {}}};

// Draws and measures one station's photographs; returns its log's path.
// `told` is the clock error the camera's times carry; the seeds follow the
// station, so a station drawn again differs only in its times.
std::string Draw(const Station& s, double told, double scale, int number, const std::string& name) {
  const std::string dir = std::string(VENUSFIT_BINARY_DIR) + "/tests/parallax/" + name;
  std::filesystem::create_directories(dir);
  std::string log;
  for (int i = 0; i < Photos; ++i) {
    const std::string photo = dir + "/s" + std::to_string(number) + "p" + std::to_string(i) + ".jpg";
    std::vector<std::string> args = {"--planet", "venus", "--date", "2012-06-06", "--site", s.Site, "--ut",
                                     sky::FormatUtc(First + (Last - First) * i / (Photos - 1)), "--interval", "150",
                                     "--clock-offset", std::to_string(told), "--radius", std::to_string(Radius),
                                     "--parallax-scale", std::to_string(scale), "--seed",
                                     std::to_string(100 * number + i + 7), "--out", photo};
    if (s.Mirrored) args.push_back("--mirrored");
    const RunResult gen = RunProgram(TRANSITGEN_EXECUTABLE, args);
    EXPECT_EQ(gen.Status, 0) << gen.Err;
    const json truth = json::parse(gen.Out);
    std::vector<std::string> measure = {"measure", "--jobs", "1"};
    for (const auto& a : truth.at("measure")) measure.push_back(a.get<std::string>());
    measure.push_back(photo);
    const RunResult m = RunProgram(VENUSFIT_EXECUTABLE, measure);
    EXPECT_EQ(m.Status, 0) << m.Err;
    log += m.Out;
  }
  const std::string path = dir + "/station" + std::to_string(number) + ".csv";
  WriteFile(path, log);
  return path;
}

json Parallax(const std::vector<std::pair<Station, std::string>>& stations, const std::string& plot) {
  std::vector<std::string> args = {"parallax", "--planet", "venus", "--date", "2012-06-06", "--json", "--plot", plot};
  for (const auto& [s, log] : stations) args.insert(args.end(), {"--station", s.Site + ":" + log});
  const RunResult r = RunProgram(VENUSFIT_EXECUTABLE, args);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_GT(std::filesystem::file_size(plot), 10000u);
  return json::parse(r.Out);
}

// The same photographs with a camera clock `late` seconds further off: what
// the camera stamps moves, the pictures stay, so the log's times move alone.
std::string Late(const std::string& log, double late) {
  std::istringstream in(ReadFile(log));
  std::string out, line;
  while (std::getline(in, line)) {
    const std::size_t a = line.find(','), b = line.find(',', a + 1);
    double t = 0;
    if (a != std::string::npos && b != std::string::npos && reduce::ParseClockTime(line.substr(a + 1, b - a - 1), t)) {
      const long long ms = std::llround((t + late) * 1000);
      char text[40];
      std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                    ms % 1000);
      line = line.substr(0, a + 1) + text + line.substr(b);
    }
    out += line + "\n";
  }
  const std::string path = log.substr(0, log.size() - 4) + "late.csv";
  WriteFile(path, out);
  return path;
}

void ExpectStations(const json& r, const std::vector<double>& clocks) {
  ASSERT_EQ(r.at("stations").size(), clocks.size());
  for (std::size_t i = 0; i < clocks.size(); ++i) {
    const json& s = r["stations"][i];
    EXPECT_EQ(s.at("photos").get<int>(), Photos);
    // One draw: within 3 sigma (a station's photographs share their Sun
    // radius's error, which its sigma takes as independent).
    EXPECT_NEAR(s.at("clock_offset").get<double>(), clocks[i], 3 * s.at("clock_offset_sigma").get<double>()) << s;
    EXPECT_NEAR(s.at("clock_offset").get<double>(), clocks[i], 1.2) << s;
  }
  EXPECT_TRUE(r["stations"][0].at("mirrored").get<bool>());
  EXPECT_FALSE(r["stations"][1].at("mirrored").get<bool>());
  EXPECT_EQ(r.at("outliers").get<int>(), 0);
}

class Campaign : public testing::TestWithParam<double> {};

TEST_P(Campaign, RecoversTheParallaxScaleAndTheClocks) {
  const double k = GetParam();
  const std::string name = "k" + std::to_string(k);
  std::filesystem::remove_all(std::string(VENUSFIT_BINARY_DIR) + "/tests/parallax/" + name);
  const std::string north = Draw(Anchorage, Anchorage.Clock, k, 0, name);
  const std::string south = Draw(Sydney, Sydney.Clock, k, 1, name);
  const std::string dir = std::string(VENUSFIT_BINARY_DIR) + "/tests/parallax/" + name;
  const json r = Parallax({{Anchorage, north}, {Sydney, south}}, dir + "/parallax.png");
  ExpectStations(r, {Anchorage.Clock, Sydney.Clock});
  const double got = r.at("parallax_scale").get<double>(), sigma = r.at("parallax_scale_sigma").get<double>();
  EXPECT_NEAR(got, k, 2 * sigma);
  EXPECT_NEAR(got, k, 0.004);
  EXPECT_LT(sigma, 0.004);
  // The au and the solar parallax follow K: a larger parallax, a nearer Sun.
  EXPECT_NEAR(r.at("au_km").get<double>(), 149597870.7 / got, 1.0);
  EXPECT_NEAR(r.at("au_km_sigma").get<double>(), 149597870.7 * sigma / (got * got), 1.0);
  EXPECT_NEAR(r.at("solar_parallax").get<double>(), 8.794143 * got, 1e-9);
  EXPECT_LT(r.at("residual_rms").get<double>(), 0.1);

  if (k != 1.0) return;
  // Anchorage's clock 30 s further off and not told: its track moves along
  // itself, the scale stays.
  const json l = Parallax({{Anchorage, Late(north, 30)}, {Sydney, south}}, dir + "/late.svg");
  ExpectStations(l, {Anchorage.Clock + 30, Sydney.Clock});
  EXPECT_NEAR(l.at("parallax_scale").get<double>(), got, 0.1 * sigma);

  // The double exposures measure the Sun's radius by its drift: the drawn
  // Sun has the conventional one, known then to the interval's timing.
  std::vector<reduce::ParallaxStation> stations;
  for (const auto& [s, log] : {std::pair{Anchorage, north}, std::pair{Sydney, south}}) {
    reduce::ParallaxStation st;
    st.Site = s.Place;
    st.Greatest = sky::FindContacts(sky::Planet::Venus, sky::ParseDate("2012-06-06"), st.Site).greatest->utc;
    const reduce::SkyEphemeris eph(sky::Planet::Venus, st.Site, st.Greatest);
    std::vector<std::string> skipped;
    st.Observations = reduce::ReadLog(
        ReadFile(log), log, [&](double c) { return eph.SunDeclination(sky::InstantNear(st.Greatest, c)); }, skipped);
    stations.push_back(st);
  }
  const reduce::ParallaxResult p = reduce::FitParallax(sky::Planet::Venus, stations);
  EXPECT_EQ(p.Radius.Count, 2 * Photos);
  EXPECT_NEAR(p.Radius.Ratio, 1, 3 * p.Radius.Sigma);
  EXPECT_NEAR(p.Radius.TimingSigma, reduce::IntervalTiming / 150, 1e-12);
  EXPECT_NEAR(p.Scale, got, 1e-9);
  EXPECT_NEAR(p.ScaleSigma, std::hypot(p.FitSigma, p.RadiusSigma), 1e-12);
  // Two stations: the offsets have no degree of freedom; the positions do.
  EXPECT_EQ(p.Dof, 0);
  EXPECT_EQ(p.PositionsDof, 2 * (4 * Photos - 2));
}

INSTANTIATE_TEST_SUITE_P(GivenScales, Campaign, testing::Values(1.0, 1.02));

// The variance a scatter allows at one sigma above it: chi-square over its
// 16th percentile (exact values), measurements' sigmas kept without degrees
// of freedom.
TEST(ScatterVariance, TakesTheScatterAtOneSigmaAboveIt) {
  const struct {
    int Dof;
    double Factor;  // dof over the 16th percentile of chi-square
  } cases[] = {{4, 2.8241}, {22, 1.4222}, {46, 1.2610}, {200, 1.1109}};
  for (const auto& c : cases) EXPECT_NEAR(reduce::ScatterVariance(c.Dof, c.Dof), c.Factor, 0.01 * c.Factor) << c.Dof;
  EXPECT_NEAR(reduce::ScatterVariance(0.5, 22), 0.5 * 1.4222 / 22, 0.001);
  EXPECT_EQ(reduce::ScatterVariance(3, 0), 1.0);
}

TEST(ParallaxCommand, RefusesWhatCannotBeReduced) {
  const std::string dir = std::string(VENUSFIT_BINARY_DIR) + "/tests/parallax/refused";
  std::filesystem::create_directories(dir);
  const std::string log = dir + "/empty.csv";
  WriteFile(log, "");
  const std::vector<std::string> base = {"parallax", "--planet", "venus", "--date", "2012-06-06"};
  const struct {
    std::vector<std::string> Args;
    int Status;
    const char* Says;
  } cases[] = {
      {{"--station", "61.2,-149.9:" + log}, 2, "two stations or more"},
      {{"--station", "61.2,-149.9", "--station", "-33.9,151.2:" + log}, 2, "is not LAT,LON"},
      {{"--station", "95,10:" + log, "--station", "-33.9,151.2:" + log}, 2, "is not LAT,LON"},
      {{"--station", "61.2,-149.9:" + dir + "/none.csv", "--station", "-33.9,151.2:" + log}, 1, "cannot open"},
      {{"--station", "61.2,-149.9:" + log, "--station", "-33.9,151.2:" + log}, 1, "no measurements"},
      {{"--station", "61.2,-149.9:" + log, "--station", "-33.9,151.2:" + log, "--interval-sigma", "0"}, 2, "above 0"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const RunResult r = RunProgram(VENUSFIT_EXECUTABLE, args);
    EXPECT_EQ(r.Status, c.Status) << c.Args.back();
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    EXPECT_TRUE(r.Out.empty()) << r.Out;
  }
}

}  // namespace
