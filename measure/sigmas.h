#pragma once
// The uncertainty of the results from the uncertainty of the circles.
#include "measure/measurement.h"

namespace measure {

// Fills the sigma fields of `e` (RhoSigma, ThetaSigma in degrees, XSigma and
// YSigma of each planet position; SunAngularRadiusSigma in minutes of arc on
// a double exposure) from the XSigma, YSigma and RSigma of the circles of
// `m`, to first order. The errors of different circles and coordinates are
// taken as independent but for the radii of a double exposure's two Suns,
// which share the limb's model and go together, and for the X and Y of a
// circle that carries their covariance (XYCovariance). Hand circles carry
// sigma 0 and add nothing, so a measurement by hand gets 0 everywhere. The
// exposure times, declination and rotation angle are taken as exact. `e`
// must be Evaluate(m).
void PropagateSigmas(const Measurement& m, Evaluation& e);

}  // namespace measure
