#pragma once
// The station's ephemeris from the sky library: the fixed camera's view at
// the site, with the transit's conventions.
#include "reduce/station.h"
#include "sky/sky.h"

namespace reduce {

class SkyEphemeris : public Ephemeris {
 public:
  // `greatest`: the instant of greatest transit at the site (POSIX s).
  SkyEphemeris(sky::Planet planet, const sky::Site& site, double greatest, const sky::Conventions& conventions = {});

  std::array<double, 2> Position(double utc, bool isDouble, double interval, int image,
                                 bool mirrored) const override;
  double PictureRadius(double utc) const override;
  std::array<double, 2> Sky(double utc) const override;
  std::array<double, 2> Semidiameters(double utc) const override;
  double Greatest() const override { return Greatest_; }
  // The Sun's apparent declination, radians.
  double SunDeclination(double utc) const;

 private:
  sky::Planet Planet_;
  sky::Site Site_;
  double Greatest_;
  sky::Conventions Conventions_;
};

}  // namespace reduce
