/*
 * Pins UTC text to seconds counted from 1970, then checks the offset from UTC to TT and the dating
 * of a bare time of day. The tests share no state, but the later ones build their instants with
 * ParseUtc, so an error there shows up in several of them at once.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sky/sky.h"

namespace {

TEST(SkyTime, UtcTextReadsAndWrites) {
  struct Case {
    const char* text;
    double utc;
    const char* written;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0.0, "1970-01-01T00:00:00.00Z"},
      {"2012-06-06T01:29:37.25Z", 1338946177.25, "2012-06-06T01:29:37.25Z"},
      {"2012-06-06T01:29:37", 1338946177.0, "2012-06-06T01:29:37.00Z"},
      // Rounding to hundredths carries into the next day.
      {"2016-12-31T23:59:59.996Z", 1483228799.996, "2017-01-01T00:00:00.00Z"},
      {"2000-02-29T12:00:00.5Z", 951825600.5, "2000-02-29T12:00:00.50Z"},
      {"1874-12-09T04:07:00Z", -2999879580.0, "1874-12-09T04:07:00.00Z"},
  };
  for (const Case& c : cases) {
    // The reading direction is compared as a number and the writing direction starts from the
    // literal, so an error in one cannot cancel an error in the other.
    EXPECT_DOUBLE_EQ(sky::ParseUtc(c.text), c.utc) << c.text;
    EXPECT_EQ(sky::FormatUtc(c.utc), c.written) << c.text;
  }
}

TEST(SkyTime, BadTextIsRefusedWithTheText) {
  const char* bad[] = {"",
                       "2012-06-06",
                       "2012-06-06T25:00:00Z",
                       "2012-06-06T01:60:00Z",
                       "2012-06-06T01:00:60Z",
                       "2013-02-29T00:00:00Z",
                       "2012-6-6T01:00:00Z",
                       "2012-06-06T01:00:00.Z",
                       "2012-06-06T01:00:00Zx",
                       "2012-06-06 01:00:00"};
  for (const char* text : bad) {
    try {
      sky::ParseUtc(text);
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const std::invalid_argument& e) {
      // The quotes are part of the search, so the message must repeat the rejected text whole and
      // not just a piece of it.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + text + "\""), std::string::npos) << e.what();
    }
  }
  for (const char* text : {"2013-02-29", "2012-13-01", "2012-06-06T00:00:00Z", "12-06-06", "2012-06-00"})
    EXPECT_THROW(sky::ParseDate(text), std::invalid_argument) << text;
  EXPECT_DOUBLE_EQ(sky::ParseDate("2012-06-06"), 1338940800.0);
}

TEST(SkyTime, TtMinusUtcFollowsTheLeapSecondsThenTheForecast) {
  // Either side of the leap seconds of 2012-06-30 and 2016-12-31.
  EXPECT_DOUBLE_EQ(sky::TtMinusUtc(sky::ParseUtc("2012-06-30T23:59:59Z")), 66.184);
  // TT - UTC is 32.184 s plus the leap-second count: 34 gives 66.184 and 35 gives 67.184, and the
  // step must fall exactly at midnight.
  EXPECT_DOUBLE_EQ(sky::TtMinusUtc(sky::ParseUtc("2012-07-01T00:00:00Z")), 67.184);
  EXPECT_DOUBLE_EQ(sky::TtMinusUtc(sky::ParseUtc("2017-01-01T00:00:00Z")), 69.184);
  EXPECT_FALSE(sky::UsesDeltaTForecast(sky::ParseUtc("2016-05-09T12:00:00Z")));

  // 2117: no leap-second table reaches it; Delta T is forecast.
  const double future = sky::ParseUtc("2117-12-11T02:48:00Z");
  EXPECT_TRUE(sky::UsesDeltaTForecast(future));
  EXPECT_GT(sky::TtMinusUtc(future), 69.0);
  EXPECT_LT(sky::TtMinusUtc(future), 400.0);
  EXPECT_NE(sky::TimeScaleNote(future).find("swe_deltat"), std::string::npos);

  sky::Conventions given;
  // A given Delta T replaces even the forecast.
  given.delta_t = 66.6;
  EXPECT_DOUBLE_EQ(sky::TtMinusUtc(future, given), 66.6);
}

TEST(SkyTime, TimeOfDayIsTakenNearestGreatestTransit) {
  const double greatest = sky::ParseUtc("2012-06-06T01:29:37Z");
  EXPECT_EQ(sky::FormatUtc(sky::InstantNear(greatest, 22 * 3600.0 + 30 * 60)), "2012-06-05T22:30:00.00Z");
  EXPECT_EQ(sky::FormatUtc(sky::InstantNear(greatest, 4 * 3600.0)), "2012-06-06T04:00:00.00Z");
  // 02:00 on the same day lies 12 h 57 min before 14:57:26, but on the next day only 11 h 3 min
  // after it, so the date moves forward.
  const double late = sky::ParseUtc("2016-05-09T14:57:26Z");
  EXPECT_EQ(sky::FormatUtc(sky::InstantNear(late, 2 * 3600.0)), "2016-05-10T02:00:00.00Z");
}

}  // namespace
