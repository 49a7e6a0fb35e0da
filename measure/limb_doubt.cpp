// What the Sun's limb leaves unexplained. The profile's model fits the
// limb's radial brightness; where the real limb follows another law or blur
// the fit still converges, and the radius moves by more than its scatter
// says. Two signs of that are read here: the binned residuals standing
// above their noise, and the steepest point of the limb, measured by the
// rays, against where the fitted model puts it.
#include <algorithm>
#include <cmath>

#include "measure/fit_detail.h"

namespace measure::fitdetail {
namespace {

// Depth of the residuals' bins, px: a few hundred samples each on any
// disc, narrow against the blur.
constexpr double MisfitBin = 0.25;
// Bins with fewer samples tell nothing of their noise.
constexpr double MinBinSamples = 3;
// The model is laid out at this step for the rays' view of it, px, ...
constexpr double ModelStep = 0.05;
// ... over this many blurs plus px either side of the edge.
constexpr double ModelReachSigmas = 4;
constexpr double ModelReachPx = 8;
// Bilinear sampling between pixel centres smooths like a triangle of one
// pixel: a Gaussian of this variance, px^2.
constexpr double BilinearVariance = 1.0 / 6;

// The model's basis at a depth below the edge: what the profile's linear
// parts (sky, amplitude, a tilt with depth) and its shift would still take
// up of a residual.
void Basis(const LimbProfile& limb, double depth, double f[4]) {
  const double shape = limb.Shape(depth);
  f[0] = 1;
  f[1] = shape;
  f[2] = depth * shape;
  f[3] = limb.Slope(limb.Edge + depth) / limb.Amplitude;
}

}  // namespace

double LimbMisfit(const std::vector<double>& dist, const std::vector<double>& value, const LimbProfile& limb) {
  if (!limb.Ok || dist.empty() || dist.size() != value.size() || !(limb.Amplitude > 0)) return 0;
  double lo = 0, hi = 0;
  Extent(dist, lo, hi);
  lo -= limb.Edge;
  hi -= limb.Edge;
  const int nb = static_cast<int>((hi - lo) / MisfitBin) + 1;
  std::vector<double> n(nb), s(nb), s2(nb);
  // The model read off its table here rather than through Value, whose
  // checks and division per sample cost more than the rest of the loop;
  // samples off the table (none in a band the profile was fitted to) take
  // Value.
  const double* table = limb.Table.data();
  const bool tabled = limb.Table.size() > 1 && limb.Step > 0;
  const double tableEnd = tabled ? static_cast<double>(limb.Table.size() - 1) : 0.0;
  const double perStep = tabled ? 1 / limb.Step : 0.0;
  for (std::size_t i = 0; i < dist.size(); ++i) {
    const double depth = dist[i] - limb.Edge;
    const int b = std::clamp(static_cast<int>((depth - lo) / MisfitBin), 0, nb - 1);
    const double u = (depth - limb.Start) * perStep;
    double model;
    if (u >= 0 && u < tableEnd) {
      const int k = static_cast<int>(u);
      model = limb.Sky + limb.Amplitude * (table[k] + (u - k) * (table[k + 1] - table[k]));
    } else {
      model = limb.Value(dist[i]);
    }
    const double r = value[i] - model;
    n[b] += 1;
    s[b] += r;
    s2[b] += r * r;
  }
  // The bins' mean residuals, less what the linear parts take up: the
  // profile's own fit has a tilt the model does not keep.
  double a[4][4] = {}, v[4] = {};
  std::vector<double> mean(nb), var(nb);
  for (int b = 0; b < nb; ++b) {
    if (n[b] < MinBinSamples) continue;
    mean[b] = s[b] / n[b];
    var[b] = std::max(0.0, (s2[b] - n[b] * mean[b] * mean[b]) / (n[b] - 1));
    double f[4];
    Basis(limb, lo + (b + 0.5) * MisfitBin, f);
    for (int p = 0; p < 4; ++p) {
      v[p] += n[b] * f[p] * mean[b];
      for (int q = 0; q < 4; ++q) a[p][q] += n[b] * f[p] * f[q];
    }
  }
  if (!SolveInPlace(a, v, 4, AnyScaleMinPivot)) return 0;
  // Near the edge, where the radius is decided: the residuals' mean square
  // less the part their noise explains.
  const double reach = 2 * std::sqrt(limb.Sigma * limb.Sigma + 1.0 / 12) + 1;
  double excess = 0, weight = 0;
  for (int b = 0; b < nb; ++b) {
    const double depth = lo + (b + 0.5) * MisfitBin;
    if (n[b] < MinBinSamples || std::abs(depth) >= reach) continue;
    double f[4];
    Basis(limb, depth, f);
    double r = mean[b];
    for (int p = 0; p < 4; ++p) r -= v[p] * f[p];
    excess += n[b] * (r * r - var[b] / n[b]);
    weight += n[b];
  }
  double slope = 0;
  for (double t = -3 * reach; t < 1; t += ModelStep) slope = std::max(slope, std::abs(limb.Slope(limb.Edge + t)));
  if (!(weight > 0) || !(slope > 0)) return 0;
  return std::sqrt(std::max(0.0, excess / weight)) / slope;
}

double SteepestOfModel(const LimbProfile& limb, double clipLevel) {
  if (!limb.Ok) return NAN;
  const double reach = ModelReachSigmas * limb.Sigma + ModelReachPx;
  // The recorded limb: the model, cut where the picture clips, then
  // smoothed as bilinear sampling does.
  const int count = static_cast<int>(2 * reach / ModelStep) + 1;
  std::vector<double> raw(count);
  for (int i = 0; i < count; ++i) raw[i] = std::min(limb.Value(limb.Edge - reach + i * ModelStep), clipLevel);
  const double sb = std::sqrt(BilinearVariance) / ModelStep;
  const int h = static_cast<int>(std::ceil(4 * sb));
  std::vector<double> g(2 * h + 1);
  double sum = 0;
  for (int t = -h; t <= h; ++t) sum += g[t + h] = std::exp(-0.5 * t * t / (sb * sb));
  for (double& w : g) w /= sum;
  // Resampled at the rays' step.
  const int every = static_cast<int>(std::lround(RayStep / ModelStep));
  std::vector<double> samples;
  for (int i = 0; i < count; i += every) {
    double x = 0;
    for (int t = -h; t <= h; ++t) x += g[t + h] * raw[std::clamp(i + t, 0, count - 1)];
    samples.push_back(x);
  }
  const EdgeKernel kernel(RaySmooth);
  const double p = SteepestPoint(samples, 0, static_cast<int>(samples.size()) - 1, kernel, -1);
  if (!std::isfinite(p)) return NAN;
  return limb.Edge - reach + p * RayStep;
}

}  // namespace measure::fitdetail
