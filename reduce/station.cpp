#include "reduce/station.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "sky/search.h"

namespace reduce {

const std::array<const char*, ContactCount> ContactNames = {"I", "II", "greatest", "III", "IV"};

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Rad = Pi / 180.0;
constexpr double Day = 86400.0;
// Half the time step of the track's direction: short against the track's
// curvature, long against the ephemeris's rounding.
constexpr double DirectionStep = 30.0;
// A position without sigma (a hand circle) is taken as good to one pixel.
constexpr double HandPixels = 1.0;
constexpr double OutlierLimit = 5.0;
// Contacts are sought within this much of the observed stretch of track.
constexpr double ContactReach = 3600.0;

using Vec = std::array<double, 2>;

Vec FromPolar(double rho, double thetaDeg) { return {rho * std::cos(thetaDeg * Rad), rho * std::sin(thetaDeg * Rad)}; }
Vec Rotate(const Vec& v, double deg) {
  const double c = std::cos(deg * Rad), s = std::sin(deg * Rad);
  return {c * v[0] - s * v[1], s * v[0] + c * v[1]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1]; }
Vec Unit(const Vec& v) {
  const double n = std::hypot(v[0], v[1]);
  return n > 0 ? Vec{v[0] / n, v[1] / n} : Vec{1, 0};
}

struct Params {
  double S = 0;      // clock offset, s
  double C = 0;      // across-track offset, solar radii
  double Delta = 0;  // single exposures' orientation, degrees
};

// The model position of one observation with its track directions, in the
// photograph's own frame.
struct Model {
  Vec P{}, Along{}, Across{};
  double Utc = 0;
};

// The along-track direction in a frame and the across one: to the left of
// the motion on an upright picture, which a mirror turns to the right.
void Directions(const Vec& before, const Vec& after, bool mirrored, Vec& along, Vec& across) {
  along = Unit({after[0] - before[0], after[1] - before[1]});
  across = mirrored ? Vec{along[1], -along[0]} : Vec{-along[1], along[0]};
}

class Problem {
 public:
  Problem(const std::vector<Observation>& obs, const Ephemeris& eph) : Obs_(obs), Eph_(eph) {
    for (const Observation& o : obs) {
      // The time of day placed within half a day of greatest transit.
      double t = o.ClockTime + Day * std::round((eph.Greatest() - o.ClockTime) / Day);
      CameraTime_.push_back(t);
    }
  }

  double CameraTime(std::size_t i) const { return CameraTime_[i]; }

  Model At(std::size_t i, const Params& p, bool mirrored) const {
    const Observation& o = Obs_[i];
    Model m;
    m.Utc = CameraTime_[i] - p.S;
    auto pos = [&](double t) {
      const std::array<double, 2> rt = Eph_.Position(t, o.Double, o.Interval, o.Image, mirrored);
      return FromPolar(rt[0], rt[1]);
    };
    const Vec v = pos(m.Utc);
    Directions(pos(m.Utc - DirectionStep), pos(m.Utc + DirectionStep), mirrored, m.Along, m.Across);
    m.P = {v[0] + p.C * m.Across[0], v[1] + p.C * m.Across[1]};
    if (!o.Double) {
      m.P = Rotate(m.P, p.Delta);
      m.Along = Rotate(m.Along, p.Delta);
      m.Across = Rotate(m.Across, p.Delta);
    }
    return m;
  }

  // The covariance of a measured position along and across `m`'s track:
  // rho' and theta' errors taken as independent.
  void Covariance(std::size_t i, const Model& m, double& caa, double& cab, double& cbb, bool& guessed) const {
    const Observation& o = Obs_[i];
    const double hand = o.SunRadiusPx > 0 ? HandPixels / o.SunRadiusPx : 1e-3;
    const double sr = o.RhoSigma > 0 ? o.RhoSigma : hand;
    const double st = o.ThetaSigma > 0 ? std::max(o.Rho, 1e-6) * o.ThetaSigma * Rad : hand;
    guessed = !(o.RhoSigma > 0 && o.ThetaSigma > 0);
    const Vec er = FromPolar(1, o.Theta), et = FromPolar(1, o.Theta + 90);
    const double ra = Dot(er, m.Along), rb = Dot(er, m.Across), ta = Dot(et, m.Along), tb = Dot(et, m.Across);
    caa = ra * ra * sr * sr + ta * ta * st * st;
    cbb = rb * rb * sr * sr + tb * tb * st * st;
    cab = ra * rb * sr * sr + ta * tb * st * st;
  }

  // O - C along and across, and the same whitened.
  void Residual(std::size_t i, const Params& p, bool mirrored, double& a, double& b, std::array<double, 2>& w) const {
    const Model m = At(i, p, mirrored);
    const Vec meas = FromPolar(Obs_[i].Rho, Obs_[i].Theta);
    const Vec d = {meas[0] - m.P[0], meas[1] - m.P[1]};
    a = Dot(d, m.Along);
    b = Dot(d, m.Across);
    double caa, cab, cbb;
    bool guessed;
    Covariance(i, m, caa, cab, cbb, guessed);
    // Whitened by the Cholesky factor of the covariance.
    const double l11 = std::sqrt(caa), l21 = cab / l11, l22 = std::sqrt(std::max(cbb - l21 * l21, 1e-300));
    w[0] = a / l11;
    w[1] = (b - l21 * w[0]) / l22;
  }

 private:
  const std::vector<Observation>& Obs_;
  const Ephemeris& Eph_;
  std::vector<double> CameraTime_;
};

// Solves the small symmetric system A x = b in place by Gauss-Jordan with
// pivoting, A becoming its inverse; false when singular.
bool Invert(std::vector<std::vector<double>>& a) {
  const std::size_t n = a.size();
  std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1;
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    if (!(std::abs(a[pivot][col]) > 1e-300)) return false;
    std::swap(a[col], a[pivot]);
    std::swap(inv[col], inv[pivot]);
    const double d = a[col][col];
    for (std::size_t k = 0; k < n; ++k) {
      a[col][k] /= d;
      inv[col][k] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      for (std::size_t k = 0; k < n; ++k) {
        a[r][k] -= f * a[col][k];
        inv[r][k] -= f * inv[col][k];
      }
    }
  }
  a = inv;
  return true;
}

struct FitOutcome {
  Params P;
  std::vector<std::vector<double>> Cov;  // unscaled: (J^T J)^-1 of the whitened residuals
  double Chi2 = 0;
  bool Ok = false;
};

class Fitter {
 public:
  Fitter(const Problem& pr, std::size_t n, bool withDelta) : Pr_(pr), N_(n), WithDelta_(withDelta) {}

  std::vector<double> Pack(const Params& p) const {
    std::vector<double> v = {p.S, p.C};
    if (WithDelta_) v.push_back(p.Delta);
    return v;
  }
  Params Unpack(const std::vector<double>& v) const { return {v[0], v[1], WithDelta_ ? v[2] : 0.0}; }

  std::vector<double> Whitened(const std::vector<double>& v, const std::vector<bool>& use, bool mirrored) const {
    std::vector<double> r;
    for (std::size_t i = 0; i < N_; ++i) {
      if (!use[i]) continue;
      double a, b;
      std::array<double, 2> w;
      Pr_.Residual(i, Unpack(v), mirrored, a, b, w);
      r.push_back(w[0]);
      r.push_back(w[1]);
    }
    return r;
  }

  // JᵀJ and Jᵀr at v, J by central differences of the whitened residuals r.
  void NormalEquations(const std::vector<double>& v, const std::vector<double>& r, const std::vector<double>& steps,
                       const std::vector<bool>& use, bool mirrored, std::vector<std::vector<double>>& jtj,
                       std::vector<double>& jtr) const {
    const std::size_t np = v.size();
    std::vector<std::vector<double>> J(np);
    for (std::size_t k = 0; k < np; ++k) {
      std::vector<double> hi = v, lo = v;
      hi[k] += steps[k];
      lo[k] -= steps[k];
      const std::vector<double> rh = Whitened(hi, use, mirrored), rl = Whitened(lo, use, mirrored);
      J[k].resize(r.size());
      for (std::size_t m = 0; m < r.size(); ++m) J[k][m] = (rh[m] - rl[m]) / (2 * steps[k]);
    }
    jtj.assign(np, std::vector<double>(np, 0.0));
    jtr.assign(np, 0.0);
    for (std::size_t a = 0; a < np; ++a) {
      for (std::size_t m = 0; m < r.size(); ++m) jtr[a] += J[a][m] * r[m];
      for (std::size_t b = 0; b < np; ++b)
        for (std::size_t m = 0; m < r.size(); ++m) jtj[a][b] += J[a][m] * J[b][m];
    }
  }

  FitOutcome Run(const Params& start, const std::vector<bool>& use, bool mirrored) const {
    std::vector<double> v = Pack(start);
    const std::size_t np = v.size();
    const std::vector<double> steps = {0.5, 1e-6, 1e-4};
    double lambda = 1e-3;
    std::vector<double> r = Whitened(v, use, mirrored);
    double chi2 = Sum2(r);
    std::vector<std::vector<double>> jtj;
    std::vector<double> jtr;
    for (int iter = 0; iter < 60; ++iter) {
      NormalEquations(v, r, steps, use, mirrored, jtj, jtr);
      bool improved = false;
      for (int tries = 0; tries < 20 && !improved; ++tries) {
        std::vector<std::vector<double>> a = jtj;
        for (std::size_t k = 0; k < np; ++k) a[k][k] *= 1 + lambda;
        if (!Invert(a)) {
          lambda *= 10;
          continue;
        }
        std::vector<double> trial = v;
        for (std::size_t k = 0; k < np; ++k)
          for (std::size_t l = 0; l < np; ++l) trial[k] -= a[k][l] * jtr[l];
        const std::vector<double> rt = Whitened(trial, use, mirrored);
        const double c2 = Sum2(rt);
        if (std::isfinite(c2) && c2 <= chi2) {
          const bool converged = chi2 - c2 <= 1e-10 * std::max(chi2, 1.0);
          v = trial;
          r = rt;
          chi2 = c2;
          lambda = std::max(lambda / 10, 1e-12);
          improved = true;
          if (converged) iter = 1000;
        } else {
          lambda *= 10;
        }
      }
      if (!improved) break;
    }
    FitOutcome out;
    out.P = Unpack(v);
    out.Chi2 = chi2;
    // The covariance at the solution.
    NormalEquations(v, r, steps, use, mirrored, out.Cov, jtr);
    out.Ok = Invert(out.Cov) && std::isfinite(chi2);
    for (std::size_t k = 0; k < np; ++k) out.Ok = out.Ok && std::isfinite(out.Cov[k][k]);
    return out;
  }

  static double Sum2(const std::vector<double>& r) {
    double s = 0;
    for (double x : r) s += x * x;
    return s;
  }

 private:
  const Problem& Pr_;
  std::size_t N_;
  bool WithDelta_;
};

// The orientation that best turns the computed directions into the
// measured ones, as a start for single exposures.
double StartOrientation(const std::vector<Observation>& obs, const Problem& pr, bool mirrored) {
  double sx = 0, sy = 0;
  for (std::size_t i = 0; i < obs.size(); ++i) {
    if (obs[i].Double) continue;
    const Model m = pr.At(i, Params{}, mirrored);
    const double d = (obs[i].Theta - std::atan2(m.P[1], m.P[0]) / Rad) * Rad;
    sx += std::cos(d);
    sy += std::sin(d);
  }
  return std::atan2(sy, sx) / Rad;
}

// The track on the sky with the offset c (arcsec) across it, west and
// north in arcsec.
Vec TrackAt(const Ephemeris& eph, double c, double utc) {
  const Vec v = eph.Sky(utc);
  Vec along, across;
  Directions(eph.Sky(utc - DirectionStep), eph.Sky(utc + DirectionStep), false, along, across);
  return {v[0] + c * across[0], v[1] + c * across[1]};
}

double Separation(const Ephemeris& eph, double c, double utc) {
  const Vec v = TrackAt(eph, c, utc);
  return std::hypot(v[0], v[1]);
}

// The instant of least separation in arcsec near greatest transit, by
// golden section.
double LeastSeparationTime(const Ephemeris& eph, double c) {
  return sky::Minimise([&](double t) { return Separation(eph, c, t); }, eph.Greatest() - 3 * 3600.0,
                       eph.Greatest() + 3 * 3600.0, 600.0, 1e-3);
}

// Contacts I, II, III, IV of the track with offset c (arcsec), where the
// separation is the sum (external) or the difference (internal) of the
// semi-diameters.
std::array<std::optional<double>, 4> Crossings(const Ephemeris& eph, double c, double greatest) {
  std::array<std::optional<double>, 4> out;
  for (int external = 0; external < 2; ++external) {
    auto f = [&](double t) {
      const std::array<double, 2> sd = eph.Semidiameters(t);
      return Separation(eph, c, t) - (external ? sd[0] + sd[1] : sd[0] - sd[1]);
    };
    // Ingress before greatest transit, egress after it; 9 hours reach past
    // the longest transit's half.
    for (int egress = 0; egress < 2; ++egress) {
      const double step = egress ? 120.0 : -120.0;
      double t0 = greatest, f0 = f(t0);
      if (f0 >= 0) continue;  // the track stays outside that circle
      for (int n = 0; n < 9 * 30; ++n) {
        const double t1 = t0 + step, f1 = f(t1);
        if (f1 >= 0) {
          double lo = t0, hi = t1;  // f(lo) < 0 <= f(hi)
          while (std::abs(hi - lo) > 1e-4) {
            const double mid = 0.5 * (lo + hi);
            (f(mid) < 0 ? lo : hi) = mid;
          }
          const int index = external ? (egress ? 3 : 0) : (egress ? 2 : 1);
          out[index] = 0.5 * (lo + hi);
          break;
        }
        t0 = t1;
      }
    }
  }
  return out;
}

}  // namespace

std::array<double, 2> FittedTrack(const Ephemeris& ephemeris, const StationResult& result, double utc) {
  const Vec v = TrackAt(ephemeris, result.TrackOffset, utc);
  const double sd = ephemeris.Semidiameters(utc)[0];
  return {v[0] / sd, v[1] / sd};
}

std::array<double, 2> PredictedTrack(const Ephemeris& ephemeris, double utc) {
  const Vec v = TrackAt(ephemeris, 0, utc);
  const double sd = ephemeris.Semidiameters(utc)[0];
  return {v[0] / sd, v[1] / sd};
}

StationResult Reduce(const std::vector<Observation>& observations, const Ephemeris& eph, MirrorChoice mirror) {
  const std::size_t n = observations.size();
  const Problem pr(observations, eph);
  const bool withDelta =
      std::any_of(observations.begin(), observations.end(), [](const Observation& o) { return !o.Double; });
  const std::size_t np = withDelta ? 3 : 2;
  if (2 * n < np + 1)
    throw ReduceError("too few positions to fit the clock offset and the track: " + std::to_string(n));
  const Fitter fitter(pr, n, withDelta);

  struct Trial {
    FitOutcome Fit;
    std::vector<bool> Use;
    bool Mirrored = false;
  };
  auto solve = [&](bool mirrored) {
    Trial t;
    t.Mirrored = mirrored;
    t.Use.assign(n, true);
    Params start;
    if (withDelta) start.Delta = StartOrientation(observations, pr, mirrored);
    for (;;) {
      t.Fit = fitter.Run(start, t.Use, mirrored);
      start = t.Fit.P;
      // The worst position beyond 5 sigma, the sigmas scaled by the
      // typical misfit of the rest (a robust median of the whitened
      // residuals, never below the measurements' own sigmas).
      std::vector<double> z2;
      std::vector<std::pair<double, std::size_t>> worst;
      for (std::size_t i = 0; i < n; ++i) {
        double a, b;
        std::array<double, 2> w;
        pr.Residual(i, t.Fit.P, mirrored, a, b, w);
        if (t.Use[i]) z2.insert(z2.end(), {w[0] * w[0], w[1] * w[1]});
        worst.push_back({std::max(std::abs(w[0]), std::abs(w[1])), i});
      }
      std::nth_element(z2.begin(), z2.begin() + z2.size() / 2, z2.end());
      // 0.455 is the median of chi-square with one degree of freedom.
      const double scale = std::sqrt(std::max(1.0, z2[z2.size() / 2] / 0.455));
      double zmax = 0;
      std::size_t imax = n;
      for (const auto& [z, i] : worst)
        if (t.Use[i] && z / scale > zmax) zmax = z / scale, imax = i;
      const std::size_t used = static_cast<std::size_t>(std::count(t.Use.begin(), t.Use.end(), true));
      if (zmax <= OutlierLimit || 2 * (used - 1) < np + 1) break;
      t.Use[imax] = false;
    }
    return t;
  };

  Trial best;
  StationResult r;
  if (mirror == MirrorChoice::FromData) {
    Trial up = solve(false), mi = solve(true);
    const bool pickMirror = mi.Fit.Ok && (!up.Fit.Ok || mi.Fit.Chi2 < up.Fit.Chi2);
    best = pickMirror ? mi : up;
    r.MirrorChi2Difference = pickMirror ? up.Fit.Chi2 - mi.Fit.Chi2 : mi.Fit.Chi2 - up.Fit.Chi2;
  } else {
    best = solve(mirror == MirrorChoice::Mirrored);
    r.MirrorForced = true;
  }
  if (!best.Fit.Ok) throw ReduceError("the fit did not converge: the positions do not determine the unknowns");

  const Params p = best.Fit.P;
  const std::size_t used = static_cast<std::size_t>(std::count(best.Use.begin(), best.Use.end(), true));
  r.Mirrored = best.Mirrored;
  r.Chi2 = best.Fit.Chi2;
  r.Dof = static_cast<int>(2 * used) - static_cast<int>(np);
  // Sigmas from the measurements', widened when the positions scatter more.
  const double var = std::max(1.0, r.Dof > 0 ? r.Chi2 / r.Dof : 1.0);
  const auto& cov = best.Fit.Cov;
  r.ClockOffset = p.S;
  r.ClockOffsetSigma = std::sqrt(cov[0][0] * var);
  const double sdG = eph.PictureRadius(eph.Greatest());
  r.TrackOffset = p.C * sdG;
  const double sigmaC = std::sqrt(cov[1][1] * var);
  r.TrackOffsetSigma = sigmaC * sdG;
  r.ClockOffsetSigmaMeasured = std::sqrt(cov[0][0]);
  r.TrackOffsetSigmaMeasured = std::sqrt(cov[1][1]) * sdG;
  r.HasOrientation = withDelta;
  if (withDelta) {
    r.Orientation = std::remainder(p.Delta, 360.0);
    r.OrientationSigma = std::sqrt(cov[2][2] * var);
  }

  double sa = 0, sb = 0, ss = 0;
  for (std::size_t i = 0; i < n; ++i) {
    PhotoResult ph;
    ph.Obs = observations[i];
    // The computed position: the ephemeris at the fitted instant, in the
    // fitted frame, without the track's own offset.
    Params noOffset = p;
    noOffset.C = 0;
    const Model m = pr.At(i, noOffset, best.Mirrored);
    ph.Utc = m.Utc;
    ph.RhoC = std::hypot(m.P[0], m.P[1]);
    ph.ThetaC = std::atan2(m.P[1], m.P[0]) / Rad;
    if (observations[i].Double) {
      // The same turn as the measured theta' (which a double exposure
      // leaves unreduced), so the two read side by side.
      ph.ThetaC += 360.0 * std::round((observations[i].Theta - ph.ThetaC) / 360.0);
    }
    double a, b;
    std::array<double, 2> w;
    pr.Residual(i, noOffset, best.Mirrored, a, b, w);
    double caa, cab, cbb;
    pr.Covariance(i, m, caa, cab, cbb, ph.Guessed);
    const double sd = eph.PictureRadius(ph.Utc);
    ph.Along = a;
    ph.Across = b;
    ph.AlongSigma = std::sqrt(caa);
    ph.AcrossSigma = std::sqrt(cbb);
    ph.AlongArcsec = a * sd;
    ph.AcrossArcsec = b * sd;
    ph.AlongSigmaArcsec = ph.AlongSigma * sd;
    ph.AcrossSigmaArcsec = ph.AcrossSigma * sd;
    ph.Outlier = !best.Use[i];
    if (best.Use[i]) {
      // The scatter about the fitted track.
      double fa, fb;
      pr.Residual(i, p, best.Mirrored, fa, fb, w);
      sa += fa * fa * sd * sd;
      sb += fb * fb * sd * sd;
      ss += (caa + cbb) / 2 * sd * sd;
    }
    r.Photos.push_back(ph);
  }
  r.RmsAlong = std::sqrt(sa / used);
  r.RmsAcross = std::sqrt(sb / used);
  r.MeanSigma = std::sqrt(ss / used);

  // The fitted track: minimum separation and contacts, each with the
  // sigma that the track's offset carries into it.
  // On the sky the offset is in arcsec.
  const double c = r.TrackOffset, sc = r.TrackOffsetSigma, h = std::max(sc, 1e-4);
  const double tMin = LeastSeparationTime(eph, c);
  auto separation = [&](double cc) { return Separation(eph, cc, LeastSeparationTime(eph, cc)); };
  r.MinimumSeparation = Separation(eph, c, tMin);
  r.MinimumSeparationSigma = std::abs(separation(c + h) - separation(c - h)) / (2 * h) * sc;

  double first = std::numeric_limits<double>::infinity(), last = -first;
  for (const PhotoResult& ph : r.Photos)
    if (!ph.Outlier) first = std::min(first, ph.Utc), last = std::max(last, ph.Utc);
  auto inReach = [&](double t) { return t >= first - ContactReach && t <= last + ContactReach; };
  const auto cross = Crossings(eph, c, tMin), crossHi = Crossings(eph, c + h, tMin),
             crossLo = Crossings(eph, c - h, tMin);
  for (int k = 0; k < 4; ++k) {
    const int slot = k < 2 ? k : k + 1;
    if (!cross[k] || !inReach(*cross[k])) continue;
    r.Contacts[slot] = cross[k];
    if (crossHi[k] && crossLo[k]) r.ContactSigmas[slot] = std::abs(*crossHi[k] - *crossLo[k]) / (2 * h) * sc;
  }
  if (inReach(tMin)) {
    r.Contacts[2] = tMin;
    r.ContactSigmas[2] = std::abs(LeastSeparationTime(eph, c + h) - LeastSeparationTime(eph, c - h)) / (2 * h) * sc;
  }
  return r;
}

}  // namespace reduce
