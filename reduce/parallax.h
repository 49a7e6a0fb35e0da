#pragma once
// Several stations' positions against one unknown they share: the scale K
// of the planet's parallax relative to the ephemeris's (1 = the IAU
// astronomical unit). Each station keeps its own clock offset, mirror and
// orientation; the planet's track across its direction is one for all
// stations (an error of the ephemeris's path is the same wherever it is
// seen from), so what is left to differ between the stations' tracks is the
// parallax. The station fit gives each station's offset across the track
// with the clock fitted away; K is what makes those offsets agree.
#include <string>
#include <vector>

#include "reduce/station.h"
#include "sky/sky.h"

namespace reduce {

constexpr double AuKm = 149597870.7;
constexpr double SolarParallaxArcsec = 8.794143;
// The Sun's radius that sets the arcsecond scale, and how far measured radii
// stand from it and from each other (SDO/HMI 2012: 959.57" and 959.90").
constexpr double ConventionalSunRadius = 959.63;
constexpr double SunRadiusUncertainty = 0.3;

struct ParallaxStation {
  sky::Site Site;
  double Greatest = 0;  // the instant of greatest transit at the site (POSIX s)
  std::vector<Observation> Observations;
  MirrorChoice Mirror = MirrorChoice::FromData;
};

struct ParallaxResult {
  std::vector<StationResult> Stations;  // reduced with the fitted scale
  double Scale = 1, ScaleSigma = 0;
  double Au = AuKm, AuSigma = 0;                                  // km
  double SolarParallax = SolarParallaxArcsec, SolarParallaxSigma = 0;  // arcsec
  // The stations' offsets across the track at the fitted scale (arcsec),
  // their weighted mean and how much the scale moves each (arcsec per unit
  // of K).
  std::vector<double> Offsets, OffsetSigmas, OffsetSlopes;
  double SharedOffset = 0;
  double Chi2 = 0;  // of the offsets about the shared one
  int Dof = 0;
  double ResidualRms = 0;  // arcsec, the positions used, about each station's track
  int Outliers = 0;
  // What the data cannot separate from K: the Sun's radius sets the
  // arcsecond scale, so K follows it in proportion.
  double RadiusSigma = 0;  // in K
  double TotalSigma = 0;   // the fit's and the radius's together
};

// Fits the scale; raises ReduceError when fewer than two stations are given
// or their tracks do not separate the parallax from a common offset.
ParallaxResult FitParallax(sky::Planet planet, const std::vector<ParallaxStation>& stations);

}  // namespace reduce
