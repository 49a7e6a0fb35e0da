// Reading a station's measurements from the files venusfit writes.
#include <gtest/gtest.h>

#include <cmath>

#include "reduce/log.h"

namespace {

// There are 24 columns. The rows below fill the first 15 at most and end in nine commas, which
// leave the planet's columns and the Sun's sigmas empty. The closing newline lets rows be appended
// directly.
const std::string Header =
    "photo,ut,image,method,rho,rho_sigma,theta,theta_sigma,x,y,angular_radius,angular_radius_sigma,"
    "sun_x,sun_y,sun_r,sun_x_sigma,sun_y_sigma,sun_r_sigma,planet_x,planet_y,planet_r,planet_x_sigma,planet_y_sigma,"
    "planet_r_sigma\n";

// The CSV rows with an angular radius bring it along themselves, and it is expected back
// unchanged, so the declination may be constant.
double NoDeclination(double) { return 0; }

TEST(ReduceLog, CsvDoubleExposureSingleAndHandLines) {
  // The second image's time text is rounded to whole seconds where the
  // first has a fraction: the interval is whole seconds, and the second
  // image's time follows from the first.
  const std::string text = Header +
                           "\"/p/a,b.jpg\",23:00:07.300,1,fit,0.8,1e-5,-120.5,2e-4,0,0,15.76,1e-4,1,2,1300,,,,,,,,,\n"
                           "\"/p/a,b.jpg\",23:02:37,2,fit,0.79,2e-5,-120.2,3e-4,0,0,15.76,1e-4,1,2,1301,,,,,,,,,\n" +
                           Header +  // a second run appended with its header
                           "/p/c.jpg,1:00:00,1,hand,0.6,,40.0,,0,0,,,1,2,500,,,,,,,,,\r\n";
  std::vector<std::string> skipped;
  const auto obs = reduce::ReadLog(text, "log.csv", NoDeclination, skipped);
  // Five lines give three observations: neither header counts as a measurement, and the \r\n
  // ending of the last row is accepted.
  ASSERT_EQ(obs.size(), 3u);
  // The quoted name holds a comma, so the quotes must be honoured when the line is split.
  EXPECT_EQ(obs[0].Photo, "/p/a,b.jpg");
  EXPECT_TRUE(obs[0].Double);
  // 23:02:37 less 23:00:07.3 is 149.7 s, which rounds to 150. Added to the first time this gives
  // 157.3 s past 23:00, not the 157 that the second line states.
  EXPECT_EQ(obs[0].Interval, 150);
  EXPECT_DOUBLE_EQ(obs[0].ClockTime, 23 * 3600 + 7.3);
  EXPECT_EQ(obs[1].Image, 2);
  EXPECT_DOUBLE_EQ(obs[1].ClockTime, 23 * 3600 + 157.3);
  EXPECT_DOUBLE_EQ(obs[1].RhoSigma, 2e-5);
  EXPECT_DOUBLE_EQ(obs[0].AngularRadius, 15.76);  // the drift's measure of the Sun
  EXPECT_DOUBLE_EQ(obs[0].AngularRadiusSigma, 1e-4);
  // An image 1 without an image 2 is a single exposure; a lone image 2 is an error, as the test of
  // bad logs shows.
  EXPECT_FALSE(obs[2].Double);
  EXPECT_EQ(obs[2].AngularRadius, 0);
  EXPECT_EQ(obs[2].RhoSigma, 0);  // a hand circle: no sigma
  EXPECT_EQ(obs[2].ThetaSigma, 0);
  EXPECT_EQ(obs[2].SunRadiusPx, 500);
  EXPECT_TRUE(skipped.empty());
}

TEST(ReduceLog, JsonLinesTakeTheIntervalFromTheDriftAndSkipFailures) {
  // Sun shift 2000 px, mean radius 1000 px at declination 22.7 degrees:
  // angular radius cos(dec) 15 dt / 60 / shift R with dt = 150 s.
  const double dec = 22.7 * M_PI / 180;
  // The sky turns 15 arcsec per second of time, so 150 s are 37.5 arcmin, or about 34.6 at this
  // declination. Spread over 2000 px and multiplied by 1000 px, that gives a radius of about 17.3
  // arcmin.
  const double radius = std::cos(dec) * 15 * 150 / 60.0 / 2000 * 1000;
  const std::string text =
      "{\"photo\":\"/p/bad.jpg\",\"error\":\"no Sun disc in the picture\"}\n"
      "{\"photo\":\"/p/d.jpg\",\"ut\":\"02:00:00\",\"kind\":\"double\",\"suns\":[{\"x\":0,\"y\":0,\"r\":999},"
      "{\"x\":2000,\"y\":0,\"r\":1001}],\"planets\":[{},{}],\"positions\":[{\"rho\":0.5,\"rho_sigma\":1e-5,"
      "\"theta\":10,\"theta_sigma\":1e-3},{\"rho\":0.51,\"rho_sigma\":null,\"theta\":11,\"theta_sigma\":null}],"
      "\"angular_radius\":" +
      std::to_string(radius) + ",\"angular_radius_sigma\":2e-4,\"error\":null}\n";
  std::vector<std::string> skipped;
  // The declination is slightly off the one used above, which shifts the computed interval to
  // about 150.006 s; the exact 150 expected below therefore needs rounding to whole seconds.
  const auto obs = reduce::ReadLog(text, "log.jsonl", [&](double) { return dec + 1e-4; }, skipped);
  ASSERT_EQ(obs.size(), 2u);
  EXPECT_EQ(obs[0].Interval, 150);
  EXPECT_DOUBLE_EQ(obs[1].ClockTime, 2 * 3600 + 150);
  EXPECT_EQ(obs[1].Ut, "02:02:30");
  // A null sigma reads as 0, like an empty field in the CSV.
  EXPECT_EQ(obs[1].RhoSigma, 0);
  // The logged radius is kept: computing it again with the shifted declination would change it by
  // about 7e-4. The tolerance covers the six decimals of std::to_string.
  EXPECT_NEAR(obs[1].AngularRadius, radius, 1e-6);
  EXPECT_EQ(obs[1].AngularRadiusSigma, 2e-4);
  // A line with an error text yields no observation, only this note, and reading goes on with the
  // next line.
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0], "/p/bad.jpg: no Sun disc in the picture");
}

TEST(ReduceLog, BadLogsAreNamedWithTheirLine) {
  const struct {
    std::string Text, Message;
  } cases[] = {
      {"", "log: no measurements in it"},
      {"photo,ut,image,rho\n", "log: no column \"theta\" in the header"},
      {Header + "/p/a.jpg,25:61:00,1,fit,0.5,,10,,0,0,,,0,0,0,,,,,,,,,\n", "log:2: \"25:61:00\" is no time of day"},
      {Header + "/p/a.jpg,1:00:00,3,fit,0.5,,10,,0,0,,,0,0,0,,,,,,,,,\n", "log:2: the image number must be 1 or 2"},
      {Header + "/p/a.jpg,1:00:00,1,fit,x,,10,,0,0,,,0,0,0,,,,,,,,,\n", "log:2: rho and theta must be numbers"},
      {Header + "/p/a.jpg,1:00:00,2,fit,0.5,,10,,0,0,15.7,,0,0,0,,,,,,,,,\n",
       "log: the double exposure /p/a.jpg lacks the line of its other image"},
      {"{\"photo\":\"a\",\"ut\":\"1:00:00\"}\n", "log:1: not a measurement line"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> skipped;
    try {
      reduce::ReadLog(c.Text, "log", NoDeclination, skipped);
      // Reached only if ReadLog accepts the bad text; without it such a case would pass unnoticed.
      ADD_FAILURE() << "no error for " << c.Text;
    } catch (const reduce::LogError& e) {
      // Only the beginning is compared, so a message may go on with more detail.
      EXPECT_EQ(std::string(e.what()).substr(0, c.Message.size()), c.Message);
    }
  }
}

TEST(ReduceLog, ClockTimes) {
  const struct {
    const char* Text;
    bool Ok;
    double Seconds;
  } cases[] = {{"8:00:00", true, 28800}, {"23:59:59.5", true, 86399.5}, {"-00:01:30", true, -90},
               {"8:00", false, 0},     {"8:60:00", false, 0},         {"8:00:0x", false, 0}};
  // The sign covers the whole time: in -00:01:30 the hour is zero and cannot carry it, yet the
  // result is -90. The seconds are compared only where parsing succeeds.
  for (const auto& c : cases) {
    double s = 0;
    EXPECT_EQ(reduce::ParseClockTime(c.Text, s), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(s, c.Seconds) << c.Text;
    }
  }
}

}  // namespace
