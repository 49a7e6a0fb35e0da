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
// stand from it and from each other (SDO/HMI 2012: 959.57" and 959.90"):
// what the scale carries when no double exposure measures the radius.
constexpr double ConventionalSunRadius = 959.63;
constexpr double SunRadiusUncertainty = 0.3;
// How finely a camera's interval timer times a double exposure's interval
// (s), which sets the drift's scale; an interval from the whole seconds of
// EXIF times is good to about 0.3 s.
constexpr double IntervalTiming = 0.01;

struct ParallaxStation {
  sky::Site Site;
  double Greatest = 0;  // the instant of greatest transit at the site (POSIX s)
  std::vector<Observation> Observations;
  MirrorChoice Mirror = MirrorChoice::FromData;
};

// The variance factor of sigmas whose whitened residuals sum to `chi2` over
// `dof` degrees of freedom: chi2 over the value that dof degrees exceed 84 %
// of the time, so that a scatter small by luck (one sigma) still leaves the
// sigmas as wide as the true variance could be. 1 without degrees of
// freedom.
double ScatterVariance(double chi2, int dof);

// The Sun's radius as double exposures measure it: each one's drift over
// its interval against its Sun's size, compared with what the camera model
// gives for the conventional radius; then weighed together with the
// conventional radius and its uncertainty, so that a coarsely timed interval
// leaves the conventional radius standing.
struct DriftRadius {
  int Count = 0;  // double exposures that measured it
  // The drifts' measure of true radius / conventional, its sigma from their
  // scatter and from the interval's timing, and the two together.
  double DriftRatio = 1, StatisticalSigma = 0, TimingSigma = 0, DriftSigma = 0;
  double Chi2 = 0;
  int Dof = 0;
  double Ratio = 1, Sigma = SunRadiusUncertainty / ConventionalSunRadius;  // the radius taken
};

struct ParallaxResult {
  // Reduced with the fitted scale and radius; their sigmas (clock, track
  // offset, positions) scaled as SigmaFactors says.
  std::vector<StationResult> Stations;
  // The scale and its 1-sigma: the fit's and the Sun's radius's together.
  double Scale = 1, ScaleSigma = 0;
  double Au = AuKm, AuSigma = 0;                                  // km
  double SolarParallax = SolarParallaxArcsec, SolarParallaxSigma = 0;  // arcsec
  // The stations' offsets across the track at the fitted scale (arcsec),
  // their weighted mean and how much the scale moves each (arcsec per unit
  // of K).
  std::vector<double> Offsets, OffsetSigmas, OffsetSlopes;
  // Each station's sigmas scaled by this (the square root of its
  // ScatterVariance).
  std::vector<double> SigmaFactors;
  double SharedOffset = 0;
  double Chi2 = 0;  // of the offsets about the shared one
  int Dof = 0;
  double PositionsChi2 = 0;  // of the positions with the measurements' sigmas
  int PositionsDof = 0;
  double ResidualRms = 0;  // arcsec, the positions used, about each station's track
  int Outliers = 0;
  // The error budget of K: the positions through the fit, and the Sun's
  // radius, which sets the arcsecond scale (K follows it in proportion).
  double FitSigma = 0;
  double RadiusSigma = 0;
  DriftRadius Radius;  // Count 0: the conventional radius was taken
};

// Fits the scale; raises ReduceError when fewer than two stations are given
// or their tracks do not separate the parallax from a common offset.
// `intervalSigma`: how finely the double exposures' intervals are timed (s).
ParallaxResult FitParallax(sky::Planet planet, const std::vector<ParallaxStation>& stations,
                           double intervalSigma = IntervalTiming);

}  // namespace reduce
