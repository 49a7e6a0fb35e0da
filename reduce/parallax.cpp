#include "reduce/parallax.h"

#include <cmath>
#include <string>

#include "reduce/sky_ephemeris.h"

namespace reduce {

namespace {

// The step in K over which the offsets' slopes are taken: they are nearly
// linear in K, and a step this size stands far above the fit's noise.
constexpr double SlopeStep = 0.05;

std::vector<StationResult> ReduceAll(sky::Planet planet, const std::vector<ParallaxStation>& stations,
                                     const std::vector<MirrorChoice>& mirrors, double scale) {
  sky::Conventions conventions;
  conventions.parallax_scale = scale;
  std::vector<StationResult> out;
  for (std::size_t s = 0; s < stations.size(); ++s) {
    const SkyEphemeris eph(planet, stations[s].Site, stations[s].Greatest, conventions);
    try {
      out.push_back(Reduce(stations[s].Observations, eph, mirrors[s]));
    } catch (const ReduceError& e) {
      // Say which station could not be reduced.
      throw ReduceError("station " + std::to_string(s + 1) + ": " + e.what());
    }
  }
  return out;
}

}  // namespace

ParallaxResult FitParallax(sky::Planet planet, const std::vector<ParallaxStation>& stations) {
  const std::size_t n = stations.size();
  if (n < 2) throw ReduceError("the parallax needs two stations or more");
  std::vector<MirrorChoice> mirrors;
  for (const ParallaxStation& s : stations) mirrors.push_back(s.Mirror);

  std::vector<StationResult> first = ReduceAll(planet, stations, mirrors, 1.0);
  // The mirror, once the data decided it, stays: the scale only moves the
  // track by arcseconds.
  for (std::size_t s = 0; s < n; ++s) mirrors[s] = first[s].Mirrored ? MirrorChoice::Mirrored : MirrorChoice::Upright;
  const std::vector<StationResult> stepped = ReduceAll(planet, stations, mirrors, 1.0 + SlopeStep);
  std::vector<double> slope(n);
  for (std::size_t s = 0; s < n; ++s) slope[s] = (stepped[s].TrackOffset - first[s].TrackOffset) / SlopeStep;

  ParallaxResult r;
  double k = 1.0;
  std::vector<StationResult> at = first;
  for (int iter = 0; iter < 6; ++iter) {
    // The offsets a_s + b_s d must agree in one shared offset c: weighted
    // least squares in d (the change of K) and c.
    double w = 0, wb = 0, wbb = 0, wa = 0, wab = 0;
    for (std::size_t s = 0; s < n; ++s) {
      const double sigma = std::max(at[s].TrackOffsetSigma, 1e-6);
      const double ws = 1 / (sigma * sigma), a = at[s].TrackOffset, b = slope[s];
      w += ws, wb += ws * b, wbb += ws * b * b, wa += ws * a, wab += ws * a * b;
    }
    const double det = wbb * w - wb * wb;
    if (!(det > 1e-12 * wbb * w))
      throw ReduceError("the stations' tracks do not separate the parallax from a common offset: "
                        "take stations far apart in latitude");
    const double d = (wb * wa - w * wab) / det;
    const double c = (wbb * wa - wb * wab) / det;
    r.Scale = k + d;
    r.ScaleSigma = std::sqrt(w / det);
    r.SharedOffset = c;
    r.Chi2 = 0;
    r.Offsets.clear(), r.OffsetSigmas.clear(), r.OffsetSlopes = slope;
    for (std::size_t s = 0; s < n; ++s) {
      const double sigma = std::max(at[s].TrackOffsetSigma, 1e-6);
      const double e = (at[s].TrackOffset + slope[s] * d - c) / sigma;
      r.Chi2 += e * e;
      r.Offsets.push_back(at[s].TrackOffset + slope[s] * d);
      r.OffsetSigmas.push_back(sigma);
    }
    if (std::abs(d) < 1e-6 || std::abs(d) < 0.01 * r.ScaleSigma || iter == 5) break;
    k += d;
    at = ReduceAll(planet, stations, mirrors, k);
  }
  r.Dof = static_cast<int>(n) - 2;
  // Offsets that scatter more than their sigmas say widen the result's.
  if (r.Dof > 0 && r.Chi2 > r.Dof) r.ScaleSigma *= std::sqrt(r.Chi2 / r.Dof);
  if (!(r.Scale > 0) || !std::isfinite(r.ScaleSigma))
    throw ReduceError("the fit gives no positive parallax scale: the stations' tracks lie the wrong way round");

  r.Stations = at;
  double sum2 = 0, count = 0;
  for (std::size_t s = 0; s < n; ++s) {
    // The data's verdict on the mirror, from the first reduction.
    r.Stations[s].MirrorForced = first[s].MirrorForced;
    r.Stations[s].MirrorChi2Difference = first[s].MirrorChi2Difference;
    int used = 0;
    for (const PhotoResult& p : at[s].Photos) (p.Outlier ? r.Outliers : used) += 1;
    sum2 += used * (at[s].RmsAlong * at[s].RmsAlong + at[s].RmsAcross * at[s].RmsAcross) / 2;
    count += used;
  }
  r.ResidualRms = count > 0 ? std::sqrt(sum2 / count) : 0;
  r.Au = AuKm / r.Scale;
  r.AuSigma = AuKm * r.ScaleSigma / (r.Scale * r.Scale);
  r.SolarParallax = SolarParallaxArcsec * r.Scale;
  r.SolarParallaxSigma = SolarParallaxArcsec * r.ScaleSigma;
  r.RadiusSigma = r.Scale * SunRadiusUncertainty / ConventionalSunRadius;
  r.TotalSigma = std::hypot(r.ScaleSigma, r.RadiusSigma);
  return r;
}

}  // namespace reduce
