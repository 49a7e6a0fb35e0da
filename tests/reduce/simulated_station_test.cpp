// A station simulated from end to end: transitgen draws the fixed camera's
// photographs from the ephemeris (noise, blur, JPEG, a clock 7.3 s fast, a
// mirrored picture), venusfit measure fits them, venusfit reduce must find
// the clock, the mirror, the track and the contacts that transitgen knows.
// The Sun is drawn at 400 px here to keep the run short; O-C in arcsec
// scales with the pixel, so the arcsec limits are those of a 1300 px Sun
// times 1300/400 (examples/station.sh runs the full size).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli/cli_fixture.h"
#include "sky/sky.h"

namespace {

using nlohmann::json;

constexpr double Radius = 400;
constexpr double Scale = 1300.0 / Radius;

struct Simulation {
  std::string Site;          // LAT,LON,H
  std::vector<double> Utc;   // true instants of the first exposures
  double Interval = 150;     // 0: single exposures
  double Rotation = 0;
  bool Mirrored = true;
  double Clock = 7.3;
};

struct Outcome {
  json Reduced;
  json Truth;  // of the first photograph
};

Outcome Simulate(const Simulation& s, const std::string& name) {
  const std::string dir = std::string(VENUSFIT_BINARY_DIR) + "/tests/reduce/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Outcome out;
  std::string log;
  for (std::size_t i = 0; i < s.Utc.size(); ++i) {
    const std::string photo = dir + "/p" + std::to_string(i) + ".jpg";
    std::vector<std::string> args = {"--planet", "venus", "--date", "2012-06-06", "--site", s.Site, "--ut",
                                     sky::FormatUtc(s.Utc[i]), "--clock-offset", std::to_string(s.Clock),
                                     "--radius", std::to_string(Radius), "--rotation", std::to_string(s.Rotation),
                                     "--seed", std::to_string(31 + i), "--out", photo};
    if (s.Interval > 0) args.insert(args.end(), {"--interval", std::to_string(s.Interval)});
    if (s.Mirrored) args.push_back("--mirrored");
    const RunResult gen = RunProgram(TRANSITGEN_EXECUTABLE, args);
    EXPECT_EQ(gen.Status, 0) << gen.Err;
    const json truth = json::parse(gen.Out);
    if (i == 0) out.Truth = truth;
    std::vector<std::string> measure = {"measure", "--jobs", "1"};
    for (const auto& a : truth.at("measure")) measure.push_back(a.get<std::string>());
    measure.push_back(photo);
    const RunResult m = RunProgram(VENUSFIT_EXECUTABLE, measure);
    EXPECT_EQ(m.Status, 0) << m.Err;
    log += m.Out;
  }
  WriteFile(dir + "/log.csv", log);
  const RunResult r = RunProgram(VENUSFIT_EXECUTABLE, {"reduce", "--planet", "venus", "--date", "2012-06-06", "--site",
                                                       s.Site, "--json", "--plot", dir + "/plot.png", dir + "/log.csv"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  out.Reduced = json::parse(r.Out);
  return out;
}

std::vector<double> Spread(double from, double to, int n) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(from + (to - from) * i / (n - 1));
  return t;
}

sky::Transit TransitAt(const std::string& site) {
  sky::Site s;
  std::sscanf(site.c_str(), "%lf,%lf,%lf", &s.latitude, &s.longitude, &s.height);
  return sky::FindContacts(sky::Planet::Venus, sky::ParseDate("2012-06-06"), s);
}

// The checks every station shares: O - C no larger than the sigmas say,
// no outlier, the clock and the mirror found.
void ExpectHonest(const json& r, double clock) {
  double sum2 = 0, sigma2 = 0;
  for (const auto& p : r.at("photos")) {
    EXPECT_FALSE(p.at("outlier").get<bool>()) << p;
    const double a = p.at("along").get<double>(), c = p.at("across").get<double>();
    const double sa = p.at("along_sigma").get<double>(), sc = p.at("across_sigma").get<double>();
    sum2 += a * a + c * c;
    sigma2 += sa * sa + sc * sc;
  }
  const double n = 2.0 * r.at("photos").size();
  EXPECT_LE(std::sqrt(sum2 / n), std::sqrt(sigma2 / n));
  EXPECT_LE(std::sqrt(sum2 / n), 0.03 * Scale);
  const double s = r.at("clock_offset").get<double>(), ss = r.at("clock_offset_sigma").get<double>();
  EXPECT_NEAR(s, clock, 0.3);
  // One draw each: within 3 sigma. The photographs of one station share
  // their Sun radius's error (the same blur and JPEG), which the track's
  // sigmas take as independent from photograph to photograph.
  EXPECT_NEAR(s, clock, 3 * ss);
  EXPECT_TRUE(r.at("mirrored").get<bool>());
}

void ExpectTruthContacts(const json& r, const json& truth) {
  const double sep = r.at("minimum_separation").get<double>(), truthSep = truth.at("minimum_separation").get<double>();
  EXPECT_NEAR(sep, truthSep, 0.02 * Scale);
  // One draw each, as the clock: within 3 sigma.
  EXPECT_NEAR(sep, truthSep, 3 * r.at("minimum_separation_sigma").get<double>());
  for (const char* k : {"I", "II", "greatest", "III", "IV"}) {
    ASSERT_TRUE(r.at("contacts").contains(k)) << k;
    const double got = sky::ParseUtc(r["contacts"][k].get<std::string>());
    const double want = sky::ParseUtc(truth.at("contacts").at(k).get<std::string>());
    EXPECT_NEAR(got, want, 2.0) << k;
    // Printed to hundredths of a second.
    EXPECT_NEAR(got, want, 3 * r.at("contacts_sigma").at(k).get<double>() + 0.01) << k;
  }
}

const std::string Pacific = "30,160,0";

TEST(SimulatedStation, DoubleExposuresGiveClockMirrorTrackAndContacts) {
  const sky::Transit t = TransitAt(Pacific);
  const Simulation s{Pacific, Spread(t.II->utc + 300, t.III->utc - 600, 15)};
  const Outcome o = Simulate(s, "double");
  ExpectHonest(o.Reduced, 7.3);
  ExpectTruthContacts(o.Reduced, o.Truth.at("transit"));
}

TEST(SimulatedStation, SingleExposuresAtAKnownRotation) {
  const sky::Transit t = TransitAt(Pacific);
  Simulation s{Pacific, Spread(t.II->utc + 300, t.III->utc - 600, 15)};
  s.Interval = 0;
  s.Rotation = 30;
  const Outcome o = Simulate(s, "single");
  ExpectHonest(o.Reduced, 7.3);
  ExpectTruthContacts(o.Reduced, o.Truth.at("transit"));
}

TEST(SimulatedStation, LowSunKeepsOMinusCWithinTwoSigma) {
  // Honolulu sees the 2012 egress with the Sun going down: photographs
  // where it stands about 12 degrees high.
  const std::string site = "21.3,-157.8,0";
  sky::Site hawaii;
  hawaii.latitude = 21.3;
  hawaii.longitude = -157.8;
  const sky::Transit t = TransitAt(site);
  double lo = t.greatest->utc, hi = t.IV->utc;  // altitude falls through 12 degrees
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (sky::Observe(sky::Planet::Venus, hawaii, mid).sun_altitude > 12 ? lo : hi) = mid;
  }
  const Simulation s{site, Spread(lo - 1200, lo + 600, 6)};
  const Outcome o = Simulate(s, "low");
  ExpectHonest(o.Reduced, 7.3);
  EXPECT_GT(sky::Observe(sky::Planet::Venus, hawaii, s.Utc.front()).sun_altitude, 12.0);
  EXPECT_LT(sky::Observe(sky::Planet::Venus, hawaii, s.Utc.back()).sun_altitude, 12.0);
  for (const auto& p : o.Reduced.at("photos")) {
    EXPECT_LE(std::abs(p.at("along").get<double>()), 2 * p.at("along_sigma").get<double>()) << p;
    EXPECT_LE(std::abs(p.at("across").get<double>()), 2 * p.at("across_sigma").get<double>()) << p;
  }
}

}  // namespace
