#include "measure/measurement.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "angles/angles.h"
#include "measure/sigmas.h"

namespace measure {

CircleF HandCircle(long long x, long long y, long long r, int factor) {
  CircleF c;
  // Exact: the products stay far below 2^53.
  c.X = static_cast<double>(x) * factor;
  c.Y = static_cast<double>(y) * factor;
  c.R = static_cast<double>(r) * factor;
  c.Method = CircleMethod::Hand;
  return c;
}

namespace {

std::string Number(double v) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

void RequireFinite(double v, const std::string& what) {
  if (!std::isfinite(v)) throw std::invalid_argument(what + " is not a finite number");
}

void RequireCircle(const CircleF& c, const char* which) {
  RequireFinite(c.X, std::string("the centre of ") + which);
  RequireFinite(c.Y, std::string("the centre of ") + which);
  RequireFinite(c.R, std::string("the radius of ") + which);
}

void RequireSunRadius(const CircleF& sun, const char* which) {
  if (!(sun.R >= 1))
    throw std::invalid_argument(std::string("the circle of ") + which + " has a radius of " + Number(sun.R) +
                                ", below 1 pixel");
}

// From a Sun centre to a planet centre, y counted upwards.
void SunToPlanet(const CircleF& sun, const CircleF& planet, double& dx, double& dy) {
  dx = planet.X - sun.X;
  dy = sun.Y - planet.Y;
}

}  // namespace

// Every result is a ratio of two lengths or an angle, so the scale of the
// coordinates does not enter; hand circles at factor 2, 4 or 8 are exact
// multiples of the displayed ones, which keeps the results bit for bit.
Evaluation Evaluate(const Measurement& m) {
  Evaluation result;
  if (m.SunImageCount == 1) {
    RequireCircle(m.Circles[0], "the Sun");
    RequireCircle(m.Circles[1], "the planet");
    RequireSunRadius(m.Circles[0], "the Sun");
    RequireFinite(m.RotationAngle, "the rotation angle");
    result.Mode = EvaluationMode::Single;
    double dx, dy;
    SunToPlanet(m.Circles[0], m.Circles[1], dx, dy);
    const double a = m.RotationAngle;
    const double px = std::cos(a) * dx + std::sin(a) * dy;
    const double py = -std::sin(a) * dx + std::cos(a) * dy;
    const double r = m.Circles[0].R;
    PlanetPosition& v = result.Planet[0];
    v.Rho = std::sqrt(px * px + py * py) / r;
    v.X = px / r;
    v.Y = py / r;
    v.Theta = DirectionAngle(py, px) / DegreeFactor;
    PropagateSigmas(m, result);
    return result;
  }

  if (m.SunImageCount != 2)
    throw std::invalid_argument("a photograph with " + std::to_string(m.SunImageCount) +
                                " Sun images cannot be evaluated");
  const char* const names[4] = {"Sun 1", "Sun 2", "planet 1", "planet 2"};
  for (int k = 0; k < 4; ++k) RequireCircle(m.Circles[k], names[k]);
  RequireSunRadius(m.Circles[0], "Sun 1");
  RequireSunRadius(m.Circles[1], "Sun 2");
  RequireFinite(m.Declination, "the declination");
  const double sx = m.Circles[1].X - m.Circles[0].X;
  const double sy = m.Circles[1].Y - m.Circles[0].Y;
  if (sx == 0 && sy == 0)
    throw std::invalid_argument("Sun 2 lies on Sun 1: the shift between the exposures is zero");

  result.Mode = EvaluationMode::Double;
  result.SunShiftDistance = std::sqrt(sx * sx + sy * sy);
  // Picture y runs downwards; the angle counts with y up.
  result.SunShiftAngle = DirectionAngle(-sy, sx) / DegreeFactor;

  for (int k = 0; k < 2; ++k) {
    const CircleF& sun = m.Circles[k];
    const CircleF& planet = m.Circles[2 + k];
    double dx, dy;
    SunToPlanet(sun, planet, dx, dy);
    const double d = std::sqrt(dx * dx + dy * dy);
    const double r = sun.R;
    PlanetPosition& v = result.Planet[k];
    v.Rho = d / r;
    // Not reduced to a standard range: lies in (-360, 360).
    v.Theta = DirectionAngle(dy, dx) / DegreeFactor - result.SunShiftAngle;
    v.X = std::cos(v.Theta * DegreeFactor) * d / r;
    v.Y = std::sin(v.Theta * DegreeFactor) * d / r;
  }

  // 15 arcseconds of drift per second of time on the equator, shortened on
  // the Sun's declination circle; per pixel of shift, times the mean radius.
  result.SunAngularRadius = std::cos(m.Declination) * 15 * m.TimeDifference / 60 / result.SunShiftDistance * 0.5 *
                            (m.Circles[0].R + m.Circles[1].R);
  PropagateSigmas(m, result);
  return result;
}

}  // namespace measure
