/*
 * Checks the predict command twice over: called in process with string streams for its two
 * outputs, and run as the built executable through a shell pipe. Expected values come partly from
 * fixed numbers and partly from calling the sky library directly with the same planet, date and
 * site, so those tests compare the command's output with the library beneath it. The exit status
 * separates the outcomes: 0 for a prediction, 1 for a day without a transit, 2 for options that
 * cannot be used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "cli/predict_command.h"
#include "sky/sky.h"

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

// Keeps the two streams apart, so that a test can require one to be empty while it reads the
// other.
Outcome Predict(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = cli::PredictCommand(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(Predict, JsonHoldsTheContactsAndPositionsUnderTheirKeys) {
  const Outcome r = Predict({"--planet", "venus", "--date", "2012-06-06", "--planet-radius", "8.344", "--at", "22:30:00",
                         "01:29:37", "--at", "04:00", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // ordered_json keeps the keys as they stand in the text, so the key comparisons below also fix
  // their order; plain json would sort them.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"planet", "date", "site", "contacts", "minimum_separation",
                                            "sun_semidiameter", "planet_semidiameter", "positions"}));
  EXPECT_EQ(j["planet"], "venus");
  EXPECT_EQ(j["date"], "2012-06-06");
  EXPECT_TRUE(j["site"].is_null());

  sky::Conventions imcce;
  // Must equal the --planet-radius given above: the contact times depend on it and are compared as
  // text, to the last printed digit.
  imcce.planet_radius = 8.344;
  // No site here, as the command got no --site.
  const sky::Transit t = sky::FindContacts(sky::Planet::Venus, sky::ParseDate("2012-06-06"), std::nullopt, imcce);
  EXPECT_EQ(j["contacts"]["I"], sky::FormatUtc(t.I->utc));
  EXPECT_EQ(j["contacts"]["II"], sky::FormatUtc(t.II->utc));
  EXPECT_EQ(j["contacts"]["greatest"], sky::FormatUtc(t.greatest->utc));
  EXPECT_EQ(j["contacts"]["III"], sky::FormatUtc(t.III->utc));
  EXPECT_EQ(j["contacts"]["IV"], sky::FormatUtc(t.IV->utc));
  EXPECT_NEAR(j["minimum_separation"].get<double>(), 554.4, 0.05);
  EXPECT_NEAR(j["sun_semidiameter"].get<double>(), 945.7, 0.05);
  // The semidiameter is proportional to the radius given as an option: 8.344 / 0.2887 is about
  // 28.90.
  EXPECT_NEAR(j["planet_semidiameter"].get<double>(), 8.344 / 0.2887, 0.05);

  const auto& p = j["positions"];
  // One --at may take several times and may be repeated, and the results keep the order given.
  // 22:30 falls on 5 June because that is 3 hours before greatest transit at about 01:30, while
  // 22:30 on the 6th would be 21 hours after it.
  ASSERT_EQ(p.size(), 3u);
  // A time of day is taken within 12 hours of greatest transit.
  EXPECT_EQ(p[0]["ut"], "2012-06-05T22:30:00.00Z");
  EXPECT_EQ(p[1]["ut"], "2012-06-06T01:29:37.00Z");
  EXPECT_EQ(p[2]["ut"], "2012-06-06T04:00:00.00Z");
  for (const auto& e : p) {
    std::vector<std::string> k;
    for (const auto& item : e.items()) k.push_back(item.key());
    EXPECT_EQ(k, (std::vector<std::string>{"ut", "separation", "position_angle", "rho", "theta", "x", "y",
                                           "sun_altitude"}));
    // Geocentric: x' west, y' north.
    const double pa = e["position_angle"].get<double>() * 3.14159265358979 / 180;
    const double rho = e["rho"].get<double>();
    // The position angle runs from north through east, and x' points west, hence the minus: at 90
    // degrees x is -rho and y is 0.
    EXPECT_NEAR(e["x"].get<double>(), -rho * std::sin(pa), 1e-6);
    EXPECT_NEAR(e["y"].get<double>(), rho * std::cos(pa), 1e-6);
    // rho is the separation in Sun radii: 554.4 / 945.7 is about 0.5862.
    EXPECT_NEAR(rho, e["separation"].get<double>() / 945.7, 1e-4);
    // Without a site there is no horizon to measure an altitude from.
    EXPECT_TRUE(e["sun_altitude"].is_null());
  }
  // The second time is that of greatest transit, so its separation must equal minimum_separation.
  EXPECT_NEAR(p[1]["separation"].get<double>(), 554.4, 0.05);
}

TEST(Predict, ASiteGivesTopocentricContactsAndTheCamerasFrame) {
  const Outcome r = Predict({"--planet", "venus", "--date", "2012-06-06", "--site", "35.68,139.69,40", "--at", "23:00",
                         "12:00", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["site"], nlohmann::json({{"latitude", 35.68}, {"longitude", 139.69}, {"height", 40.0}}));
  const sky::Site tokyo{35.68, 139.69, 40.0, {}, {}};
  // Default conventions, since this run is given no radius option.
  const sky::Transit t = sky::FindContacts(sky::Planet::Venus, sky::ParseDate("2012-06-06"), tokyo);
  EXPECT_EQ(j["contacts"]["I"], sky::FormatUtc(t.I->utc));
  const auto& day = j["positions"][0];
  const sky::FramePosition f = sky::PredictFrame(sky::Planet::Venus, tokyo, sky::ParseUtc("2012-06-05T23:00:00Z"));
  EXPECT_NEAR(day["theta"].get<double>(), f.theta, 1e-4);
  EXPECT_NEAR(day["sun_altitude"].get<double>(), 40.9, 0.1);
  // At midnight in Tokyo there is no picture to take: no frame, but the sky.
  const auto& night = j["positions"][1];
  EXPECT_TRUE(night["rho"].is_null());
  EXPECT_LT(night["sun_altitude"].get<double>(), 0.0);
  EXPECT_GT(night["separation"].get<double>(), 0.0);

  const Outcome text = Predict({"--planet", "venus", "--date", "2012-06-06", "--site", "35.68,139.69,40"});
  ASSERT_EQ(text.status, 0);
  // Matching from the contact's name to its last angle also fixes the column spacing and the
  // number of decimals.
  EXPECT_NE(text.out.find("I         " + sky::FormatUtc(t.I->utc) + "   41.63°   30.99°"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("leap-second table"), std::string::npos);
}

TEST(Predict, BadOptionsExitWithTheUsage) {
  // Numbers must be plain decimals with nothing after them: strtod alone would read 0x8 as 8 and
  // stop at 100 in 100m, but both are refused. The day is checked against its month, so 30
  // February fails even in a leap year.
  const std::vector<std::vector<std::string>> cases = {
      {"--date", "2012-06-06"},
      {"--planet", "venus"},
      {"--planet", "mars", "--date", "2012-06-06"},
      {"--planet", "venus", "--date", "2012-02-30"},
      {"--planet", "venus", "--date", "2012-06-06", "--site", "95,10"},
      {"--planet", "venus", "--date", "2012-06-06", "--site", "45"},
      {"--planet", "venus", "--date", "2012-06-06", "--site", "45,10,high"},
      {"--planet", "venus", "--date", "2012-06-06", "--at", "25:00"},
      {"--planet", "venus", "--date", "2012-06-06", "--at"},
      {"--planet", "venus", "--date", "2012-06-06", "--sun-radius", "-3"},
      {"--planet", "venus", "--date", "2012-06-06", "--planet-radius", "0x8"},
      {"--planet", "venus", "--date", "2012-06-06", "--site", "45,10,100m"},
      {"--planet", "venus", "--date", "2012-06-06", "--pressure", "900"},
      {"--planet", "venus", "--date", "2012-06-06", "--bogus"},
  };
  for (const auto& args : cases) {
    const Outcome r = Predict(args);
    // The last argument names the failing case; no row may be empty, or back() would have nothing
    // to return.
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    // rfind with position 0 can match only at the start, so the message must begin with the
    // program's name.
    EXPECT_EQ(r.err.rfind("venusfit predict: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: venusfit predict"), std::string::npos) << args.back();
  }
}

TEST(Predict, ADateWithoutATransitSaysSo) {
  const Outcome r = Predict({"--planet", "mercury", "--date", "2012-06-06"});
  // The options are valid, so this is not the usage status 2, and the exact match below shows that
  // no usage text follows the message.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "venusfit predict: no transit of Mercury on 2012-06-06\n");
}

TEST(Predict, TheExecutableOffersIt) {
  // The shell splits args into words and 2>&1 merges the error stream into the result, so a
  // failure can be shown with its message.
  const auto run = [](const std::string& args, int& status) {
    std::string output;
    FILE* pipe = popen((std::string(VENUSFIT_EXECUTABLE) + " " + args + " 2>&1").c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // pclose waits for the program and returns a wait status, not the exit code itself, so
    // WEXITSTATUS has to extract it.
    status = WEXITSTATUS(pclose(pipe));
    return output;
  };
  int status = -1;
  EXPECT_NE(run("--help", status).find("venusfit predict --planet venus|mercury --date YYYY-MM-DD"), std::string::npos);
  EXPECT_EQ(status, 0);
  const std::string json = run("predict --planet mercury --date 2016-05-09 --json", status);
  EXPECT_EQ(status, 0) << json;
  // The first 16 characters end at the minutes, so a change in the seconds within that minute does
  // not fail the test.
  EXPECT_EQ(nlohmann::json::parse(json)["contacts"]["greatest"].get<std::string>().substr(0, 16), "2016-05-09T14:57");
  run("predict --planet venus", status);
  EXPECT_EQ(status, 2);
}

}  // namespace
