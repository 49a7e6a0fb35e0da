#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include <erfa.h>

#include "measure/measurement.h"
#include "sky/sky.h"

namespace {

constexpr double Deg = 3.14159265358979323846 / 180.0;

// Whole-transit station for 2012 (the Sun high all through) and a moment
// near greatest transit.
const sky::Site Tokyo{35.68, 139.69, 40.0, {}, {}};
const double Greatest = sky::ParseUtc("2012-06-06T01:29:37Z");

double Wrap(double degrees) { return std::remainder(degrees, 360.0); }

measure::CircleF Circle(const sky::Disc& d, double scale) {
  measure::CircleF c;
  c.X = 2000 + d.x * scale;
  c.Y = 1500 + d.y * scale;
  c.R = d.radius * scale;
  c.Method = measure::CircleMethod::Fit;
  return c;
}

// The view's own positions must be what venusfit measure makes of its
// circles, for both exposure kinds, upright or mirrored, turned or not.
TEST(SkyCamera, PositionsAreWhatMeasureEvaluatesFromTheCircles) {
  struct Case {
    double interval, rotation;
    bool mirrored;
  } cases[] = {{150, 0, false}, {120, 37, true}, {0, 0, false}, {0, -121.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval + c.rotation);
    sky::Camera camera{Tokyo, Greatest, c.interval, c.rotation, c.mirrored};
    const sky::View v = sky::Photograph(sky::Planet::Venus, camera);
    const double scale = 1.37;  // pixels per arcsecond
    measure::Measurement m;
    m.SunImageCount = v.sun_images;
    m.Circles[0] = Circle(v.sun[0], scale);
    if (v.sun_images == 2) {
      m.Circles[1] = Circle(v.sun[1], scale);
      m.Circles[2] = Circle(v.planet[0], scale);
      m.Circles[3] = Circle(v.planet[1], scale);
      m.TimeDifference = static_cast<int>(c.interval);
      m.Declination = v.observation[0].sun.declination * Deg;
    } else {
      m.Circles[1] = Circle(v.planet[0], scale);
      m.RotationAngle = c.rotation * Deg;
    }
    const measure::Evaluation e = measure::Evaluate(m);
    for (int k = 0; k < v.sun_images; ++k) {
      EXPECT_NEAR(e.Planet[k].Rho, v.position[k].rho, 1e-9);
      EXPECT_NEAR(Wrap(e.Planet[k].Theta - v.position[k].theta), 0.0, 1e-7);
      EXPECT_NEAR(e.Planet[k].X, v.position[k].x, 1e-9);
      EXPECT_NEAR(e.Planet[k].Y, v.position[k].y, 1e-9);
    }
    if (v.sun_images == 2) {
      EXPECT_NEAR(Wrap(e.SunShiftAngle - v.shift_angle), 0.0, 1e-7);
    }
  }
}

// Without refraction the fixed camera's picture is the gnomonic one of the
// sky: x' follows the great circle from Sun 1 to Sun 2, which the Sun's
// diurnal path (a small circle) leaves by half its turn, (dH/2) sin(dec),
// 0.12° over 150 s, and which the Sun's own motion tilts. theta' is then
// the planet's position angle less the chord's, negated on a mirrored
// picture, and rho' is separation over semi-diameter. The projection also
// moves a large disc's fitted centre outwards by about s^2 times its
// distance from the picture's centre (0.02" here), which turns the planet's
// direction by up to 0.0025°.
TEST(SkyCamera, WithoutRefractionTheFrameFollowsTheChordOnTheSky) {
  sky::Conventions airless;
  airless.refraction = false;
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    sky::Camera camera{Tokyo, Greatest, 150.0, 25.0, mirrored};
    const sky::View v = sky::Photograph(sky::Planet::Venus, camera, airless);
    const sky::Place &a = v.observation[0].sun, &b = v.observation[1].sun;
    const double ra1 = a.right_ascension * Deg, de1 = a.declination * Deg;
    // On the sky turning with the Earth: hour angle instead of right ascension.
    const double ra2 = (b.right_ascension - 15.04106864 / 3600.0 * 150.0) * Deg, de2 = b.declination * Deg;
    const double chord[2] = {eraPas(ra1, de1, ra2, de2) / Deg, eraPas(ra2, de2, ra1, de1) / Deg + 180.0};
    for (int k = 0; k < 2; ++k) {
      const sky::Observation& o = v.observation[k];
      const double upright = o.position_angle - chord[k];
      EXPECT_NEAR(Wrap(v.position[k].theta - (mirrored ? -upright : upright)), 0.0, 0.003) << k;
      EXPECT_NEAR(v.position[k].rho, o.separation / o.sun.semidiameter, 2e-5) << k;
      // The rectilinear projection enlarges a disc 1100" off its centre by
      // about 2.5e-5.
      EXPECT_NEAR(v.sun[k].radius, o.sun.semidiameter, 0.04) << k;
    }
  }
}

// Refraction flattens the disc: at 10° altitude the vertical diameter is
// about 16" short and the horizontal 0.5"; at 20°, 4.5" and 0.5". The
// fitted radius is short by about half the mean; the outline's short axis
// points to the zenith, turned with the camera.
TEST(SkyCamera, RefractionFlattensTheSunAsBennettsFormulaSays) {
  struct Case {
    double altitude, vertical, horizontal;
  } cases[] = {{10.0, 16.0, 0.54}, {20.0, 4.5, 0.54}};
  for (const Case& c : cases) {
    // Tokyo's afternoon of 2012-06-06: find the instant at this altitude.
    double lo = sky::ParseUtc("2012-06-06T04:00:00Z"), hi = sky::ParseUtc("2012-06-06T09:30:00Z");
    while (hi - lo > 1.0) {
      const double mid = (lo + hi) / 2;
      (sky::Observe(sky::Planet::Venus, Tokyo, mid).sun_altitude > c.altitude ? lo : hi) = mid;
    }
    const sky::View v = sky::Photograph(sky::Planet::Venus, sky::Camera{Tokyo, lo, 0.0, 0.0, false});
    const double semidiameter = v.observation[0].sun.semidiameter;
    const double expected = semidiameter - (c.vertical + c.horizontal) / 4;
    EXPECT_NEAR(v.sun[0].radius, expected, 0.4) << c.altitude;
    EXPECT_NEAR(v.sun[0].semi_minor, semidiameter - c.vertical / 2, 0.4) << c.altitude;
    EXPECT_NEAR(v.sun[0].semi_major, semidiameter - c.horizontal / 2, 0.2) << c.altitude;
    EXPECT_NEAR((v.sun[0].semi_major + v.sun[0].semi_minor) / 2, v.sun[0].radius, 0.05) << c.altitude;
    // A level camera turned by 25° (mirrored or not): the zenith at 115°.
    for (bool mirrored : {false, true}) {
      const sky::View turned = sky::Photograph(sky::Planet::Venus, sky::Camera{Tokyo, lo, 60.0, 25.0, mirrored});
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(std::remainder(turned.sun[k].minor_angle - 115.0, 180.0), 0.0, 0.1) << c.altitude << mirrored;
    }
  }
  // Without air the outline is the gnomonic image of a circle: round to
  // thousandths of an arcsecond near the picture's centre.
  sky::Conventions airless;
  airless.refraction = false;
  const sky::View round = sky::Photograph(sky::Planet::Venus, sky::Camera{Tokyo, Greatest, 0.0, 0.0, false}, airless);
  EXPECT_NEAR(round.sun[0].semi_major - round.sun[0].semi_minor, 0.0, 0.01);
}

// A single exposure's x' is the drift at its instant: a double exposure two
// seconds long sees the same.
TEST(SkyCamera, SingleExposureIsTheShortDoubleExposure) {
  const double late = sky::ParseUtc("2012-06-06T08:00:00Z");  // Tokyo, Sun low in the west
  const sky::View single = sky::Photograph(sky::Planet::Venus, sky::Camera{Tokyo, late, 0.0, 0.0, false});
  const sky::View pair = sky::Photograph(sky::Planet::Venus, sky::Camera{Tokyo, late - 1.0, 2.0, 0.0, false});
  EXPECT_LT(single.observation[0].sun_altitude, 25.0);
  EXPECT_NEAR(Wrap(single.position[0].theta - (pair.position[0].theta + pair.position[1].theta) / 2), 0.0, 0.003);
  EXPECT_NEAR(single.position[0].rho, (pair.position[0].rho + pair.position[1].rho) / 2, 2e-5);

  // Without a site the frame is the equatorial one.
  const sky::Observation geo = sky::Observe(sky::Planet::Venus, std::nullopt, Greatest);
  const sky::FramePosition f = sky::PredictFrame(sky::Planet::Venus, std::nullopt, Greatest);
  EXPECT_NEAR(Wrap(f.theta - (geo.position_angle + 90.0)), 0.0, 1e-6);
  EXPECT_NEAR(f.rho, geo.separation / geo.sun.semidiameter, 1e-9);
}

TEST(SkyCamera, ImpossiblePhotographsAreRefused) {
  const double night = sky::ParseUtc("2012-06-06T15:00:00Z");  // midnight in Tokyo
  EXPECT_THROW(sky::Photograph(sky::Planet::Venus, sky::Camera{Tokyo, night, 0.0, 0.0, false}),
               std::invalid_argument);
  EXPECT_THROW(sky::Photograph(sky::Planet::Venus, sky::Camera{Tokyo, Greatest, -10.0, 0.0, false}),
               std::invalid_argument);
  EXPECT_THROW(sky::Photograph(sky::Planet::Venus, sky::Camera{Tokyo, Greatest, NAN, 0.0, false}),
               std::invalid_argument);
}

}  // namespace
