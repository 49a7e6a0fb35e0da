/*
 * Checks the conversion of decimal hours to hh:mm:ss text, above all that rounding to whole
 * seconds carries into minutes and hours, and that times which cannot be shown are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/timetext.h"

namespace {

double Hours(int h, int m, double s) { return h + (m + s / 60) / 60; }

TEST(FormatUniversalTime, RoundsToSecondsAndCarries) {
  struct Case {
    double hours;
    const char* expected;
  } cases[] = {
      {8.0, "08:00:00"},
      {Hours(8, 30, 0), "08:30:00"},
      {Hours(23, 58, 0), "23:58:00"},  // must not become 23:57:60
      {150.0 / 3600 + 8.0, "08:02:30"},
      {60.0 / 3600 + 8.0, "08:01:00"},
      {Hours(8, 59, 59.6), "09:00:00"},
      {Hours(8, 5, 7), "08:05:07"},
      {Hours(8, 30, 15.4), "08:30:15"},
      {Hours(8, 30, 15.6), "08:30:16"},
      {Hours(23, 59, 59.7), "24:00:00"},  // hours are not taken modulo 24
      {Hours(123, 4, 5), "123:04:05"},
      {Hours(0, 1, 0) - 150.0 / 3600, "-00:01:30"},
      {-Hours(2, 0, 0), "-02:00:00"},
      {-0.3 / 3600, "00:00:00"},  // rounds to zero: no minus sign
      {0.0, "00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatUniversalTime(c.hours), c.expected) << c.hours;
}

TEST(FormatUniversalTime, RefusesNonFiniteTimes) {
  EXPECT_THROW(FormatUniversalTime(std::numeric_limits<double>::infinity()), std::domain_error);
  EXPECT_THROW(FormatUniversalTime(std::nan("")), std::domain_error);
  // This value is finite, but turned into seconds it would be 3.6e309, beyond the range of a
  // double.
  EXPECT_THROW(FormatUniversalTime(1e306), std::domain_error);
}

}  // namespace
