#pragma once
// Position of Venus on the solar disc from the confirmed circles, in solar
// radii, in a frame whose x' axis follows the Sun's shift (double exposure)
// or the rotation angle (single exposure).
#include <array>

struct VenusPosition {
  double Rho = 0.0;    // solar radii from the Sun centre
  double Theta = 0.0;  // degrees, counter-clockwise from x'
  double X = 0.0;      // solar radii along x'
  double Y = 0.0;      // solar radii along y', 90 degrees counter-clockwise from x'
};

enum class EvaluationMode { Single, Double };

struct EvaluationResult {
  EvaluationMode Mode = EvaluationMode::Single;
  // Double exposure only: the shift from Sun 1 to Sun 2 in reduced pixels and
  // its direction in degrees, counter-clockwise from rightward, y up.
  double SunShiftDistance = 0.0;
  double SunShiftAngle = 0.0;
  // Single: Venus[0]. Double: Venus 1 against Sun 1, Venus 2 against Sun 2.
  std::array<VenusPosition, 2> Venus{};
  // Double exposure only: angular radius of the Sun in minutes of arc.
  double SunAngularRadius = 0.0;
};

// Reads Circles, SunShiftX/Y and MeasurementInputs; changes nothing.
// Preconditions, which the adjustment guarantees by refusing such circles:
// SunImageCount is 1 or 2, every Sun circle used has a radius of at least 1,
// a double exposure has a non-zero Sun shift, and the declination and
// rotation angle are finite. A violation raises std::invalid_argument, so no
// infinite or undefined value ever reaches the results.
EvaluationResult ComputeTransitPosition();
