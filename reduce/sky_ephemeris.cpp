#include "reduce/sky_ephemeris.h"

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
  const sky::View view = sky::Photograph(Planet_, camera, Conventions_);
  const sky::FramePosition& p = view.position[isDouble && image == 2 ? 1 : 0];
  return {p.rho, p.theta};
}

double SkyEphemeris::SunSemidiameter(double utc) const {
  sky::Camera camera;
  camera.site = Site_;
  camera.utc = utc;
  // The radius of the disc as the picture shows it: the unit of rho'.
  return sky::Photograph(Planet_, camera, Conventions_).sun[0].radius;
}

double SkyEphemeris::RadiusRatio(double utc) const {
  const sky::Observation o = sky::Observe(Planet_, Site_, utc, Conventions_);
  return o.planet.semidiameter / o.sun.semidiameter;
}

double SkyEphemeris::SunDeclination(double utc) const {
  return sky::Observe(Planet_, Site_, utc, Conventions_).sun.declination * 0.017453292519943295769;
}

}  // namespace reduce
