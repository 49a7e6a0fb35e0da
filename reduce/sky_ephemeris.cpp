#include "reduce/sky_ephemeris.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace reduce {

SkyEphemeris::SkyEphemeris(sky::Planet planet, const sky::Site& site, double greatest,
                           const sky::Conventions& conventions)
    : Planet_(planet), Site_(site), Greatest_(greatest), Conventions_(conventions) {}

std::array<double, 2> SkyEphemeris::Position(double utc, bool isDouble, double interval, int image,
                                             bool mirrored) const {
  sky::Camera camera;
  camera.site = Site_;
  camera.interval = isDouble ? interval : 0.0;
  camera.utc = isDouble && image == 2 ? utc - interval : utc;
  camera.mirrored = mirrored;
  sky::View view;
  try {
    view = sky::Photograph(Planet_, camera, Conventions_);
  } catch (const std::invalid_argument&) {
    // No photograph with the Sun below the horizon: a trial instant of the
    // fit that the fit must turn away from.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  const sky::FramePosition& p = view.position[isDouble && image == 2 ? 1 : 0];
  return {p.rho, p.theta};
}

double SkyEphemeris::PictureRadius(double utc) const {
  sky::Camera camera;
  camera.site = Site_;
  camera.utc = utc;
  // The radius of the disc as the picture shows it: the unit of rho'.
  return sky::Photograph(Planet_, camera, Conventions_).sun[0].radius;
}

std::array<double, 2> SkyEphemeris::Sky(double utc) const {
  const sky::Observation o = sky::Observe(Planet_, Site_, utc, Conventions_);
  // The tangent plane's coordinates with the true angular separation as
  // their length: the gnomonic projection stretches 0.007" at the limb.
  const double length = std::hypot(o.east, o.north);
  const double k = length > 0 ? o.separation / length : 1.0;
  return {-o.east * k, o.north * k};
}

std::array<double, 2> SkyEphemeris::Semidiameters(double utc) const {
  const sky::Observation o = sky::Observe(Planet_, Site_, utc, Conventions_);
  return {o.sun.semidiameter, o.planet.semidiameter};
}

double SkyEphemeris::SunDeclination(double utc) const {
  return sky::Observe(Planet_, Site_, utc, Conventions_).sun.declination * 0.017453292519943295769;
}

}  // namespace reduce
