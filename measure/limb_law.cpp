// The limb-darkening law read from the face, well inside the limb. In the
// narrow band about the edge the law's shape and the edge's place trade
// off: a law of the wrong family moves the radius by a fair part of a
// pixel. Deeper in, the face shows the law alone (no blur, and JPEG's
// blocks average out round the disc), so its family and shape are measured
// there and the band about the edge is left to fit the edge.
#include <algorithm>
#include <cmath>

#include "measure/fit_detail.h"

namespace measure::fitdetail {
namespace {

// The face is read to this part of the radius deep, where mu reaches
// about 0.85: deep enough to tell the families apart, shallow enough that
// vignetting changes little across it.
constexpr double DeepFraction = 0.35;
// About this many samples on a large disc; on one smaller than
// DeepSmallRadius, where the families differ less over the annulus, more by
// the square of the ratio (every pixel at R 400 or less).
constexpr double DeepSamples = 20000;
constexpr double DeepSmallRadius = 600;
// Depth bins across the annulus, and the fewest samples a bin needs.
constexpr int DeepBins = 40;
constexpr double MinBinSamples = 30;
// Fewer usable bins than this, or an annulus shallower than this many px:
// too little face to measure the law on.
constexpr int MinBins = 24;
constexpr double MinDepthPx = 20;
// A bin's samples further from its median than this many robust sigmas
// (and this part of its level) are a planet, a spot or a hot pixel.
constexpr double ClipSigmas = 4;
constexpr double ClipFloor = 0.02;
// The power law's exponent is sought in this range ...
constexpr double PowerLow = 0.05, PowerHigh = 2.0;
// ... and taken only where it fits clearly better than the quadratic,
// which has a free part more and is the law in visible light: its
// chi-square this far below the quadratic's (a likelihood ratio of
// e^-12), the samples' noise their scatter within the bins, and its
// misfit below this part of the quadratic's, for a face whose slow changes
// (vignetting) or JPEG's rounding leave both far above the noise.
constexpr double PowerChiSquareMargin = 25;
constexpr double PowerMisfitRatio = 0.7;
// Where the power law's misfit is within this factor of the quadratic's,
// the face alone does not tell them apart: over the face's range of mu
// either family bends alike, within the JPEG's and the curve's rounding,
// and they part only toward the limb.
constexpr double PowerRivalRatio = 3;

// Golden-section search for the least of f over [lo, hi] (one minimum
// there), to `tol`; the argument found.
template <typename F>
double Golden(F&& f, double lo, double hi, double tol) {
  const double golden = 0.3819660;
  double x1 = lo + golden * (hi - lo), x2 = hi - golden * (hi - lo);
  double f1 = f(x1), f2 = f(x2);
  while (hi - lo > tol) {
    if (f1 < f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = lo + golden * (hi - lo);
      f1 = f(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = hi - golden * (hi - lo);
      f2 = f(x2);
    }
  }
  return 0.5 * (lo + hi);
}

// The bins' mu against the edge `radius`, and its logarithm.
void MuAt(const std::vector<double>& distance, double radius, std::vector<double>& mu, std::vector<double>& logMu) {
  for (std::size_t i = 0; i < distance.size(); ++i) {
    const double rho = std::clamp(distance[i] / radius, 0.0, 1.0);
    mu[i] = std::sqrt(std::max(1e-12, 1 - rho * rho));
    logMu[i] = std::log(mu[i]);
  }
}

// Weighted least squares of level by c0 + c1 mu + c2 mu^2: the sum of
// squares, INFINITY when singular.
double QuadraticMisfit(const std::vector<double>& mu, const std::vector<double>& level, const std::vector<double>& w,
                       double (&c)[3]) {
  double m[3][3] = {}, v[3] = {};
  for (std::size_t i = 0; i < mu.size(); ++i) {
    const double f[3] = {1, mu[i], mu[i] * mu[i]};
    for (int p = 0; p < 3; ++p) {
      v[p] += w[i] * f[p] * level[i];
      for (int q = 0; q < 3; ++q) m[p][q] += w[i] * f[p] * f[q];
    }
  }
  c[0] = v[0];
  c[1] = v[1];
  c[2] = v[2];
  if (!SolveInPlace(m, c, 3, AnyScaleMinPivot)) return INFINITY;
  double sse = 0;
  for (std::size_t i = 0; i < mu.size(); ++i) {
    const double r = level[i] - (c[0] + c[1] * mu[i] + c[2] * mu[i] * mu[i]);
    sse += w[i] * r * r;
  }
  return sse;
}

// Weighted least squares of level by amp mu^a at one exponent: the sum of
// squares.
double PowerMisfit(const std::vector<double>& logMu, const std::vector<double>& level, const std::vector<double>& w,
                   double a, double& amp) {
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < logMu.size(); ++i) {
    const double f = std::exp(a * logMu[i]);
    sxy += w[i] * f * level[i];
    sxx += w[i] * f * f;
    syy += w[i] * level[i] * level[i];
  }
  amp = sxx > 0 ? sxy / sxx : 0;
  return std::max(0.0, syy - amp * sxy);
}

}  // namespace

LimbLaw FitLimbLaw(const std::vector<double>& distance, const std::vector<double>& level,
                   const std::vector<double>& weight, double noise, double radius) {
  LimbLaw out;
  const std::size_t n = distance.size();
  if (n < 4 || level.size() != n || weight.size() != n || !(radius > 0) || !(noise > 0)) return out;
  std::vector<double> mu(n), logMu(n);
  MuAt(distance, radius, mu, logMu);
  // The quadratic, linear in its three parts.
  double c[3] = {};
  const double quadSse = QuadraticMisfit(mu, level, weight, c);
  const double quadAmp = c[0] + c[1] + c[2];
  // The power law: its exponent by golden section, the amplitude linear.
  double amp = 0;
  const double a =
      Golden([&](double x) { return PowerMisfit(logMu, level, weight, x, amp); }, PowerLow, PowerHigh, 1e-4);
  const double powerSse = PowerMisfit(logMu, level, weight, a, amp);
  const bool quadOk = std::isfinite(quadSse) && quadAmp > 0;
  const bool powerOk = amp > 0 && a > PowerLow + 1e-3 && a < PowerHigh - 1e-3;
  const bool clearlyBetter =
      (quadSse - powerSse) / noise > PowerChiSquareMargin && powerSse < PowerMisfitRatio * quadSse;
  if (powerOk && (!quadOk || clearlyBetter)) {
    out.Kind = LimbLaw::Family::Power;
    out.A = a;
    out.Measured = true;
    return out;
  }
  if (!quadOk) return out;
  out.PowerRival = powerOk && powerSse < PowerRivalRatio * quadSse;
  out.A = a;
  out.U = c[1] / quadAmp;
  out.V = c[2] / quadAmp;
  out.Measured = true;
  return out;
}

LimbLaw MeasureLimbLaw(const imageio::Channel& c, double cx, double cy, double radius, double from,
                       const std::vector<char>& masked, double clipLevel, double sky) {
  // An overexposed face shows no law; its limb keeps the assumed one.
  if (std::isfinite(clipLevel) || !(radius > 0)) return {};
  const double ro = radius - from, ri = std::max(0.0, radius * (1 - DeepFraction));
  if (ro - ri < MinDepthPx) return {};
  const double area = 3.14159265358979 * (ro * ro - ri * ri);
  const double small = std::max(1.0, DeepSmallRadius / radius);
  const int stride = std::max(1, static_cast<int>(area / (DeepSamples * small * small)));
  std::vector<double> dist, value;
  SampleBand(c, cx, cy, ri, ro, stride, masked, clipLevel, dist, value);
  if (dist.size() < static_cast<std::size_t>(MinBins * MinBinSamples)) return {};
  // By depth; each bin's level its mean once the planet, spots and odd
  // pixels are left out.
  std::vector<std::vector<double>> bins(DeepBins);
  std::vector<std::vector<double>> radii(DeepBins);
  const double width = (ro - ri) / DeepBins;
  for (std::size_t i = 0; i < dist.size(); ++i) {
    const int b = std::clamp(static_cast<int>((dist[i] - ri) / width), 0, DeepBins - 1);
    bins[b].push_back(value[i]);
    radii[b].push_back(dist[i]);
  }
  std::vector<double> binDist, binLevel, binWeight, dev, variances;
  for (int b = 0; b < DeepBins; ++b) {
    const std::vector<double>& v = bins[b];
    if (v.size() < MinBinSamples) continue;
    const double median = Median(v);
    dev.clear();
    for (double x : v) dev.push_back(std::abs(x - median));
    const double spread = 1.4826 * MedianInPlace(dev);
    const double cut = std::max(ClipSigmas * spread, ClipFloor * std::abs(median - sky));
    double sum = 0, sum2 = 0, sumR = 0, kept = 0;
    for (std::size_t k = 0; k < v.size(); ++k)
      if (std::abs(v[k] - median) <= cut) {
        sum += v[k] - median;
        sum2 += (v[k] - median) * (v[k] - median);
        sumR += radii[b][k];
        kept += 1;
      }
    if (kept < MinBinSamples) continue;
    const double mean = sum / kept;
    variances.push_back((sum2 - kept * mean * mean) / (kept - 1));
    binDist.push_back(sumR / kept);
    binLevel.push_back(median + mean - sky);
    binWeight.push_back(kept);
  }
  if (binDist.size() < static_cast<std::size_t>(MinBins)) return {};
  // A sample's noise: the bins' typical scatter, at least a quarter of a
  // 16-bit step squared.
  const double noise = std::max(Median(variances), 0.25);
  return FitLimbLaw(binDist, binLevel, binWeight, noise, radius);
}

}  // namespace measure::fitdetail
