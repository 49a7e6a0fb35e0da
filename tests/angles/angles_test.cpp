/*
 * Checks DirectionAngle against known directions and std::atan2, and ParseAngle against a table of
 * accepted and rejected texts. Expected angles for ParseAngle are written in degrees and
 * multiplied by DegreeFactor, so the comparisons are made in radians. The tests share no state
 * beyond the constant pi.
 */
#include "angles/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

TEST(DirectionAngle, AxesTiesAndQuadrants) {
  struct Case {
    double y, x, expected;
  } cases[] = {
      {0, 0, 0},           {0, 1, 0},          {1, 0, pi / 2},         {-1, 0, -pi / 2},
      {0, -1, pi},         {-0.0, -1, pi},     {-0.0, -0.0, 0},        {1, 1, pi / 4},
      {1, -1, 3 * pi / 4}, {-1, -1, -3 * pi / 4}, {-1, 1, -pi / 4},     {2, 1, std::atan2(2, 1)},
      {1, 2, std::atan2(1, 2)}, {-3, -7, std::atan2(-3, -7)}, {1e-300, -1, std::atan2(1e-300, -1)},
  };
  for (const Case& c : cases) {
    const double h = DirectionAngle(c.y, c.x);
    EXPECT_NEAR(h, c.expected, 1e-15) << "y=" << c.y << " x=" << c.x;
    // The result lies in the half-open range (-pi, pi], so the lower bound is strict and the upper
    // one is not.
    EXPECT_GT(h, -pi);
    EXPECT_LE(h, pi);
  }
  // The negative x axis is exactly +pi, never -pi.
  EXPECT_EQ(DirectionAngle(0.0, -5.0), pi);
  EXPECT_EQ(DirectionAngle(-0.0, -5.0), pi);
}

TEST(DirectionAngle, AgreesWithAtan2AllAround) {
  // The loop starts at -179 because -180 and 180 degrees are the same direction, which is reported
  // as +pi.
  for (int k = -179; k <= 180; ++k) {
    const double a = k * DegreeFactor;
    EXPECT_NEAR(DirectionAngle(3 * std::sin(a), 3 * std::cos(a)), a, 1e-13) << k;
  }
}

TEST(ParseAngle, Table) {
  const char quote = '"';
  struct Case {
    std::string text;
    bool ok;
    double degrees;
  } cases[] = {
      {"22.7", true, 22.7},
      {"22,7", true, 22.7},
      {"1e1", true, 10},
      {"10g", true, 10},
      {"10d", true, 10},
      {"-5d30m", true, -5.5},
      {std::string("10d30'15") + quote, true, 10 + 30.0 / 60 + 15.0 / 3600},
      {"10d30'15", true, 10 + 30.0 / 60 + 15.0 / 3600},
      {"5h", true, 75},
      {"5h30m", true, 82.5},
      {"5h30min15s", true, (5 + 30.0 / 60 + 15.0 / 3600) * 15},
      {"5h30m15s", true, (5 + 30.0 / 60 + 15.0 / 3600) * 15},
      {"  +7.25", true, 7.25},
      {"-0,5", true, -0.5},
      {"10d 30m", true, 10.5},  // a component may start with blanks
      {"10d30", false, 0},
      {"5h30", false, 0},
      {"10d30min", false, 0},
      {"10d30m ", false, 0},
      {"22.7 ", false, 0},
      {"2d3h", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"d", false, 0},
      {"abc", false, 0},
      {"1e", false, 0},
      {".", false, 0},
      {"1e400", false, 0},  // no infinite angles
      {"1e308h", false, 0},
      {"nan", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that leaves ok unset fails the
    // case.
    bool ok = !c.ok;
    const double r = ParseAngle(c.text, ok);
    EXPECT_EQ(ok, c.ok) << "[" << c.text << "]";
    // Rejected texts carry 0 degrees, so this also requires a result of 0 on failure. For "5h30m"
    // the hours count 15 degrees each: 5.5 * 15 = 82.5.
    EXPECT_NEAR(r, c.degrees * DegreeFactor, 1e-15) << "[" << c.text << "]";
  }
}

TEST(ParseAngle, LeavesTheCallersTextAlone) {
  const std::string text = " -5d30m";
  std::string copy = text;
  bool ok = false;
  ParseAngle(copy, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(copy, text);
}

}  // namespace
