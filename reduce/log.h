#pragma once
// One station's measurements as `venusfit measure` and the window write them:
// the <base>Fit.csv results file, the command line's CSV (the same columns)
// or its JSON Lines. Each planet image becomes one Observation.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace reduce {

// A log that cannot be read; the message names the line.
class LogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Observation {
  std::string Photo;
  std::string Ut;        // the time text as the log gives it
  double ClockTime = 0;  // the same in seconds of the day, camera clock
  int Image = 1;         // 1 or 2
  bool Double = false;   // a double exposure: x' along the Sun's drift
  double Interval = 0;   // s between the exposures of a double exposure
  double Rho = 0, Theta = 0;  // rho' (solar radii), theta' (degrees)
  // 1-sigma of rho' and theta'; 0 when the log gives none (hand circles).
  double RhoSigma = 0, ThetaSigma = 0;
  double SunRadiusPx = 0;  // the Sun's radius on the picture, 0 if unknown
  // A double exposure's angular radius of the Sun from its drift over the
  // interval (arcmin) with its 1-sigma; 0 when the log gives none.
  double AngularRadius = 0, AngularRadiusSigma = 0;
};

// Seconds of the day of a time text [-]h:mm:ss[.fff]; false if it is none.
bool ParseClockTime(const std::string& text, double& seconds);

// Reads one log's text; `name` only names it in errors. A JSON Lines log
// states no interval between the exposures: it follows from the angular
// radius, the Sun shift and the mean Sun radius with the Sun's declination
// (radians) at the photograph's clock time, which `declination` gives, and
// is rounded to the whole seconds that the measurement takes. Lines of
// photographs that could not be measured are left out and named in
// `skipped`.
std::vector<Observation> ReadLog(const std::string& text, const std::string& name,
                                 const std::function<double(double clockTime)>& declination,
                                 std::vector<std::string>& skipped);

}  // namespace reduce
