#include "reduce/parallax.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "reduce/sky_ephemeris.h"

namespace reduce {

namespace {

constexpr double Rad = 3.14159265358979323846 / 180.0;

// The step in K over which the offsets' slopes are taken: they are nearly
// linear in K, and a step this size stands far above the fit's noise.
constexpr double SlopeStep = 0.05;

std::vector<StationResult> ReduceAll(sky::Planet planet, const std::vector<ParallaxStation>& stations,
                                     const std::vector<MirrorChoice>& mirrors, double scale, double sunRadius) {
  sky::Conventions conventions;
  conventions.parallax_scale = scale;
  conventions.sun_radius = sunRadius;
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

// The angular radius (arcmin) as venusfit measure states it: the nominal
// drift of 15" a second of time along the parallel over the interval,
// times the Sun's radius over its shift on the picture.
double DriftAngularRadius(double declinationDeg, double interval, double radius, double shift) {
  return 15.0 * std::cos(declinationDeg * Rad) * interval * radius / shift / 60.0;
}

// The double exposures' angular radii against the camera model's for the
// conventional radius: the model draws the same refraction-flattened disc
// and the same refracted shift, so their ratio is the true radius's over the
// conventional one.
DriftRadius MeasureRadius(sky::Planet planet, const std::vector<ParallaxStation>& stations,
                          const std::vector<StationResult>& reduced, double intervalSigma) {
  std::vector<double> ratio, weight;
  double intervals = 0;
  for (std::size_t s = 0; s < stations.size(); ++s) {
    for (const PhotoResult& p : reduced[s].Photos) {
      const Observation& o = p.Obs;
      if (!o.Double || o.Image != 1 || p.Outlier || !(o.AngularRadius > 0) || !(o.Interval > 0)) continue;
      sky::Camera camera;
      camera.site = stations[s].Site;
      camera.utc = p.Utc;
      camera.interval = o.Interval;
      sky::View view;
      try {
        view = sky::Photograph(planet, camera);
      } catch (const std::invalid_argument&) {
        continue;
      }
      const double shift = std::hypot(view.sun[1].x - view.sun[0].x, view.sun[1].y - view.sun[0].y);
      const double model = DriftAngularRadius(view.observation[0].sun.declination, o.Interval,
                                              0.5 * (view.sun[0].radius + view.sun[1].radius), shift);
      if (!(model > 0)) continue;
      ratio.push_back(o.AngularRadius / model);
      weight.push_back(std::pow(model / o.AngularRadiusSigma, 2));
      intervals += o.Interval;
    }
  }
  DriftRadius d;
  d.Count = static_cast<int>(ratio.size());
  if (d.Count == 0) return d;
  double w = 0, wq = 0;
  for (std::size_t i = 0; i < ratio.size(); ++i) w += weight[i], wq += weight[i] * ratio[i];
  d.DriftRatio = wq / w;
  for (std::size_t i = 0; i < ratio.size(); ++i) d.Chi2 += weight[i] * std::pow(ratio[i] - d.DriftRatio, 2);
  d.Dof = d.Count - 1;
  d.StatisticalSigma = std::sqrt(ScatterVariance(d.Chi2, d.Dof) / w);
  // One timer times every interval: its error scales them all alike and
  // does not average down.
  d.TimingSigma = intervalSigma / (intervals / d.Count);
  d.DriftSigma = std::hypot(d.StatisticalSigma, d.TimingSigma);
  const double w0 = 1 / (d.Sigma * d.Sigma);
  const double wd = d.DriftSigma > 0 ? 1 / (d.DriftSigma * d.DriftSigma) : 0;
  d.Ratio = (wd * d.DriftRatio + w0) / (wd + w0);
  d.Sigma = 1 / std::sqrt(wd + w0);
  return d;
}

}  // namespace

double ScatterVariance(double chi2, int dof) {
  if (dof <= 0) return 1.0;
  // Wilson and Hilferty: chi-square over dof is nearly normal in its cube
  // root; one sigma below the median (16 %).
  const double v = 2.0 / (9.0 * dof);
  const double low = dof * std::pow(std::max(1 - v - std::sqrt(v), 1e-3), 3);
  return chi2 / low;
}

ParallaxResult FitParallax(sky::Planet planet, const std::vector<ParallaxStation>& stations,
                           double intervalSigma) {
  const std::size_t n = stations.size();
  if (n < 2) throw ReduceError("the parallax needs two stations or more");
  std::vector<MirrorChoice> mirrors;
  for (const ParallaxStation& s : stations) mirrors.push_back(s.Mirror);

  const std::vector<StationResult> conventional = ReduceAll(planet, stations, mirrors, 1.0, ConventionalSunRadius);
  // The mirror, once the data decided it, stays: the scale and the radius
  // only move the track by arcseconds.
  for (std::size_t s = 0; s < n; ++s)
    mirrors[s] = conventional[s].Mirrored ? MirrorChoice::Mirrored : MirrorChoice::Upright;
  ParallaxResult r;
  // The double exposures measure the Sun's radius that turns their solar
  // radii into arcseconds; without any, the conventional one stands.
  r.Radius = MeasureRadius(planet, stations, conventional, intervalSigma);
  const double sunRadius = ConventionalSunRadius * r.Radius.Ratio;
  const std::vector<StationResult> first =
      r.Radius.Count > 0 ? ReduceAll(planet, stations, mirrors, 1.0, sunRadius) : conventional;
  const std::vector<StationResult> stepped = ReduceAll(planet, stations, mirrors, 1.0 + SlopeStep, sunRadius);
  std::vector<double> slope(n);
  for (std::size_t s = 0; s < n; ++s) slope[s] = (stepped[s].TrackOffset - first[s].TrackOffset) / SlopeStep;

  // Each station's sigmas as its own scatter about its track says, with the
  // degrees of freedom of its fit; the measurements' sigmas are only their
  // shape.
  auto factors = [&](const std::vector<StationResult>& at) {
    std::vector<double> f;
    for (const StationResult& st : at) f.push_back(std::sqrt(ScatterVariance(st.Chi2, st.Dof)));
    return f;
  };
  auto offsetSigma = [](const StationResult& st, double factor) {
    return std::max(st.TrackOffsetSigmaMeasured * factor, 1e-6);
  };

  double k = 1.0;
  std::vector<StationResult> at = first;
  for (int iter = 0; iter < 6; ++iter) {
    r.SigmaFactors = factors(at);
    // The offsets a_s + b_s d must agree in one shared offset c: weighted
    // least squares in d (the change of K) and c.
    double w = 0, wb = 0, wbb = 0, wa = 0, wab = 0;
    for (std::size_t s = 0; s < n; ++s) {
      const double sigma = offsetSigma(at[s], r.SigmaFactors[s]);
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
    r.FitSigma = std::sqrt(w / det);
    r.SharedOffset = c;
    r.Chi2 = 0;
    r.Offsets.clear(), r.OffsetSigmas.clear(), r.OffsetSlopes = slope;
    for (std::size_t s = 0; s < n; ++s) {
      const double sigma = offsetSigma(at[s], r.SigmaFactors[s]);
      const double e = (at[s].TrackOffset + slope[s] * d - c) / sigma;
      r.Chi2 += e * e;
      r.Offsets.push_back(at[s].TrackOffset + slope[s] * d);
      r.OffsetSigmas.push_back(sigma);
    }
    if (std::abs(d) < 1e-6 || std::abs(d) < 0.01 * r.FitSigma || iter == 5) break;
    k += d;
    at = ReduceAll(planet, stations, mirrors, k, sunRadius);
  }
  // Two stations leave the offsets no degree of freedom (two offsets, two
  // unknowns): their sigmas rest on each station's scatter alone. More
  // stations can show offsets that disagree beyond them, which widens K's.
  r.Dof = static_cast<int>(n) - 2;
  if (r.Dof > 0 && r.Chi2 > r.Dof) r.FitSigma *= std::sqrt(r.Chi2 / r.Dof);
  if (!(r.Scale > 0) || !std::isfinite(r.FitSigma))
    throw ReduceError("the fit gives no positive parallax scale: the stations' tracks lie the wrong way round");

  r.Stations = at;
  double sum2 = 0, count = 0;
  for (std::size_t s = 0; s < n; ++s) {
    StationResult& st = r.Stations[s];
    // The data's verdict on the mirror, from the first reduction.
    st.MirrorForced = conventional[s].MirrorForced;
    st.MirrorChi2Difference = conventional[s].MirrorChi2Difference;
    st.ClockOffsetSigma = st.ClockOffsetSigmaMeasured * r.SigmaFactors[s];
    st.TrackOffsetSigma = r.OffsetSigmas[s];
    for (PhotoResult& p : st.Photos) {
      const double f = r.SigmaFactors[s];
      p.AlongSigma *= f, p.AcrossSigma *= f, p.AlongSigmaArcsec *= f, p.AcrossSigmaArcsec *= f;
    }
    r.PositionsChi2 += st.Chi2;
    r.PositionsDof += st.Dof;
    int used = 0;
    for (const PhotoResult& p : st.Photos) (p.Outlier ? r.Outliers : used) += 1;
    sum2 += used * (st.RmsAlong * st.RmsAlong + st.RmsAcross * st.RmsAcross) / 2;
    count += used;
  }
  r.ResidualRms = count > 0 ? std::sqrt(sum2 / count) : 0;
  r.RadiusSigma = r.Scale * r.Radius.Sigma;
  r.ScaleSigma = std::hypot(r.FitSigma, r.RadiusSigma);
  r.Au = AuKm / r.Scale;
  r.AuSigma = AuKm * r.ScaleSigma / (r.Scale * r.Scale);
  r.SolarParallax = SolarParallaxArcsec * r.Scale;
  r.SolarParallaxSigma = SolarParallaxArcsec * r.ScaleSigma;
  return r;
}

}  // namespace reduce
