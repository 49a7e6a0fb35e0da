#include "app/transit.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "angles/angles.h"
#include "app/adjustment_state.h"
#include "app/inputs.h"

namespace {

// From a Sun centre to a Venus centre, y counted upwards.
void SunToVenus(const Circle& sun, const Circle& venus, double& dx, double& dy) {
  dx = static_cast<double>(static_cast<long long>(venus.x) - sun.x);
  dy = static_cast<double>(static_cast<long long>(sun.y) - venus.y);
}

void RequireSunRadius(const Circle& sun, const char* which) {
  if (sun.r < 1)
    throw std::invalid_argument(std::string("the circle of ") + which + " has a radius of " +
                                std::to_string(sun.r) + ", below 1 pixel");
}

void RequireFinite(double v, const char* what) {
  if (!std::isfinite(v)) throw std::invalid_argument(std::string(what) + " is not a finite number");
}

}  // namespace

EvaluationResult ComputeTransitPosition() {
  const MeasurementInputsRecord& in = MeasurementInputs;
  EvaluationResult result;

  if (in.SunImageCount == 1) {
    RequireSunRadius(Circles[1], "the Sun");
    RequireFinite(in.RotationAngle, "the rotation angle");
    result.Mode = EvaluationMode::Single;
    double dx, dy;
    SunToVenus(Circles[1], Circles[2], dx, dy);
    const double a = in.RotationAngle;
    const double px = std::cos(a) * dx + std::sin(a) * dy;
    const double py = -std::sin(a) * dx + std::cos(a) * dy;
    const double r = Circles[1].r;
    VenusPosition& v = result.Venus[0];
    v.Rho = std::sqrt(px * px + py * py) / r;
    v.X = px / r;
    v.Y = py / r;
    v.Theta = DirectionAngle(py, px) / DegreeFactor;
    return result;
  }

  if (in.SunImageCount != 2)
    throw std::invalid_argument("a photograph with " + std::to_string(in.SunImageCount) +
                                " Sun images cannot be evaluated");
  RequireSunRadius(Circles[1], "Sun 1");
  RequireSunRadius(Circles[2], "Sun 2");
  RequireFinite(in.Declination, "the declination");
  if (SunShiftX == 0 && SunShiftY == 0)
    throw std::invalid_argument("Sun 2 lies on Sun 1: the shift between the exposures is zero");

  result.Mode = EvaluationMode::Double;
  const double sx = SunShiftX;
  const double sy = SunShiftY;
  result.SunShiftDistance = std::sqrt(sx * sx + sy * sy);
  // Picture y runs downwards; the angle counts with y up.
  result.SunShiftAngle = DirectionAngle(-sy, sx) / DegreeFactor;

  for (int k = 0; k < 2; ++k) {
    const Circle& sun = Circles[1 + k];
    const Circle& venus = Circles[3 + k];
    double dx, dy;
    SunToVenus(sun, venus, dx, dy);
    const double d = std::sqrt(dx * dx + dy * dy);
    const double r = sun.r;
    VenusPosition& v = result.Venus[k];
    v.Rho = d / r;
    // Not reduced to a standard range: lies in (-360, 360).
    v.Theta = DirectionAngle(dy, dx) / DegreeFactor - result.SunShiftAngle;
    v.X = std::cos(v.Theta * DegreeFactor) * d / r;
    v.Y = std::sin(v.Theta * DegreeFactor) * d / r;
  }

  // 15 arcseconds of drift per second of time on the equator, shortened on
  // the Sun's declination circle; per pixel of shift, times the mean radius.
  result.SunAngularRadius = std::cos(in.Declination) * 15 * in.TimeDifference / 60 / result.SunShiftDistance * 0.5 *
                            (static_cast<double>(Circles[1].r) + Circles[2].r);
  return result;
}
