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
// About this many samples, whatever the disc's size.
constexpr double DeepSamples = 40000;
// Depth bins across the annulus, and the fewest samples a bin needs.
constexpr int DeepBins = 48;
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
// ... and taken only where it leaves less than this part of the
// quadratic's misfit: the quadratic has a free part more and is the law
// in visible light.
constexpr double PowerMargin = 0.5;

// Least squares of the bins' levels by amp mu^a at one exponent: the
// amplitude and the weighted sum of squares.
double PowerMisfit(const std::vector<double>& mu, const std::vector<double>& level, const std::vector<double>& w,
                   double a, double& amp) {
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < mu.size(); ++i) {
    const double f = std::pow(mu[i], a);
    sxy += w[i] * f * level[i];
    sxx += w[i] * f * f;
  }
  amp = sxx > 0 ? sxy / sxx : 0;
  double sse = 0;
  for (std::size_t i = 0; i < mu.size(); ++i) {
    const double r = level[i] - amp * std::pow(mu[i], a);
    sse += w[i] * r * r;
  }
  return sse;
}

}  // namespace

LimbLaw FitLimbLaw(const std::vector<double>& distance, const std::vector<double>& level,
                   const std::vector<double>& weight, double radius) {
  LimbLaw out;
  const std::size_t n = distance.size();
  if (n < 4 || level.size() != n || weight.size() != n || !(radius > 0)) return out;
  std::vector<double> mu(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double rho = std::clamp(distance[i] / radius, 0.0, 1.0);
    mu[i] = std::sqrt(1 - rho * rho);
  }
  // The quadratic: c0 + c1 mu + c2 mu^2, linear in all three.
  double m[3][3] = {}, v[3] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const double f[3] = {1, mu[i], mu[i] * mu[i]};
    for (int p = 0; p < 3; ++p) {
      v[p] += weight[i] * f[p] * level[i];
      for (int q = 0; q < 3; ++q) m[p][q] += weight[i] * f[p] * f[q];
    }
  }
  double quadSse = INFINITY;
  double c[3] = {v[0], v[1], v[2]};
  if (SolveInPlace(m, c, 3, AnyScaleMinPivot)) {
    quadSse = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double r = level[i] - (c[0] + c[1] * mu[i] + c[2] * mu[i] * mu[i]);
      quadSse += weight[i] * r * r;
    }
  }
  // The power law: its exponent by golden section (the misfit has one
  // minimum in it), the amplitude linear.
  const double golden = 0.3819660;
  double lo = PowerLow, hi = PowerHigh, amp = 0;
  double x1 = lo + golden * (hi - lo), x2 = hi - golden * (hi - lo);
  double f1 = PowerMisfit(mu, level, weight, x1, amp), f2 = PowerMisfit(mu, level, weight, x2, amp);
  for (int it = 0; it < 40 && hi - lo > 1e-4; ++it) {
    if (f1 < f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = lo + golden * (hi - lo);
      f1 = PowerMisfit(mu, level, weight, x1, amp);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = hi - golden * (hi - lo);
      f2 = PowerMisfit(mu, level, weight, x2, amp);
    }
  }
  const double a = 0.5 * (lo + hi);
  const double powerSse = PowerMisfit(mu, level, weight, a, amp);

  const double quadAmp = c[0] + c[1] + c[2];
  const bool quadOk = std::isfinite(quadSse) && quadAmp > 0;
  const bool powerOk = amp > 0 && a > PowerLow + 1e-3 && a < PowerHigh - 1e-3;
  if (powerOk && (!quadOk || powerSse < PowerMargin * quadSse)) {
    out.Kind = LimbLaw::Family::Power;
    out.A = a;
    out.Measured = true;
    return out;
  }
  if (!quadOk) return out;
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
  const int stride = std::max(1, static_cast<int>(area / DeepSamples));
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
  std::vector<double> binDist, binLevel, binWeight, dev;
  for (int b = 0; b < DeepBins; ++b) {
    const std::vector<double>& v = bins[b];
    if (v.size() < MinBinSamples) continue;
    const double median = Median(v);
    dev.clear();
    for (double x : v) dev.push_back(std::abs(x - median));
    const double spread = 1.4826 * MedianInPlace(dev);
    const double cut = std::max(ClipSigmas * spread, ClipFloor * std::abs(median - sky));
    double sum = 0, sumR = 0, kept = 0;
    for (std::size_t k = 0; k < v.size(); ++k)
      if (std::abs(v[k] - median) <= cut) {
        sum += v[k];
        sumR += radii[b][k];
        kept += 1;
      }
    if (kept < MinBinSamples) continue;
    binDist.push_back(sumR / kept);
    binLevel.push_back(sum / kept - sky);
    binWeight.push_back(kept);
  }
  if (binDist.size() < static_cast<std::size_t>(MinBins)) return {};
  return FitLimbLaw(binDist, binLevel, binWeight, radius);
}

}  // namespace measure::fitdetail
