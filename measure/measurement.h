#pragma once
// The measurement of one photograph as a value: the circles laid over the
// Sun and planet images, the inputs that go with them, and what follows from
// them. Evaluate computes, FormatResults writes the lines of the results
// screen and files, and the results files append them; none of them draws
// or reads global state, so the window, the replay and the command line
// share them.
//
// Coordinates: full-resolution pixels of the photograph, the centre of the
// top-left pixel at (0, 0), x to the right, y down. A circle laid by hand at
// displayed (X, Y, R) on a picture reduced by factor f is (X*f, Y*f, R*f);
// fitted circles carry their true sub-pixel centres.
#include <array>
#include <string>
#include <vector>

namespace measure {

enum class CircleMethod { Hand, Fit };

struct CircleF {
  double X = 0.0;
  double Y = 0.0;
  double R = 0.0;
  // 1-sigma uncertainties of a fitted circle; 0 for a hand circle.
  double XSigma = 0.0;
  double YSigma = 0.0;
  double RSigma = 0.0;
  CircleMethod Method = CircleMethod::Hand;
  // A fitted planet that overlaps the Sun's limb (ingress or egress),
  // fitted from the notch it cuts.
  bool Partial = false;
  // The covariance of X and Y, px^2, where the fit knows it (a planet's
  // error runs mostly along the Sun's radius); 0 takes them as independent.
  // Kept in memory for the propagation to the results; no file holds it.
  double XYCovariance = 0.0;
};

// A hand circle at displayed (x, y, r) on a picture reduced by `factor`.
CircleF HandCircle(long long x, long long y, long long r, int factor);

struct Measurement {
  // 1: single exposure (Sun, planet); 2: double exposure.
  int SunImageCount = 1;
  // In the order of confirmation. Double exposure: Sun 1, Sun 2, planet 1,
  // planet 2. Single exposure: Sun, planet (the last two play no part).
  std::array<CircleF, 4> Circles{};

  double ExposureTime = 0.0;  // UT of the first exposure, decimal hours
  std::string ExposureTimeText;
  std::string SecondExposureTimeText;
  int TimeDifference = 0;  // seconds between the exposures (double)
  std::string TimeDifferenceText;
  double Declination = 0.0;    // radians (double)
  double RotationAngle = 0.0;  // radians, direction of the x' axis (single)

  // Scale of the displayed picture; the specified files print hand circles
  // at this scale's whole pixels.
  int ReductionFactor = 1;
  // Folder with its trailing "/" and file name of the photograph.
  std::string PictureDirectory;
  std::string PictureName;
};

enum class EvaluationMode { Single, Double };

struct PlanetPosition {
  double Rho = 0.0;    // solar radii from the Sun centre
  double Theta = 0.0;  // degrees, counter-clockwise from x'
  double X = 0.0;      // solar radii along x'
  double Y = 0.0;      // solar radii along y'
  // 1-sigma, propagated from the circles' sigmas (0 for hand circles).
  double RhoSigma = 0.0;
  double ThetaSigma = 0.0;
  double XSigma = 0.0;
  double YSigma = 0.0;
};

struct Evaluation {
  EvaluationMode Mode = EvaluationMode::Single;
  // Double exposure: the shift from Sun 1 to Sun 2 in full-resolution pixels,
  // and its direction in degrees counter-clockwise from rightward, y up.
  double SunShiftDistance = 0.0;
  double SunShiftAngle = 0.0;
  // Single: [0]. Double: planet 1 against Sun 1, planet 2 against Sun 2.
  std::array<PlanetPosition, 2> Planet{};
  // Double exposure: the Sun's angular radius in minutes of arc.
  double SunAngularRadius = 0.0;
  double SunAngularRadiusSigma = 0.0;
};

// Raises std::invalid_argument, before anything is shown or written, for a
// measurement that cannot be evaluated: SunImageCount other than 1 or 2, a
// Sun radius below 1, a zero shift between the Suns, a non-finite input.
Evaluation Evaluate(const Measurement& m);

}  // namespace measure
