// The limb's radial profile: a limb-darkened step seen through the pixel's
// area and a Gaussian PSF. Its steepest point lies inside the geometric edge
// by an amount that grows with the blur, so the radius comes from fitting
// this model to the pixels around the limb, not from the steepest point.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "measure/fit_detail.h"

namespace measure::fitdetail {
namespace {

constexpr double GridStep = 0.05;  // px, of the tabulated model and the bins
constexpr double MaxSigma = 8.0;

// The pixel's square seen along the radius, averaged over all directions:
// at angle phi its projection is the sum of two uniform widths |cos|, |sin|.
const std::vector<double>& BoxKernel() {
  static const std::vector<double> kernel = [] {
    const int half = static_cast<int>(std::ceil(std::numbers::sqrt2 / 2 / GridStep)) + 1;
    std::vector<double> k(2 * half + 1, 0.0);
    constexpr int Angles = 90, Sub = 8;
    for (int a = 0; a < Angles; ++a) {
      const double phi = (a + 0.5) * (std::numbers::pi / 2) / Angles;
      const double p = std::cos(phi), q = std::sin(phi);
      const double lo = std::abs(p - q) / 2, hi = (p + q) / 2;
      for (int j = -half; j <= half; ++j)
        for (int s = 0; s < Sub; ++s) {
          const double t = std::abs((j + (s + 0.5) / Sub - 0.5) * GridStep);
          double density = 0;
          if (t <= lo)
            density = 1 / std::max(p, q);
          else if (t < hi)
            density = (hi - t) / (p * q);
          k[j + half] += density;
        }
    }
    double sum = 0;
    for (double v : k) sum += v;
    for (double& v : k) v /= sum;
    return k;
  }();
  return kernel;
}

struct Bin {
  double X;  // depth against the radius guess
  double Y;  // mean value
  double N;  // pixels
};

// The darkened step. With the law assumed, in two parts so that the law's
// u enters linearly: I(mu) = (1 - v) + v mu^2 + u (mu - 1), v fixed at its
// 550 nm value. With the law measured, in one part of fixed shape: the
// edge then shares the band with fewer free parts.
constexpr double LawV = -0.215;

struct Model {
  double Radius;
  int Parts = 2;
  // The parts seen through the pixel, from Start in GridStep.
  double Start;
  std::vector<double> Boxed[2];

  Model(double radius, double lo, double hi, const LimbLaw& law) : Radius(radius), Parts(law.Measured ? 1 : 2) {
    const std::vector<double>& box = BoxKernel();
    const int bh = static_cast<int>(box.size() / 2);
    const double reach = 5 * MaxSigma + 4;
    const double rawStart = lo - reach - bh * GridStep;
    const int rawCount = static_cast<int>(std::ceil((hi - lo + 2 * reach) / GridStep)) + 2 * bh + 1;
    std::vector<double> raw[2] = {std::vector<double>(rawCount), std::vector<double>(rawCount)};
    constexpr int Sub = 8;
    for (int i = 0; i < rawCount; ++i) {
      double sum[2] = {0, 0};
      for (int s = 0; s < Sub; ++s) {
        const double depth = rawStart + (i + (s + 0.5) / Sub - 0.5) * GridStep;
        if (depth >= 0) continue;
        const double rho = std::max(0.0, (Radius + depth) / Radius);
        const double mu = std::sqrt(std::max(0.0, 1 - rho * rho));
        if (Parts == 1) {
          sum[0] += law(mu);
          continue;
        }
        sum[0] += (1 - LawV) + LawV * mu * mu;
        sum[1] += mu - 1;
      }
      raw[0][i] = sum[0] / Sub;
      raw[1][i] = sum[1] / Sub;
    }
    Start = rawStart + bh * GridStep;
    for (int part = 0; part < Parts; ++part) {
      Boxed[part].assign(rawCount - 2 * bh, 0.0);
      for (std::size_t i = 0; i < Boxed[part].size(); ++i) {
        double v = 0;
        for (int t = 0; t <= 2 * bh; ++t) v += box[t] * raw[part][i + t];
        Boxed[part][i] = v;
      }
    }
  }

  // Both parts blurred by sigma, tabulated over [lo, hi] from `start`.
  void Blurred(double sigma, double lo, double hi, double& start, std::vector<double> out[2]) const {
    const int half = std::max(0, static_cast<int>(std::ceil(4.5 * sigma / GridStep)));
    std::vector<double> g(2 * half + 1);
    double sum = 0;
    for (int t = -half; t <= half; ++t) {
      const double u = t * GridStep / std::max(sigma, 1e-6);
      sum += g[t + half] = std::exp(-0.5 * u * u);
    }
    for (double& v : g) v /= sum;
    const int first = static_cast<int>(std::floor((lo - Start) / GridStep));
    const int count = static_cast<int>(std::ceil((hi - lo) / GridStep)) + 2;
    start = Start + first * GridStep;
    const int last = static_cast<int>(Boxed[0].size()) - 1;
    for (int part = 0; part < Parts; ++part) {
      out[part].assign(count, 0.0);
      const double* b = Boxed[part].data();
      double* o = out[part].data();
      if (first - half >= 0 && first + count - 1 + half <= last) {
        // Tap by tap over the whole table, so that the inner loop
        // vectorises; the kernel is even, so each weight takes its two taps
        // at once.
        const double* bc = b + first;
        const double g0 = g[half];
        for (int i = 0; i < count; ++i) o[i] = g0 * bc[i];
        for (int t = 1; t <= half; ++t) {
          const double gt = g[half + t];
          const double* below = bc - t;
          const double* above = bc + t;
          for (int i = 0; i < count; ++i) o[i] += gt * (below[i] + above[i]);
        }
        continue;
      }
      for (int i = 0; i < count; ++i) {
        double v = 0;
        const int c = first + i;
        for (int t = -half; t <= half; ++t) v += g[t + half] * b[std::clamp(c - t, 0, last)];
        o[i] = v;
      }
    }
  }
};

// Where x falls on a table that starts at `start` with entries GridStep
// apart: the entry before it, held to the table, and the fraction past it.
struct GridPlace {
  int I;
  double F;
};

GridPlace PlaceOnGrid(std::size_t size, double start, double x) {
  const double u = (x - start) / GridStep;
  int i = static_cast<int>(std::floor(u));
  const int last = static_cast<int>(size) - 2;
  if (i < 0) i = 0;
  if (i > last) i = last;
  return {i, u - i};
}

double Interpolate(const std::vector<double>& table, GridPlace at, double* slope) {
  const int i = at.I;
  if (slope) *slope = (table[i + 1] - table[i]) / GridStep;
  return table[i] + at.F * (table[i + 1] - table[i]);
}

double Lookup(const std::vector<double>& table, double start, double x, double* slope) {
  return Interpolate(table, PlaceOnGrid(table.size(), start, x), slope);
}

struct Linear {
  double Shift, Amplitude, U, Tilt, Sky, Sse;
};

// Best shift, amplitude, law u (with two parts), tilt and sky for the
// tabulated parts at one blur (Gauss-Newton; all but the shift enter
// linearly). The law's u follows the colour the picture was taken in; the
// tilt lets the amplitude change across the band, as vignetting makes it.
// Neither moves the edge.
Linear FitShift(const std::vector<Bin>& bins, const std::vector<double> table[2], int parts, double start,
                double shift) {
  Linear best{shift, 0, 0, 0, 0, INFINITY};
  double s = shift;
  // The linear unknowns: amplitude, [amplitude times u,] tilt, sky.
  const int nl = parts + 2;
  // The parts and their slopes at each bin, looked up once an iteration.
  const std::size_t nb = bins.size();
  std::vector<double> look(4 * nb, 0.0);
  for (int it = 0; it < 30; ++it) {
    // The tables share their grid: one place on it serves both.
    for (std::size_t i = 0; i < nb; ++i) {
      double* q = &look[4 * i];
      const GridPlace at = PlaceOnGrid(table[0].size(), start, bins[i].X - s);
      q[0] = Interpolate(table[0], at, &q[2]);
      if (parts == 2) q[1] = Interpolate(table[1], at, &q[3]);
    }
    double m[5][5] = {}, v[5] = {};
    for (std::size_t i = 0; i < nb; ++i) {
      const Bin& b = bins[i];
      const double f0 = look[4 * i], f1 = look[4 * i + 1];
      const double basis[4] = {f0, parts == 2 ? f1 : b.X * f0, parts == 2 ? b.X * f0 : 1.0, 1.0};
      for (int p = 0; p < nl; ++p) {
        const double np = b.N * basis[p];
        v[p] += np * b.Y;
        for (int q = 0; q < nl; ++q) m[p][q] += np * basis[q];
      }
    }
    if (!SolveInPlace(m, v, nl, AnyScaleMinPivot)) break;
    const double a = v[0], au = parts == 2 ? v[1] : 0.0, tilt = v[parts], k = v[parts + 1];
    double n[5][5] = {}, g[5] = {};
    double sse = 0;
    for (std::size_t i = 0; i < nb; ++i) {
      const Bin& b = bins[i];
      const double f0 = look[4 * i], f1 = look[4 * i + 1], s0 = look[4 * i + 2], s1 = look[4 * i + 3];
      const double r = b.Y - (k + (a + tilt * b.X) * f0 + au * f1);
      const double slope = -((a + tilt * b.X) * s0 + au * s1);
      const double j[5] = {slope, f0, parts == 2 ? f1 : b.X * f0, parts == 2 ? b.X * f0 : 1.0, 1.0};
      for (int p = 0; p <= nl; ++p) {
        const double np = b.N * j[p];
        g[p] += np * r;
        for (int q = 0; q <= nl; ++q) n[p][q] += np * j[q];
      }
      sse += b.N * r * r;
    }
    if (sse < best.Sse) best = {s, a, a != 0 ? au / a : 0, tilt, k, sse};
    if (!SolveInPlace(n, g, nl + 1, AnyScaleMinPivot)) break;
    const double step = std::clamp(g[0], -1.0, 1.0);
    s += step;
    if (std::abs(step) < 1e-5) break;
  }
  return best;
}

}  // namespace

double LimbProfile::Shape(double depth) const {
  if (Table.empty()) return 0;
  if (depth >= Start && depth <= Start + (Table.size() - 1) * Step) return Lookup(Table, Start, depth, nullptr);
  if (depth > 0) return 0;
  const double rho = std::max(0.0, (Edge + depth) / Edge);
  return Law(std::sqrt(std::max(0.0, 1 - rho * rho)));
}

double LimbProfile::Slope(double r) const {
  const double depth = r - Edge;
  if (!Table.empty() && depth >= Start && depth < Start + (Table.size() - 1) * Step) {
    double slope;
    Lookup(Table, Start, depth, &slope);
    return Amplitude * slope;
  }
  if (depth > 0) return 0;
  // Deep inside: the law's own slope.
  const double rho = std::max(0.0, r / Edge);
  const double mu = std::sqrt(std::max(1e-12, 1 - rho * rho));
  const double dmu = -rho / (mu * Edge);
  return Amplitude * Law.Slope(mu) * dmu;
}

namespace {

// The samples binned by their distance from the edge `radius`, each bin
// GridStep deep; lo and hi the samples' reach about the edge. Empty when
// the distances and values do not pair up.
std::vector<Bin> BinProfile(const std::vector<double>& distance, const std::vector<double>& value, double radius,
                            double& lo, double& hi) {
  lo = INFINITY;
  hi = -INFINITY;
  for (double d : distance) {
    lo = std::min(lo, d - radius);
    hi = std::max(hi, d - radius);
  }
  const int count = static_cast<int>(std::ceil((hi - lo) / GridStep)) + 1;
  std::vector<double> sum(count, 0.0), n(count, 0.0);
  for (std::size_t i = 0; i < distance.size(); ++i) {
    const int b = std::clamp(static_cast<int>((distance[i] - radius - lo) / GridStep), 0, count - 1);
    sum[b] += value[i];
    n[b] += 1;
  }
  std::vector<Bin> bins;
  for (int b = 0; b < count; ++b)
    if (n[b] > 0) bins.push_back({lo + (b + 0.5) * GridStep, sum[b] / n[b], n[b]});
  return bins;
}

// The profile's misfit for one blur: the model blurred by sigma, its edge,
// amplitude, sky and u fitted linearly from the last shift found.
struct BlurCost {
  const Model& Shape;
  const std::vector<Bin>& Bins;
  double Lo, Hi;
  std::vector<double> Table[2];
  double Start = 0;
  double Shift = 0;

  Linear operator()(double sigma) {
    Shape.Blurred(sigma, Lo - 2, Hi + 2, Start, Table);
    return FitShift(Bins, Table, Shape.Parts, Start, Shift);
  }
};

// The blurs tried first: common ones, then outward only while the misfit
// falls (wide kernels are the costly ones).
constexpr double ScanSigmas[] = {0.2, 0.45, 0.9, 1.6, 2.6, 4.0, 6.0, MaxSigma};
constexpr int Scanned = 8;
// The bracket of the blur about one already found for the same limb.
constexpr double NearSigmaLow = 0.5, NearSigmaHigh = 1.6;

// The scanned blur with the least misfit (its index), and that misfit.
int ScanBlur(BlurCost& cost, double& bestSse) {
  double sse[Scanned];
  for (int i = 0; i < Scanned; ++i) sse[i] = INFINITY;
  auto probe = [&](int i) {
    if (std::isinf(sse[i])) sse[i] = cost(ScanSigmas[i]).Sse;
    return sse[i];
  };
  int bi = 2;
  probe(1);
  probe(2);
  probe(3);
  for (;;) {
    int best = bi;
    for (int i = std::max(0, bi - 1); i <= std::min(Scanned - 1, bi + 1); ++i)
      if (probe(i) < sse[best]) best = i;
    if (best == bi) break;
    bi = best;
  }
  bestSse = sse[bi];
  return bi;
}

// Brent's search for the least misfit between a and b, from x (misfit fx);
// cost.Shift follows the best blur found.
double BrentBlur(BlurCost& cost, double a, double b, double x, double fx) {
  const double golden = 0.3819660;
  double w = x, v = x, fw = fx, fv = fx;
  double d = 0, e = 0;
  for (int it = 0; it < 30; ++it) {
    const double m = 0.5 * (a + b), tol = 1e-3 * x + 1e-4, tol2 = 2 * tol;
    if (std::abs(x - m) <= tol2 - 0.5 * (b - a)) break;
    bool parabolic = false;
    if (std::abs(e) > tol) {
      double r = (x - w) * (fx - fv), q = (x - v) * (fx - fw), p = (x - v) * q - (x - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::abs(q);
      if (std::abs(p) < std::abs(0.5 * q * e) && p > q * (a - x) && p < q * (b - x)) {
        e = d;
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = x < m ? tol : -tol;
        parabolic = true;
      }
    }
    if (!parabolic) {
      e = (x >= m ? a : b) - x;
      d = golden * e;
    }
    const double u = std::abs(d) >= tol ? x + d : x + (d > 0 ? tol : -tol);
    const Linear lu = cost(u);
    if (lu.Sse <= fx) {
      (u >= x ? a : b) = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = lu.Sse;
      cost.Shift = lu.Shift;
    } else {
      (u < x ? a : b) = u;
      if (lu.Sse <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = lu.Sse;
      } else if (lu.Sse <= fv || v == x || v == w) {
        v = u;
        fv = lu.Sse;
      }
    }
  }
  return x;
}

}  // namespace

LimbProfile FitLimbProfile(const std::vector<double>& distance, const std::vector<double>& value, double radius,
                           const LimbLaw& law, const LimbProfile* near) {
  LimbProfile out;
  if (distance.size() != value.size() || distance.size() < 50 || !(radius > 10)) return out;
  double lo = 0, hi = 0;
  const std::vector<Bin> bins = BinProfile(distance, value, radius, lo, hi);
  if (bins.size() < 20) return out;

  const Model model(radius, lo, hi, law);
  BlurCost cost{model, bins, lo, hi, {}, 0, 0};
  double sigma = 0;
  if (near && near->Ok && near->Sigma > 0) {
    // Another law moves the blur a little: Brent's search about the one
    // found before, from its edge.
    cost.Shift = near->Edge - radius;
    const Linear at = cost(near->Sigma);
    cost.Shift = at.Shift;
    sigma = BrentBlur(cost, NearSigmaLow * near->Sigma, std::min(MaxSigma, NearSigmaHigh * near->Sigma),
                      near->Sigma, at.Sse);
  } else {
    // Coarse scan in sigma, then Brent's search between the neighbours of
    // the best.
    double bestSse = INFINITY;
    const int bi = ScanBlur(cost, bestSse);
    cost.Shift = cost(ScanSigmas[bi]).Shift;
    sigma = BrentBlur(cost, ScanSigmas[std::max(0, bi - 1)], ScanSigmas[std::min(Scanned - 1, bi + 1)],
                      ScanSigmas[bi], bestSse);
  }
  const Linear l = cost(sigma);
  if (!std::isfinite(l.Sse) || !(l.Amplitude > 0)) return out;
  double total = 0;
  for (const Bin& bin : bins) total += bin.N;
  out.Ok = true;
  out.Edge = radius + l.Shift;
  out.Sigma = sigma;
  out.Amplitude = l.Amplitude;
  out.Sky = l.Sky;
  out.Rms = std::sqrt(l.Sse / total);
  out.Start = cost.Start;
  out.Step = GridStep;
  if (model.Parts == 1) {
    out.Law = law;
    out.Table = cost.Table[0];
    return out;
  }
  // One shape, the centre's level 1: the fitted law inside the table, the
  // clamped one beyond.
  out.Table.resize(cost.Table[0].size());
  for (std::size_t i = 0; i < out.Table.size(); ++i) out.Table[i] = cost.Table[0][i] + l.U * cost.Table[1][i];
  // Beyond the band the law is extrapolated: keep u among real ones.
  out.Law = LimbLaw{};
  out.Law.U = std::clamp(l.U, 0.3, 1.2);
  out.Law.V = LawV;
  return out;
}

}  // namespace measure::fitdetail
