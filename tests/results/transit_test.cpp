/*
 * Checks the computation that turns measured circles into the position of Venus on the Sun. Each
 * test writes circles and inputs into the shared application state through one of two helpers and
 * then compares the returned result with values worked out by hand. A double exposure takes its
 * reference direction and scale from the shift between two Sun images, a single one takes the
 * direction from a given rotation angle. Further tests cover angles that are left unreduced,
 * refused circles and extreme coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "angles/angles.h"
#include "fixtures/application.h"
#include "app/inputs.h"
#include "app/transit.h"

namespace {

constexpr double eps = 1e-12;

class Transit : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshApplication();
  }
  // Stores the circles in the order the computation expects: both Suns first, then the Venus
  // images belonging to them. The declination is given in degrees and stored in radians.
  static void Double(Circle s1, Circle s2, Circle v1, Circle v2, int seconds = 150, double declination = 22.7) {
    App().MeasurementInputs.SunImageCount = 2;
    App().MeasurementInputs.TimeDifference = seconds;
    App().MeasurementInputs.Declination = declination * DegreeFactor;
    App().Adjustment.Circles[1] = s1;
    App().Adjustment.Circles[2] = s2;
    App().Adjustment.Circles[3] = v1;
    App().Adjustment.Circles[4] = v2;
  }
  // Here circle 2 is Venus, not a second Sun, so the image count has to be set together with the
  // circles.
  static void Single(Circle s, Circle v, double rotation) {
    App().MeasurementInputs.SunImageCount = 1;
    App().MeasurementInputs.RotationAngle = rotation * DegreeFactor;
    App().Adjustment.Circles[1] = s;
    App().Adjustment.Circles[2] = v;
  }
};

TEST_F(Transit, DoubleExposureExample) {
  Double({400, 300, 100}, {600, 300, 102}, {350, 250, 5}, {560, 260, 5});
  const EvaluationResult r = ComputeTransitPosition(App());
  ASSERT_EQ(r.Mode, EvaluationMode::Double);
  EXPECT_NEAR(r.SunShiftDistance, 200, eps);
  EXPECT_NEAR(r.SunShiftAngle, 0, eps);
  // Venus 1 lies 50 pixels left of and 50 above the centre of Sun 1. Divided by its radius of 100
  // this gives rho' 0.707 at 135 degrees. Venus 2 is measured from Sun 2 with that Sun's own
  // radius, 102.
  EXPECT_NEAR(r.Planet[0].Rho, std::sqrt(2) / 2, eps);
  EXPECT_NEAR(r.Planet[0].Theta, 135, eps);
  EXPECT_NEAR(r.Planet[0].X, -0.5, eps);
  EXPECT_NEAR(r.Planet[0].Y, 0.5, eps);
  EXPECT_NEAR(r.Planet[1].Rho, 40 * std::sqrt(2) / 102, eps);
  EXPECT_NEAR(r.Planet[1].Theta, 135, eps);
  EXPECT_NEAR(r.Planet[1].X, -40.0 / 102, eps);
  EXPECT_NEAR(r.Planet[1].Y, 40.0 / 102, eps);
  // The sky turns 15' a minute at the equator, so 150 s give 37.5', and times cos 22.7 about
  // 34.6'. Spread over the shift of 200 pixels and multiplied by the mean radius of 101 pixels,
  // this is about 17.47'.
  EXPECT_NEAR(r.SunAngularRadius, std::cos(22.7 * DegreeFactor) * 15 * 150 / 60 / 200 * 101, eps);
  EXPECT_LT(r.SunAngularRadius, 17.5);
  EXPECT_GT(r.SunAngularRadius, 17.4);
}

TEST_F(Transit, SingleExposureExample) {
  Single({400, 300, 100}, {450, 250, 5}, 30);
  const EvaluationResult r = ComputeTransitPosition(App());
  ASSERT_EQ(r.Mode, EvaluationMode::Single);
  EXPECT_NEAR(r.Planet[0].Rho, std::sqrt(2) / 2, eps);
  // Venus stands 50 right and 50 up, at 45 degrees; the rotation of 30 is subtracted, leaving 15.
  EXPECT_NEAR(r.Planet[0].Theta, 15, eps);
  EXPECT_NEAR(r.Planet[0].X, (std::sqrt(3) + 1) / 4, eps);
  EXPECT_NEAR(r.Planet[0].Y, (std::sqrt(3) - 1) / 4, eps);
}

TEST_F(Transit, SingleExposureWithoutRotationCountsYUpwards) {
  Single({400, 300, 50}, {430, 340, 5}, 0);
  const EvaluationResult r = ComputeTransitPosition(App());
  EXPECT_NEAR(r.Planet[0].X, 30.0 / 50, eps);
  // Picture rows count downwards, so row 340 lies below the centre at 300 and y' is negative.
  EXPECT_NEAR(r.Planet[0].Y, -40.0 / 50, eps);
  EXPECT_NEAR(r.Planet[0].Rho, 1.0, eps);
}

// theta' is the direction of Venus minus that of the shift, and the difference is not brought back
// into a fixed range.
TEST_F(Transit, ShiftDirectionsAndUnreducedTheta) {
  struct Case {
    Circle sun2;   // Sun 1 is at (500, 500)
    Circle venus1; // against Sun 1
    double shiftAngle, theta1;
  } cases[] = {
      {{300, 500, 100}, {500, 400, 5}, 180, 90 - 180},  // shift to the left: +180, never -180
      {{500, 700, 100}, {600, 500, 5}, -90, 0 + 90},    // shift straight down the picture
      {{500, 300, 100}, {500, 500, 5}, 90, -90},        // Venus on the Sun centre: 0 - shift
      // Venus at 170 degrees, shift at -170: 340, not -20.
      {{500 + static_cast<int>(std::lround(1000 * std::cos(-170 * DegreeFactor))),
        500 - static_cast<int>(std::lround(1000 * std::sin(-170 * DegreeFactor))), 100},
       {500 + static_cast<int>(std::lround(1000 * std::cos(170 * DegreeFactor))),
        500 - static_cast<int>(std::lround(1000 * std::sin(170 * DegreeFactor))), 5},
       -170, 340},
  };
  for (const Case& c : cases) {
    // Venus 2 is put on the centre of Sun 2, because only the first position is checked here.
    Double({500, 500, 100}, c.sun2, c.venus1, {c.sun2.x, c.sun2.y, 5});
    const EvaluationResult r = ComputeTransitPosition(App());
    EXPECT_NEAR(r.SunShiftAngle, c.shiftAngle, 0.1) << c.sun2.x << "," << c.sun2.y;
    EXPECT_NEAR(r.Planet[0].Theta, c.theta1, 0.1) << c.sun2.x << "," << c.sun2.y;
    EXPECT_NEAR(r.Planet[0].X, r.Planet[0].Rho * std::cos(r.Planet[0].Theta * DegreeFactor), 1e-9);
    EXPECT_NEAR(r.Planet[0].Y, r.Planet[0].Rho * std::sin(r.Planet[0].Theta * DegreeFactor), 1e-9);
  }
  Double({500, 500, 100}, {300, 500, 100}, {400, 500, 5}, {300, 500, 5});
  EXPECT_EQ(ComputeTransitPosition(App()).SunShiftAngle, 180.0);
}

TEST_F(Transit, RefusesCirclesThatGiveNoFiniteResult) {
  Double({400, 300, 0}, {600, 300, 100}, {350, 250, 5}, {560, 260, 5});
  EXPECT_THROW(ComputeTransitPosition(App()), std::invalid_argument);  // Sun 1 radius 0
  Double({400, 300, 100}, {600, 300, -3}, {350, 250, 5}, {560, 260, 5});
  EXPECT_THROW(ComputeTransitPosition(App()), std::invalid_argument);  // Sun 2 radius below 1
  Double({400, 300, 100}, {400, 300, 100}, {350, 250, 5}, {360, 260, 5});
  EXPECT_THROW(ComputeTransitPosition(App()), std::invalid_argument);  // no shift
  Single({400, 300, 0}, {450, 250, 5}, 0);
  EXPECT_THROW(ComputeTransitPosition(App()), std::invalid_argument);
  Single({400, 300, 1}, {450, 250, 5}, 0);
  // A radius of 1 is the smallest one accepted, so this fixes the bound from the other side.
  EXPECT_NO_THROW(ComputeTransitPosition(App()));
  App().MeasurementInputs.SunImageCount = 3;
  // Any image count other than 1 or 2 has no rule for reading the circles and is refused.
  EXPECT_THROW(ComputeTransitPosition(App()), std::invalid_argument);
}

TEST_F(Transit, ExtremeCoordinatesStayFinite) {
  // The Suns are 4294967294 pixels apart in each direction and their radii add up to 2147483648.
  // Neither fits a 32-bit int, so differences and sums must be formed in a wider type.
  Double({-2147483647, 2147483647, 1}, {2147483647, -2147483647, 2147483647}, {2147483647, -2147483647, 1},
         {-2147483647, 2147483647, 1});
  const EvaluationResult r = ComputeTransitPosition(App());
  for (const VenusPosition& v : r.Planet)
    for (double x : {v.Rho, v.Theta, v.X, v.Y}) EXPECT_TRUE(std::isfinite(x));
  EXPECT_TRUE(std::isfinite(r.SunAngularRadius));
}

}  // namespace
