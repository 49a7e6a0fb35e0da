#include "measure/sigmas.h"

#include <cmath>
#include <numbers>

namespace measure {
namespace {

constexpr int Parameters = 12;  // X, Y, R of the four circles
constexpr int Outputs = 9;      // rho, theta, x, y of two planets; angular radius
// Correlation of the radius errors of a double exposure's two Suns, as the
// generated photographs show it.
constexpr double SunRadiusCorrelation = 0.9;

// The results as smooth functions of the circles, in the measurement's own
// frame (y up, angles in radians); only their derivatives are used.
void Results(const Measurement& m, const double* p, double* out) {
  auto planet = [&](int sun, int planet, double reference, double* o) {
    const double dx = p[3 * planet] - p[3 * sun];
    const double dy = p[3 * sun + 1] - p[3 * planet + 1];
    const double r = p[3 * sun + 2];
    const double theta = std::atan2(dy, dx) - reference;
    const double rho = std::hypot(dx, dy) / r;
    o[0] = rho;
    o[1] = theta;
    o[2] = rho * std::cos(theta);
    o[3] = rho * std::sin(theta);
  };
  for (int i = 0; i < Outputs; ++i) out[i] = 0.0;
  if (m.SunImageCount == 2) {
    const double sx = p[3] - p[0], sy = p[1] - p[4];
    const double shift = std::hypot(sx, sy);
    const double reference = std::atan2(sy, sx);
    planet(0, 2, reference, out);
    planet(1, 3, reference, out + 4);
    out[8] = std::cos(m.Declination) * 15 * m.TimeDifference / 60 / shift * 0.5 * (p[2] + p[5]);
  } else {
    planet(0, 1, m.RotationAngle, out);
  }
}

double Wrapped(double angle) { return std::remainder(angle, 2 * std::numbers::pi); }

}  // namespace

void PropagateSigmas(const Measurement& m, Evaluation& e) {
  double p[Parameters], sigma[Parameters], xy[4];
  for (int k = 0; k < 4; ++k) {
    const CircleF& c = m.Circles[k];
    p[3 * k] = c.X;
    p[3 * k + 1] = c.Y;
    p[3 * k + 2] = c.R;
    sigma[3 * k] = c.XSigma;
    sigma[3 * k + 1] = c.YSigma;
    sigma[3 * k + 2] = c.RSigma;
    xy[k] = c.XYCovariance;
  }
  // Each result's change with each circle's coordinate.
  double slope[Parameters][Outputs] = {};
  for (int j = 0; j < Parameters; ++j) {
    if (!(sigma[j] > 0)) continue;
    // Central differences: the results are smooth at the scale of 1e-3 px,
    // and a step far below the sigma keeps the first-order meaning.
    const double h = 1e-3;
    double plus[Outputs], minus[Outputs];
    const double keep = p[j];
    p[j] = keep + h;
    Results(m, p, plus);
    p[j] = keep - h;
    Results(m, p, minus);
    p[j] = keep;
    for (int i = 0; i < Outputs; ++i) {
      double d = plus[i] - minus[i];
      if (i == 1 || i == 5) d = Wrapped(d);
      slope[j][i] = d / (2 * h);
    }
  }
  double variance[Outputs] = {};
  for (int i = 0; i < Outputs; ++i) {
    for (int j = 0; j < Parameters; ++j) {
      const double scaled = slope[j][i] * sigma[j];
      variance[i] += scaled * scaled;
    }
    // A circle's x and y errors go together where its fit says so (a
    // planet's, along the Sun's radius): a direction across that line,
    // theta's, is then known better than either axis.
    for (int k = 0; k < 4; ++k) variance[i] += 2 * slope[3 * k][i] * slope[3 * k + 1][i] * xy[k];
    // The two Sun images of a double exposure share their limb's law, blur
    // and curve, which decide most of a fitted radius's doubt: their radius
    // errors go together, and so count in the mean radius.
    if (m.SunImageCount == 2)
      variance[i] += 2 * SunRadiusCorrelation * (slope[2][i] * sigma[2]) * (slope[5][i] * sigma[5]);
    variance[i] = std::max(0.0, variance[i]);
  }
  const double degrees = 180 / std::numbers::pi;
  const int planets = m.SunImageCount == 2 ? 2 : 1;
  for (int k = 0; k < planets; ++k) {
    PlanetPosition& pos = e.Planet[k];
    const double* v = variance + 4 * k;
    pos.RhoSigma = std::sqrt(v[0]);
    pos.ThetaSigma = std::sqrt(v[1]) * degrees;
    pos.XSigma = std::sqrt(v[2]);
    pos.YSigma = std::sqrt(v[3]);
  }
  e.SunAngularRadiusSigma = m.SunImageCount == 2 ? std::sqrt(variance[8]) : 0.0;
}

}  // namespace measure
