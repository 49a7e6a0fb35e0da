// The results' sigmas against cases worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "measure/sigmas.h"

namespace {

using measure::CircleF;
using measure::CircleMethod;

CircleF Fitted(double x, double y, double r, double sx, double sy, double sr) {
  return CircleF{x, y, r, sx, sy, sr, CircleMethod::Fit};
}

constexpr double Degrees = 180 / std::numbers::pi;

TEST(PropagateSigmas, SingleExposureEachSigmaAlone) {
  // Sun at (0, 0) with R 100, planet 50 px to the right: rho' 0.5, theta' 0.
  struct Case {
    CircleF Sun, Planet;
    double Rho, ThetaDegrees;
  };
  const Case cases[] = {
      // Along the line to the Sun centre a shift changes rho' only.
      {Fitted(0, 0, 100, 0, 0, 0), Fitted(50, 0, 3, 0.1, 0, 0), 0.1 / 100, 0},
      {Fitted(0, 0, 100, 0.1, 0, 0), Fitted(50, 0, 3, 0, 0, 0), 0.1 / 100, 0},
      // Across it, theta' only.
      {Fitted(0, 0, 100, 0, 0, 0), Fitted(50, 0, 3, 0, 0.2, 0), 0, 0.2 / 50 * Degrees},
      // The radius scales rho'.
      {Fitted(0, 0, 100, 0, 0, 0.5), Fitted(50, 0, 3, 0, 0, 0), 0.5 * 0.5 / 100, 0},
      // Sun and planet add in quadrature.
      {Fitted(0, 0, 100, 0.3, 0, 0), Fitted(50, 0, 3, 0.4, 0, 0), 0.5 / 100, 0},
      // Hand circles carry nothing.
      {CircleF{0, 0, 100}, CircleF{50, 0, 3}, 0, 0},
  };
  for (const Case& c : cases) {
    measure::Measurement m;
    m.SunImageCount = 1;
    m.Circles[0] = c.Sun;
    m.Circles[1] = c.Planet;
    measure::Evaluation e;
    measure::PropagateSigmas(m, e);
    const auto& p = e.Planet[0];
    EXPECT_NEAR(p.RhoSigma, c.Rho, 1e-9);
    EXPECT_NEAR(p.ThetaSigma, c.ThetaDegrees, 1e-7);
    // At theta' 0, x' follows rho' and y' follows rho' times theta'.
    EXPECT_NEAR(p.XSigma, c.Rho, 1e-9);
    EXPECT_NEAR(p.YSigma, 0.5 * c.ThetaDegrees / Degrees, 1e-9);
    EXPECT_EQ(e.SunAngularRadiusSigma, 0);
  }
}

TEST(PropagateSigmas, RotationTurnsXAndYButNotRhoAndTheta) {
  measure::Measurement m;
  m.SunImageCount = 1;
  m.RotationAngle = std::numbers::pi / 2;  // x' points up the picture
  m.Circles[0] = Fitted(0, 0, 100, 0, 0, 0);
  m.Circles[1] = Fitted(50, 0, 3, 0.1, 0.2, 0);
  measure::Evaluation e;
  measure::PropagateSigmas(m, e);
  EXPECT_NEAR(e.Planet[0].RhoSigma, 0.1 / 100, 1e-9);
  EXPECT_NEAR(e.Planet[0].ThetaSigma, 0.2 / 50 * Degrees, 1e-7);
  // The planet lies on -y': rho' runs along y', theta' along x'.
  EXPECT_NEAR(e.Planet[0].XSigma, 0.2 / 100, 1e-9);
  EXPECT_NEAR(e.Planet[0].YSigma, 0.1 / 100, 1e-9);
}

TEST(PropagateSigmas, PlanetErringAlongTheRadiusKeepsThetaTight) {
  // Sun at (0, 0) with R 100, the planet 60 px from its centre; its error
  // 0.3 px along the line to the Sun's centre and 0.05 px across it, given
  // as per-axis sigmas and their covariance. rho' takes the first, theta'
  // only the second, in any direction (the picture's y runs down).
  struct Case {
    double AngleDegrees;
    double Along, Across;
  };
  const Case cases[] = {{0, 0.3, 0.05}, {35, 0.3, 0.05}, {135, 0.3, 0.05}, {250, 0.05, 0.3}, {300, 0.3, 0}};
  for (const Case& c : cases) {
    const double a = c.AngleDegrees / Degrees, ca = std::cos(a), sa = std::sin(a);
    const double xx = c.Along * c.Along * ca * ca + c.Across * c.Across * sa * sa;
    const double yy = c.Along * c.Along * sa * sa + c.Across * c.Across * ca * ca;
    CircleF planet = Fitted(60 * ca, 60 * sa, 3, std::sqrt(xx), std::sqrt(yy), 0);
    planet.XYCovariance = (c.Along * c.Along - c.Across * c.Across) * ca * sa;
    measure::Measurement m;
    m.SunImageCount = 1;
    m.Circles[0] = Fitted(0, 0, 100, 0, 0, 0);
    m.Circles[1] = planet;
    measure::Evaluation e;
    measure::PropagateSigmas(m, e);
    SCOPED_TRACE(c.AngleDegrees);
    EXPECT_NEAR(e.Planet[0].RhoSigma, c.Along / 100, 1e-9);
    EXPECT_NEAR(e.Planet[0].ThetaSigma, c.Across / 60 * Degrees, 1e-6);
  }
}

TEST(PropagateSigmas, DoubleExposureShiftAndAngularRadius) {
  // Suns 200 px apart along x with R 100; planets straight above their Suns.
  measure::Measurement m;
  m.SunImageCount = 2;
  m.TimeDifference = 150;
  m.Declination = 0.4;
  m.Circles[0] = Fitted(400, 300, 100, 0, 0.2, 0.3);
  m.Circles[1] = Fitted(600, 300, 100, 0, 0, 0.4);
  m.Circles[2] = Fitted(400, 250, 5, 0, 0, 0);
  m.Circles[3] = Fitted(600, 250, 5, 0.1, 0, 0);
  measure::Evaluation e;
  measure::PropagateSigmas(m, e);
  // Planet 1: Sun 1's y moves the planet vector along itself (rho') and
  // turns the shift (theta'): 0.2 / 200 rad; its radius scales rho' 0.5.
  EXPECT_NEAR(e.Planet[0].RhoSigma, std::hypot(0.2 / 100, 0.5 * 0.3 / 100), 1e-9);
  EXPECT_NEAR(e.Planet[0].ThetaSigma, 0.2 / 200 * Degrees, 1e-7);
  // Planet 2: its own x across the vector (0.1 / 50 rad) and the shift's
  // turn by Sun 1's y, in quadrature.
  EXPECT_NEAR(e.Planet[1].RhoSigma, 0.5 * 0.4 / 100, 1e-9);
  EXPECT_NEAR(e.Planet[1].ThetaSigma, std::hypot(0.1 / 50, 0.2 / 200) * Degrees, 1e-7);
  // Angular radius: proportional to the mean radius over the shift; the
  // shift does not change to first order with y. The two radii err
  // together (correlation 0.9): their mean is nearly as uncertain as either.
  const double angular = std::cos(0.4) * 15 * 150 / 60 / 200 * 100;
  const double meanRadius = std::sqrt(0.3 * 0.3 + 0.4 * 0.4 + 2 * 0.9 * 0.3 * 0.4) / 2;
  EXPECT_NEAR(e.SunAngularRadiusSigma, angular * meanRadius / 100, 1e-9);
  // Each planet's rho' takes only its own Sun's radius: no cross term.
  EXPECT_NEAR(e.Planet[1].RhoSigma, 0.5 * 0.4 / 100, 1e-9);
}

TEST(PropagateSigmas, EvaluateFillsTheSigmasOfFittedCirclesOnly) {
  measure::Measurement m;
  m.SunImageCount = 2;
  m.TimeDifference = 150;
  m.Declination = 0.4;
  m.Circles[0] = Fitted(400, 300, 100, 0.01, 0.02, 0.03);
  m.Circles[1] = Fitted(600, 310, 100, 0.02, 0.01, 0.03);
  m.Circles[2] = Fitted(380, 250, 5, 0.05, 0.04, 0.1);
  m.Circles[3] = Fitted(590, 262, 5, 0.04, 0.05, 0.1);
  const measure::Evaluation fitted = measure::Evaluate(m);
  measure::Evaluation direct;
  measure::PropagateSigmas(m, direct);
  for (int k = 0; k < 2; ++k) {
    EXPECT_GT(fitted.Planet[k].RhoSigma, 0);
    EXPECT_EQ(fitted.Planet[k].RhoSigma, direct.Planet[k].RhoSigma);
    EXPECT_EQ(fitted.Planet[k].ThetaSigma, direct.Planet[k].ThetaSigma);
  }
  EXPECT_GT(fitted.SunAngularRadiusSigma, 0);
  // Laid by hand, the same circles carry no sigma, and neither do the results.
  for (CircleF& c : m.Circles) c = CircleF{c.X, c.Y, c.R};
  const measure::Evaluation hand = measure::Evaluate(m);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(hand.Planet[k].RhoSigma, 0);
    EXPECT_EQ(hand.Planet[k].XSigma, 0);
  }
  EXPECT_EQ(hand.SunAngularRadiusSigma, 0);
  EXPECT_EQ(hand.Planet[0].Rho, fitted.Planet[0].Rho);
}

}  // namespace
