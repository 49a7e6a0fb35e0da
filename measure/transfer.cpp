#include "measure/transfer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "imageio/srgb.h"
#include "measure/fit.h"
#include "measure/fit_detail.h"

namespace measure {

namespace {

using imageio::TransferCurve;
using Kind = TransferCurve::Kind;

// Half the width of the band about the limb, px, in blurs and beyond them:
// the profile's fit wants radius +- (4 sigma + 3).
constexpr double BandBlurs = 4.5;
constexpr double BandMargin = 4.0;
// Samples of the band at most: enough for the misfit's bins at any radius.
constexpr std::size_t MaxSamples = 400'000;
// Width of the bins the residuals are judged in, px: wide enough for
// thousands of pixels each on any Sun.
constexpr double JudgeBin = 0.5;
constexpr int MinBinPixels = 10;
// An overexposed Sun: the profile does not model the flat top, so the band
// keeps only what lies this far (px) outside the last pixel at the top level.
constexpr double ClipMargin = 0.5;
// "Clearly better": a misfit this many times smaller, and smaller by this
// much (in units of the bins' noise), than that of the curve read.
constexpr double ClearFactor = 3.0;
constexpr double ClearMargin = 10.0;
// Between sRGB and a pure power law the limb says less: they bend it alike
// (sRGB lies between gamma 2.2 and 2.4 over most of its range), while the
// profile's own misfit under the right curve reaches hundreds on a small or
// undersampled Sun (blur 0.8 px). So one replaces the other only by this
// larger factor; linear against either stays at ClearFactor, where the
// wrong curve scores a hundred to a thousand times the right one.
constexpr double ClearBendFactor = 10.0;
// And every other candidate's misfit this many times the best one's.
constexpr double RunnerUpFactor = 2.0;

// The stored number (0..1) behind a sample decoded under `curve`.
double Stored(double light, const TransferCurve& curve) {
  switch (curve.Type) {
    case Kind::Linear: return light;
    case Kind::Gamma: return std::pow(light, 1 / curve.Gamma);
    default: return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
  }
}

double Light(double stored, const TransferCurve& curve) {
  switch (curve.Type) {
    case Kind::Linear: return stored;
    case Kind::Gamma: return std::pow(stored, curve.Gamma);
    default: return imageio::SrgbToLinear(stored);
  }
}

struct Band {
  std::vector<double> Distance;
  std::vector<std::uint16_t> Value;
  double Radius = 0, HalfWidth = 0;
};

// An overexposed Sun: the band is cut inside the outermost distance at
// which any pixel reached the top level. The cut goes by distance, not by
// value, so that the noise of the pixels kept is not cut off on one side.
void LeaveOutClipped(Band& b) {
  if (b.Value.empty()) return;
  const std::uint16_t top = *std::max_element(b.Value.begin(), b.Value.end());
  double cut = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < b.Value.size(); ++i)
    if (b.Value[i] == top) cut = std::max(cut, b.Distance[i]);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < b.Value.size(); ++i) {
    if (b.Distance[i] <= cut + ClipMargin) continue;
    b.Distance[kept] = b.Distance[i];
    b.Value[kept++] = b.Value[i];
  }
  b.Distance.resize(kept);
  b.Value.resize(kept);
}

// The pixels within the band about the circle, other discs left out.
Band SampleBand(const imageio::Channel& c, const FitResult& sun, const std::vector<CircleF>& others) {
  Band b;
  const double X = sun.Circle.X, Y = sun.Circle.Y, R = sun.Circle.R;
  const double w = BandBlurs * sun.EdgeBlur + BandMargin;
  b.Radius = R;
  b.HalfWidth = w;
  const double area = 4 * 3.141592653589793 * R * w;
  const std::size_t every = static_cast<std::size_t>(std::max(1.0, std::ceil(area / MaxSamples)));
  std::size_t seen = 0;
  const int y0 = std::max(0, static_cast<int>(std::floor(Y - R - w))),
            y1 = std::min(c.Height - 1, static_cast<int>(std::ceil(Y + R + w)));
  for (int y = y0; y <= y1; ++y) {
    const double dy = y - Y;
    const double outer = (R + w) * (R + w) - dy * dy;
    if (outer < 0) continue;
    const double reach = std::sqrt(outer);
    const int x0 = std::max(0, static_cast<int>(std::floor(X - reach))),
              x1 = std::min(c.Width - 1, static_cast<int>(std::ceil(X + reach)));
    const std::uint16_t* row = c.Row(y);
    for (int x = x0; x <= x1; ++x) {
      const double d = std::hypot(x - X, dy);
      if (std::abs(d - R) > w) continue;
      if (seen++ % every != 0) continue;
      bool masked = false;
      for (const CircleF& o : others) masked = masked || std::hypot(x - o.X, y - o.Y) < o.R + w + 2;
      if (masked) continue;
      b.Distance.push_back(d);
      b.Value.push_back(row[x]);
    }
  }
  if (sun.Clipped) LeaveOutClipped(b);
  return b;
}

// Mean square of the binned residuals about the fitted profile, each in
// units of its bin's standard error.
double Misfit(const Band& band, const std::vector<double>& light) {
  const fitdetail::LimbProfile p = fitdetail::FitLimbProfile(band.Distance, light, band.Radius);
  if (!p.Ok) return std::numeric_limits<double>::infinity();
  const int bins = static_cast<int>(std::ceil(2 * band.HalfWidth / JudgeBin)) + 1;
  std::vector<double> sum(bins, 0.0), square(bins, 0.0), n(bins, 0.0);
  for (std::size_t i = 0; i < light.size(); ++i) {
    const int k = std::clamp(static_cast<int>((band.Distance[i] - band.Radius + band.HalfWidth) / JudgeBin), 0, bins - 1);
    const double r = light[i] - p.Value(band.Distance[i]);
    sum[k] += r;
    square[k] += r * r;
    n[k] += 1;
  }
  double total = 0;
  int used = 0;
  for (int k = 0; k < bins; ++k) {
    if (n[k] < MinBinPixels) continue;
    const double mean = sum[k] / n[k];
    const double variance = std::max((square[k] - n[k] * mean * mean) / (n[k] - 1), 1e-12);
    total += mean * mean / (variance / n[k]);
    ++used;
  }
  return used > 0 ? total / used : std::numeric_limits<double>::infinity();
}

std::size_t IndexOf(const TransferCurve& curve) {
  const std::vector<TransferCurve>& all = CandidateCurves();
  return static_cast<std::size_t>(std::find(all.begin(), all.end(), curve) - all.begin());
}

}  // namespace

std::string CurveChoice::FromName() const {
  switch (From) {
    case CurveSource::File: return "file";
    case CurveSource::Limb: return "limb";
    case CurveSource::Option: return "option";
    case CurveSource::Default: break;
  }
  return "default";
}

const std::vector<TransferCurve>& CandidateCurves() {
  static const std::vector<TransferCurve> curves = {
      {Kind::Linear}, {Kind::Srgb}, {Kind::Gamma, 1.8}, {Kind::Gamma, 2.0}, {Kind::Gamma, 2.2}, {Kind::Gamma, 2.4},
  };
  return curves;
}

LimbVerdict JudgeCurves(const imageio::Channel& channel, const TransferCurve& decoded) {
  LimbVerdict verdict;
  if (decoded.Type == Kind::Profile || decoded.Type == Kind::Table) return verdict;
  DiscFitter fitter(channel);
  const std::vector<CircleF> discs = fitter.SunDiscs();
  if (discs.empty()) return verdict;
  const auto largest = std::max_element(discs.begin(), discs.end(),
                                        [](const CircleF& a, const CircleF& b) { return a.R < b.R; });
  const FitResult sun = fitter.FitSun(largest->X, largest->Y);
  if (!sun.Found) return verdict;
  std::vector<CircleF> others;
  for (const CircleF& d : discs)
    if (&d != &*largest) others.push_back(d);
  const Band band = SampleBand(channel, sun, others);
  if (band.Value.size() < 1000) return verdict;

  const std::vector<TransferCurve>& candidates = CandidateCurves();
  std::vector<double> stored(65536);
  for (std::size_t v = 0; v < stored.size(); ++v) stored[v] = Stored(v / 65535.0, decoded);
  std::vector<double> table(65536), light(band.Value.size());
  for (const TransferCurve& candidate : candidates) {
    for (std::size_t v = 0; v < table.size(); ++v) table[v] = 65535.0 * Light(stored[v], candidate);
    for (std::size_t i = 0; i < light.size(); ++i) light[i] = table[band.Value[i]];
    verdict.Misfit.push_back(Misfit(band, light));
  }
  verdict.Best = static_cast<std::size_t>(std::min_element(verdict.Misfit.begin(), verdict.Misfit.end()) -
                                          verdict.Misfit.begin());
  verdict.Measured = std::isfinite(verdict.Misfit[verdict.Best]);
  return verdict;
}

std::optional<TransferCurve> ClearWinner(const LimbVerdict& verdict, const TransferCurve& current) {
  if (!verdict.Measured) return std::nullopt;
  const std::size_t c = IndexOf(current);
  if (c >= verdict.Misfit.size() || verdict.Best == c) return std::nullopt;
  const double best = verdict.Misfit[verdict.Best], now = verdict.Misfit[c];
  const bool bothBent = current.Type != Kind::Linear && CandidateCurves()[verdict.Best].Type != Kind::Linear;
  const double factor = bothBent ? ClearBendFactor : ClearFactor;
  if (!(now > factor * best && now - best > ClearMargin)) return std::nullopt;
  // A verdict that hesitates between two candidates is no verdict: so it
  // goes where only the foot of an overexposed limb shows, whose shape
  // several curves bend alike.
  for (std::size_t i = 0; i < verdict.Misfit.size(); ++i)
    if (i != verdict.Best && !(verdict.Misfit[i] > RunnerUpFactor * best)) return std::nullopt;
  return CandidateCurves()[verdict.Best];
}

CurveChoice DecideCurve(const imageio::Photograph& photo, const std::optional<TransferCurve>& forced) {
  const imageio::Metadata& info = photo.Info();
  if (forced && photo.UseCurve(*forced)) return {*forced, CurveSource::Option};
  if (info.CurveStated) return {info.Curve, CurveSource::File};
  const bool ambiguous = info.SourceBits == 16 && (info.Format == "PNG" || info.Format == "TIFF");
  if (ambiguous) {
    const TransferCurve current = info.Curve;
    const std::optional<TransferCurve> winner = ClearWinner(JudgeCurves(photo.Luminance(), current), current);
    if (winner && photo.UseCurve(*winner)) return {*winner, CurveSource::Limb};
  }
  return {info.Curve, CurveSource::Default};
}

}  // namespace measure
