#pragma once
// One station's reduction: every measured position against the computed
// one, and the station's few unknowns fitted to all of them by
// least squares (Levenberg-Marquardt, covariance from the whitened
// Jacobian): the camera clock's offset s (camera time - UTC), whether the
// picture is mirrored, the orientation of single exposures, and the track's
// offset across its direction, from which the minimum separation and the
// contact times follow.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "reduce/log.h"

namespace reduce {

// What the ephemeris says for one site. Times are true UTC as POSIX
// seconds.
class Ephemeris {
 public:
  virtual ~Ephemeris() = default;
  // rho' (solar radii) and theta' (degrees) as a fixed camera measures the
  // planet at `utc`: in image 1 or 2 of a double exposure (x' along the
  // Sun's drift over `interval` s; image 2 taken at `utc`) or on a single
  // exposure (x' west), on an upright or a mirrored picture. NaN where no
  // photograph can be taken (the Sun below the horizon).
  virtual std::array<double, 2> Position(double utc, bool isDouble, double interval, int image,
                                         bool mirrored) const = 0;
  // The Sun's radius as the picture shows it (arcsec): the unit of rho'.
  virtual double PictureRadius(double utc) const = 0;
  // The planet's centre from the Sun's centre on the sky, unrefracted,
  // towards west and north (arcsec).
  virtual std::array<double, 2> Sky(double utc) const = 0;
  // The apparent semi-diameters of the Sun and the planet (arcsec).
  virtual std::array<double, 2> Semidiameters(double utc) const = 0;
  // The instant of greatest transit, for placing a time of day.
  virtual double Greatest() const = 0;
};

enum class MirrorChoice { FromData, Mirrored, Upright };

struct PhotoResult {
  Observation Obs;
  double Utc = 0;               // the fitted true instant
  double RhoC = 0, ThetaC = 0;  // computed rho', theta' (degrees)
  // O - C along the track (positive: ahead) and across it (positive: to
  // the left of the motion on an upright picture), solar radii and arcsec,
  // with their 1-sigma.
  double Along = 0, Across = 0, AlongSigma = 0, AcrossSigma = 0;
  double AlongArcsec = 0, AcrossArcsec = 0, AlongSigmaArcsec = 0, AcrossSigmaArcsec = 0;
  bool Outlier = false;
  bool Guessed = false;  // no sigma in the log: one pixel assumed
};

// Contacts I, II, greatest transit, III, IV.
constexpr int ContactCount = 5;
extern const std::array<const char*, ContactCount> ContactNames;

struct StationResult {
  std::vector<PhotoResult> Photos;
  double ClockOffset = 0, ClockOffsetSigma = 0;  // s, camera - UTC
  bool Mirrored = false;
  bool MirrorForced = false;
  double MirrorChi2Difference = 0;  // the other choice's chi-square minus this one's
  bool HasOrientation = false;      // single exposures present
  double Orientation = 0, OrientationSigma = 0;  // degrees: theta' measured - computed
  double TrackOffset = 0, TrackOffsetSigma = 0;  // across the track, arcsec
  // The same two sigmas from the measurements' sigmas alone, before the
  // scatter widens them: for a caller that scales them by the scatter.
  double ClockOffsetSigmaMeasured = 0, TrackOffsetSigmaMeasured = 0;
  double MinimumSeparation = 0, MinimumSeparationSigma = 0;  // arcsec
  std::array<std::optional<double>, ContactCount> Contacts;  // UTC s from the date's 0h
  std::array<double, ContactCount> ContactSigmas{};
  double Chi2 = 0;
  int Dof = 0;
  double RmsAlong = 0, RmsAcross = 0;  // arcsec, positions used in the fit
  double MeanSigma = 0;                // arcsec, rms of their along and across sigmas
};

class ReduceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reduces the observations; raises ReduceError when too few remain to fit
// the unknowns.
StationResult Reduce(const std::vector<Observation>& observations, const Ephemeris& ephemeris, MirrorChoice mirror);

// The fitted track on the sky, towards west and north in solar radii, at
// `utc`. For plots.
std::array<double, 2> FittedTrack(const Ephemeris& ephemeris, const StationResult& result, double utc);
// The same without the fitted offset: the prediction.
std::array<double, 2> PredictedTrack(const Ephemeris& ephemeris, double utc);

}  // namespace reduce
