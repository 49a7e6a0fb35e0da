// venusfit reduce as a user runs it: its options, its errors, its text,
// JSON and plot, on a log of positions made from the ephemeris.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli/cli_fixture.h"
#include "measure/fitcsv.h"
#include "reduce/sky_ephemeris.h"
#include "sky/sky.h"

namespace {

// The options shared by most runs. Planet, date and coordinates must match those in ExactLog, or
// the reduction would not find the contacts and clock offset expected below.
const std::vector<std::string> Station = {"reduce", "--planet", "venus", "--date", "2012-06-06", "--site", "30,160,0"};

// Both tests write here under different file names. The folder may already exist from an earlier
// run, which create_directories accepts.
std::string Folder() {
  const std::string dir = std::string(VENUSFIT_BINARY_DIR) + "/tests/reduce/command";
  std::filesystem::create_directories(dir);
  return dir;
}

// A Fit.csv of four upright double exposures as the camera model gives them,
// the camera clock 2.5 s slow.
std::string ExactLog() {
  sky::Site site;
  site.latitude = 30;
  site.longitude = 160;
  const sky::Transit t = sky::FindContacts(sky::Planet::Venus, sky::ParseDate("2012-06-06"), site);
  const reduce::SkyEphemeris eph(sky::Planet::Venus, site, t.greatest->utc);
  std::string csv = measure::FitCsvHeader();
  for (int i = 0; i < 4; ++i) {
    // The first exposures start 10 minutes after II and follow hourly, so the last is 3 h 10 min
    // after II. The log thus runs past midnight UTC, from about 22:39 to 01:39.
    const double utc = t.II->utc + 600 + i * 3600.0;
    for (int image = 1; image <= 2; ++image) {
      // The position is computed for the true time ti; only the clock text below is shifted.
      const double ti = utc + (image == 2 ? 150 : 0);
      const auto rt = eph.Position(ti, true, 150, image, false);
      // Taking off 2.5 s makes the camera clock slow, which the reduction reports as -2.50, camera
      // minus UTC. From text such as 2012-06-05T22:38:53.62Z the eleven characters from index 11
      // are 22:38:53.62: the date is dropped, so the reduction has to get the day from its --date
      // option.
      const std::string clock = sky::FormatUtc(ti - 2.5).substr(11, 11);
      csv += "/p/" + std::to_string(i) + ".jpg," + clock + "," + std::to_string(image) + ",fit," +
             measure::CsvNumber(rt[0]) + ",2e-5," + measure::CsvNumber(rt[1]) + ",1e-3,0,0,15.7,1e-4,0,0,1300,,,,,,,,,\n";
    }
  }
  return csv;
}

// args is taken by value, so the shared Station stays as it is from one call to the next.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(ReduceCommand, TextJsonAndPlotOfALog) {
  const std::string dir = Folder();
  WriteFile(dir + "/exact.csv", ExactLog());
  const RunResult text = RunProgram(VENUSFIT_EXECUTABLE, With(Station, {dir + "/exact.csv"}));
  ASSERT_EQ(text.Status, 0) << text.Err;
  // The text searched for ends within the sigma, so a sigma that prints as 0.0 and further digits
  // passes, while 0.1 or more fails.
  EXPECT_NE(text.Out.find("Clock offset (camera - UTC): -2.50 ± 0.0"), std::string::npos) << text.Out;
  // This run gives neither --upright nor --mirrored, so the orientation has to come from the
  // positions; the JSON run below states it instead.
  EXPECT_NE(text.Out.find("Picture: upright (from the data"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("  II        2012-06-05T22:28:56.12Z ±"), std::string::npos) << text.Out;

  const RunResult j = RunProgram(VENUSFIT_EXECUTABLE,
                                 With(Station, {"--json", "--upright", "--plot", dir + "/exact.svg", dir + "/exact.csv"}));
  ASSERT_EQ(j.Status, 0) << j.Err;
  // Keeps the keys in printed order, which the two comparisons below check along with the names.
  const nlohmann::ordered_json r = nlohmann::ordered_json::parse(j.Out);
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"photos", "clock_offset", "clock_offset_sigma", "mirrored",
                                            "minimum_separation", "minimum_separation_sigma", "contacts",
                                            "contacts_sigma"}));
  keys.clear();
  for (const auto& [k, v] : r["photos"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"photo", "ut", "image", "rho", "theta", "rho_c", "theta_c", "along",
                                            "across", "along_sigma", "across_sigma", "outlier"}));
  // Four double exposures give eight entries, one for each image rather than one for each file.
  EXPECT_EQ(r["photos"].size(), 8u);
  // Rounding the clock to hundredths in the log moves a time by at most about 0.005 s, which is
  // within this tolerance.
  EXPECT_NEAR(r["clock_offset"].get<double>(), -2.5, 0.01);
  EXPECT_FALSE(r["mirrored"].get<bool>());
  EXPECT_EQ(r["contacts"]["II"], "2012-06-05T22:28:56.12Z");
  // The photographs end some 3 hours before III: only the contacts within
  // an hour of them are given.
  for (const char* k : {"I", "II", "greatest"}) EXPECT_TRUE(r["contacts_sigma"].contains(k)) << k;
  for (const char* k : {"III", "IV"}) EXPECT_FALSE(r["contacts"].contains(k)) << k;
  const std::string svg = ReadFile(dir + "/exact.svg");
  // Matches only at position 0: the file must start with the XML declaration, and the closing tag
  // below shows that the drawing was written to its end.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(ReduceCommand, UsageAndInputErrors) {
  const std::string dir = Folder();
  // This file exists but holds nothing, so its error must differ from that of missing.csv, which
  // cannot be opened.
  WriteFile(dir + "/empty.csv", std::string());
  // Status 2 is for a command line that cannot be used, status 1 for a failure while working on
  // valid options. No test creates x.csv, yet its rows expect the option's own error, so options
  // must be checked before the log is opened. An unknown planet is likewise reported ahead of the
  // missing date and site.
  const struct {
    std::vector<std::string> Args;
    int Status;
    std::string Message;
  } cases[] = {
      {{"reduce", "--date", "2012-06-06", "--site", "30,160", "x.csv"}, 2, "--planet is needed"},
      {{"reduce", "--planet", "pluto"}, 2, "unknown planet \"pluto\""},
      {With(Station, {}), 2, "no measurements to reduce"},
      {{"reduce", "--planet", "venus", "--date", "2012-06-06", "--site", "30", "x.csv"}, 2, "is not LAT,LON"},
      {With(Station, {"--mirrored", "--upright", "x.csv"}), 2, "exclude each other"},
      {With(Station, {"--plot", "a.gif", "x.csv"}), 2, "must end in .png, .svg or .pdf"},
      {With(Station, {"--frobnicate", "x.csv"}), 2, "unknown option --frobnicate"},
      {With(Station, {dir + "/missing.csv"}), 1, "cannot open " + dir + "/missing.csv"},
      {With(Station, {dir + "/empty.csv"}), 1, "no measurements in it"},
      {{"reduce", "--planet", "venus", "--date", "2013-06-06", "--site", "30,160", dir + "/empty.csv"}, 1, ""},
  };
  for (const auto& c : cases) {
    const RunResult r = RunProgram(VENUSFIT_EXECUTABLE, c.Args);
    EXPECT_EQ(r.Status, c.Status) << c.Message << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    // Errors go to the error stream alone, so a script reading standard output gets nothing it
    // could take for a result.
    EXPECT_TRUE(r.Out.empty()) << r.Out;
  }
  // Help that was asked for is a success and goes to standard output, unlike the errors above.
  const RunResult help = RunProgram(VENUSFIT_EXECUTABLE, {"reduce", "--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("usage: venusfit reduce", 0), 0u);
}

}  // namespace
