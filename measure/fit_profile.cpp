// The limb's radial profile: a limb-darkened step seen through the pixel's
// area and a Gaussian PSF. Its steepest point lies inside the geometric edge
// by an amount that grows with the blur, so the radius comes from fitting
// this model to the pixels around the limb, not from the steepest point.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "measure/fit_detail.h"

namespace measure::fitdetail {
namespace {

constexpr double GridStep = 0.05;  // px, of the tabulated model and the bins
// Its inverse: the fit's inner loops look up thousands of places on the
// grid, and a product costs a fraction of a division.
constexpr double PerGridStep = 1 / GridStep;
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

using Bin = ProfileBins::Bin;

// The darkened step. With the law assumed, in two parts so that the law's
// u enters linearly: I(mu) = (1 - v) + v mu^2 + u (mu - 1), v fixed at its
// 550 nm value. With the law measured, in one part of fixed shape: the
// edge then shares the band with fewer free parts.
constexpr double LawV = -0.215;
constexpr int MaxParts = 2;

// Tables of the law's parts, one per part, on a shared grid.
using Tables = std::vector<std::vector<double>>;

// The widest Gaussian the tables serve, a wing's included, px.
constexpr double MaxWideSigma = 12.0;

// o[i] = sum of w[t] x[i + t] over t = 0..taps-1, for i = 0..count-1. Tap by
// tap over the whole row, so that the inner loop vectorises; each o[i]
// takes its taps in the plain sum's order.
inline __attribute__((always_inline)) void ConvolveTaps(const double* x, const double* w, int taps, int count,
                                                        double* o) {
  for (int i = 0; i < count; ++i) o[i] = 0;
  for (int t = 0; t < taps; ++t) {
    const double wt = w[t];
    const double* xt = x + t;
    for (int i = 0; i < count; ++i) o[i] += wt * xt[i];
  }
}

// o[i] = g[0] x[i] + sum of g[t] (x[i - t] + x[i + t]) over t = 1..half, for
// i = 0..count-1: an even kernel, each weight taking its two taps at once.
inline __attribute__((always_inline)) void ConvolveEven(const double* x, const double* g, int half, int count,
                                                        double* o) {
  const double g0 = g[0];
  for (int i = 0; i < count; ++i) o[i] = g0 * x[i];
  for (int t = 1; t <= half; ++t) {
    const double gt = g[t];
    const double* below = x - t;
    const double* above = x + t;
    for (int i = 0; i < count; ++i) o[i] += gt * (below[i] + above[i]);
  }
}

// The same compiled for AVX2 too, which takes four samples an instruction
// where SSE2 takes two. The blurs are a good part of the limb's fit. No
// fused multiply-add is enabled: every processor gives the same sums.
// Elsewhere than on x86 the plain loops serve.
void ConvolveTapsPlain(const double* x, const double* w, int taps, int count, double* o) {
  ConvolveTaps(x, w, taps, count, o);
}
void ConvolveEvenPlain(const double* x, const double* g, int half, int count, double* o) {
  ConvolveEven(x, g, half, count, o);
}
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void ConvolveTapsAvx2(const double* x, const double* w, int taps, int count,
                                                      double* o) {
  ConvolveTaps(x, w, taps, count, o);
}
__attribute__((target("avx2"))) void ConvolveEvenAvx2(const double* x, const double* g, int half, int count,
                                                      double* o) {
  ConvolveEven(x, g, half, count, o);
}
#else
constexpr auto ConvolveTapsAvx2 = ConvolveTapsPlain;
constexpr auto ConvolveEvenAvx2 = ConvolveEvenPlain;
#endif

struct Model {
  double Radius;
  int Parts = 2;
  // The parts seen through the pixel, from Start in GridStep.
  double Start;
  Tables Boxed;

  Model(double radius, double lo, double hi, const LimbLaw& law)
      : Radius(radius), Parts(law.Measured ? 1 : 2), Boxed(Parts) {
    const std::vector<double>& box = BoxKernel();
    const int bh = static_cast<int>(box.size() / 2);
    const double reach = 5 * MaxWideSigma + 4;
    const double rawStart = lo - reach - bh * GridStep;
    const int rawCount = static_cast<int>(std::ceil((hi - lo + 2 * reach) / GridStep)) + 2 * bh + 1;
    Tables raw(Parts, std::vector<double>(rawCount));
    constexpr int Sub = 8;
    for (int i = 0; i < rawCount; ++i) {
      double sum[MaxParts] = {};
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
      for (int part = 0; part < Parts; ++part) raw[part][i] = sum[part] / Sub;
    }
    Start = rawStart + bh * GridStep;
    const auto convolve = HasAvx2() ? ConvolveTapsAvx2 : ConvolveTapsPlain;
    for (std::size_t part = 0; part < Boxed.size(); ++part) {
      Boxed[part].resize(rawCount - 2 * bh);
      convolve(raw[part].data(), box.data(), 2 * bh + 1, rawCount - 2 * bh, Boxed[part].data());
    }
  }

  // Every part blurred by sigma, tabulated over [lo, hi] from `start`.
  void Blurred(double sigma, double lo, double hi, double& start, Tables& out) const {
    const int half = std::max(0, static_cast<int>(std::ceil(4.5 * sigma / GridStep)));
    std::vector<double> g(2 * half + 1);
    // Even: each weight worked out once for its two taps.
    for (int t = 0; t <= half; ++t) {
      const double u = t * GridStep / std::max(sigma, 1e-6);
      g[half + t] = g[half - t] = std::exp(-0.5 * u * u);
    }
    double sum = 0;
    for (double v : g) sum += v;
    for (double& v : g) v /= sum;
    const int first = static_cast<int>(std::floor((lo - Start) / GridStep));
    const int count = static_cast<int>(std::ceil((hi - lo) / GridStep)) + 2;
    start = Start + first * GridStep;
    const int last = static_cast<int>(Boxed[0].size()) - 1;
    out.resize(Boxed.size());
    for (std::size_t part = 0; part < Boxed.size(); ++part) {
      // Every entry is written below.
      out[part].resize(count);
      const double* b = Boxed[part].data();
      double* o = out[part].data();
      if (first - half >= 0 && first + count - 1 + half <= last) {
        (HasAvx2() ? ConvolveEvenAvx2 : ConvolveEvenPlain)(b + first, g.data() + half, half, count, o);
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

inline __attribute__((always_inline)) GridPlace PlaceOnGrid(std::size_t size, double start, double x) {
  const double u = (x - start) * PerGridStep;
  int i = static_cast<int>(std::floor(u));
  const int last = static_cast<int>(size) - 2;
  if (i < 0) i = 0;
  if (i > last) i = last;
  return {i, u - i};
}

inline __attribute__((always_inline)) double Interpolate(const std::vector<double>& table, GridPlace at,
                                                         double* slope) {
  const int i = at.I;
  if (slope) *slope = (table[i + 1] - table[i]) * PerGridStep;
  return table[i] + at.F * (table[i + 1] - table[i]);
}

double Lookup(const std::vector<double>& table, double start, double x, double* slope) {
  return Interpolate(table, PlaceOnGrid(table.size(), start, x), slope);
}

// A PSF with wings: a core Gaussian and a wider one carrying the share
// Wing of the light. The wide one's 2-D blur moves a curved edge further
// inward (sigma^2 / 2R each); its table is read that much deeper, so that
// the fitted edge is the core's.
struct WingTables {
  const Tables* Wide = nullptr;
  double Offset = 0;  // px, (sigma_wide^2 - sigma_core^2) / 2R
};

// The most light a wing may carry: beyond, the "wing" is the PSF's body.
constexpr double MaxWing = 0.6;

// Gauss-Newton steps on the shift. On the tables' piecewise slopes, at a
// blur far from the limb's, the steps can circle the least misfit a grid
// step wide without settling: this many steps in a row without a lower
// misfit end the search, the best kept.
constexpr int MaxShiftSteps = 30;
constexpr int MaxStalledSteps = 3;

// Adds w f f' and w f y over `count` rows, each row's f (U entries), w and
// y from row(i, f, w, y), to a and b. The count of unknowns is made a
// constant for the compiler, so that the sums stay in registers rather than
// being stored and loaded again for every bin; the order of the sums is
// the plain loop's.
template <int U, typename Row, int N>
inline __attribute__((always_inline)) void AddNormal(std::size_t count, Row&& row, double (&a)[N][N], double* b) {
  double m[U][U] = {}, v[U] = {};
  for (std::size_t i = 0; i < count; ++i) {
    double f[N];
    double w, y;
    row(i, f, w, y);
    for (int p = 0; p < U; ++p) {
      const double np = w * f[p];
      v[p] += np * y;
      for (int r = 0; r < U; ++r) m[p][r] += np * f[r];
    }
  }
  for (int p = 0; p < U; ++p) {
    b[p] += v[p];
    for (int r = 0; r < U; ++r) a[p][r] += m[p][r];
  }
}

// The same for u unknowns: a fit has at most MaxParts + 3 (the parts, the
// sky, the tilt or the wing's share, and the shift), which the cases cover.
template <typename Row, int N>
inline __attribute__((always_inline)) void AddNormal(int u, std::size_t count, Row&& row, double (&a)[N][N],
                                                     double* b) {
  static_assert(MaxParts + 3 == 5 && N >= 5, "the cases below cover every fit's unknowns");
  switch (u) {
    case 1: return AddNormal<1>(count, row, a, b);
    case 2: return AddNormal<2>(count, row, a, b);
    case 3: return AddNormal<3>(count, row, a, b);
    case 4: return AddNormal<4>(count, row, a, b);
    default: return AddNormal<5>(count, row, a, b);
  }
}

struct Linear {
  double Shift = 0, Amplitude = 0, U = 0, Tilt = 0, Sky = 0, Sse = INFINITY;
  double Wing = 0;
  // The parts' coefficients against the first's, and the mix that shaped
  // the wing (the last step's; the same once converged).
  double Ratio[MaxParts] = {1};
  double WingRatio[MaxParts] = {1};
};

// Best shift, amplitude, the law's parts, tilt and sky for the tabulated
// parts at one blur (Gauss-Newton; all but the shift enter linearly). The
// law follows the colour the picture was taken in; the tilt lets the
// amplitude change across the band, as vignetting makes it. Neither moves
// the edge. With wide tables, the wing's share enters linearly too (held at
// 0 or above): the law's mix of the last step shapes the difference the
// wing makes.
inline __attribute__((always_inline)) Linear FitShiftBody(const std::vector<Bin>& bins, const Tables& table,
                                                          double start, double shift, const WingTables& wing,
                                                          const double* ratio0) {
  constexpr int MaxUnknowns = MaxParts + 3;
  const int Parts = static_cast<int>(table.size());
  Linear best;
  best.Shift = shift;
  double s = shift;
  double ratio[MaxParts];
  for (int p = 0; p < Parts; ++p) ratio[p] = ratio0 ? ratio0[p] : (p == 0 ? 1.0 : 0.0);
  const bool wide = wing.Wide != nullptr;
  // Each part and its slope at each bin (core, then wide), looked up once
  // an iteration.
  const int per = wide ? 4 * Parts : 2 * Parts;
  const std::size_t nb = bins.size();
  std::vector<double> look(per * nb);
  int stalled = 0;
  for (int it = 0; it < MaxShiftSteps; ++it) {
    // The tables share their grid: one place on it serves all.
    for (std::size_t i = 0; i < nb; ++i) {
      double* q = &look[per * i];
      const GridPlace at = PlaceOnGrid(table[0].size(), start, bins[i].X - s);
      for (int p = 0; p < Parts; ++p) q[p] = Interpolate(table[p], at, &q[Parts + p]);
      if (!wide) continue;
      const GridPlace atWide = PlaceOnGrid(table[0].size(), start, bins[i].X - s + wing.Offset);
      for (int p = 0; p < Parts; ++p) q[2 * Parts + p] = Interpolate((*wing.Wide)[p], atWide, &q[3 * Parts + p]);
    }
    // The wing's difference and its slope at bin i.
    auto wingAt = [&](std::size_t i, double& slope) {
      const double* q = &look[per * i];
      double d = 0;
      slope = 0;
      for (int p = 0; p < Parts; ++p) {
        d += ratio[p] * (q[2 * Parts + p] - q[p]);
        slope += ratio[p] * (q[3 * Parts + p] - q[Parts + p]);
      }
      return d;
    };
    // Parts, tilt, sky and the wing: free, else held at its largest share
    // (the part-0 column then carries it), else left out.
    // A wing's light inside the band slopes as a tilt would: with a wing the
    // tilt is left out (vignetting changes the level by far less across the
    // band than a wing does).
    const bool tilted = !wide;
    const int base = Parts + 1 + (tilted ? 1 : 0);
    double v[MaxUnknowns];
    bool solved = false;
    enum { Free, Capped, None } mode = wide ? Free : None;
    for (;;) {
      const int unknowns = mode == Free ? base + 1 : base;
      double m[MaxUnknowns][MaxUnknowns] = {};
      std::fill(v, v + MaxUnknowns, 0.0);
      AddNormal(unknowns, nb, [&](std::size_t i, double* basis, double& w, double& y) {
        const Bin& b = bins[i];
        const double* q = &look[per * i];
        for (int p = 0; p < Parts; ++p) basis[p] = q[p];
        basis[Parts] = 1.0;
        if (tilted) basis[Parts + 1] = b.X * q[0];
        if (mode != None) {
          double slope;
          const double d = wingAt(i, slope);
          if (mode == Free)
            basis[base] = d;
          else
            basis[0] += MaxWing * d;
        }
        w = b.N;
        y = b.Y;
      }, m, v);
      const bool ok = SolveInPlace(m, v, unknowns, AnyScaleMinPivot);
      // A wing gives light, and less of it than the core.
      if (ok && mode == Free && v[base] > MaxWing * v[0] && v[0] > 0) {
        mode = Capped;
        continue;
      }
      if (ok && (mode != Free || v[base] >= 0)) {
        solved = true;
        break;
      }
      if (mode == None) break;
      mode = None;
    }
    if (!solved) break;
    const bool withWing = mode != None;
    const int unknowns = mode == Free ? base + 1 : base;
    const double a = v[0], k = v[Parts], tilt = tilted ? v[Parts + 1] : 0.0;
    const double e = mode == Free ? v[base] : mode == Capped ? MaxWing * a : 0.0;
    double n[MaxUnknowns + 1][MaxUnknowns + 1] = {}, g[MaxUnknowns + 1] = {};
    double sse = 0;
    AddNormal(unknowns + 1, nb, [&](std::size_t i, double* j, double& w, double& y) {
      const Bin& b = bins[i];
      const double* q = &look[per * i];
      double model = k + tilt * b.X * q[0], dmodel = tilt * b.X * q[Parts];
      for (int p = 0; p < Parts; ++p) {
        model += v[p] * q[p];
        dmodel += v[p] * q[Parts + p];
        j[1 + p] = q[p];
      }
      j[1 + Parts] = 1.0;
      if (tilted) j[2 + Parts] = b.X * q[0];
      if (withWing) {
        double slope;
        const double d = wingAt(i, slope);
        model += e * d;
        dmodel += e * slope;
        if (mode == Free)
          j[1 + base] = d;
        else
          j[1] += MaxWing * d;
      }
      j[0] = -dmodel;
      const double r = b.Y - model;
      w = b.N;
      y = r;
      sse += b.N * r * r;
    }, n, g);
    if (sse < best.Sse) {
      best.Shift = s;
      best.Amplitude = a;
      best.U = a != 0 && Parts == 2 ? v[1] / a : 0;
      best.Tilt = tilt;
      best.Sky = k;
      best.Sse = sse;
      best.Wing = a != 0 ? e / a : 0;
      for (int p = 0; p < Parts; ++p) {
        best.WingRatio[p] = ratio[p];
        best.Ratio[p] = a != 0 ? v[p] / a : (p == 0 ? 1.0 : 0.0);
      }
      stalled = 0;
    } else if (++stalled >= MaxStalledSteps) {
      break;
    }
    if (a != 0)
      for (int p = 0; p < Parts; ++p) ratio[p] = v[p] / a;
    if (!SolveInPlace(n, g, unknowns + 1, AnyScaleMinPivot)) break;
    const double step = std::clamp(g[0], -1.0, 1.0);
    s += step;
    if (std::abs(step) < 1e-5 && (!wide || it > 0)) break;
  }
  return best;
}

// Compiled for AVX2 too, like the blurs: a good part of the limb's fit,
// whose normal matrices' rows then take four sums an instruction. The
// sums and their order are the same.
Linear FitShiftPlain(const std::vector<Bin>& bins, const Tables& table, double start, double shift,
                     const WingTables& wing, const double* ratio0) {
  return FitShiftBody(bins, table, start, shift, wing, ratio0);
}
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) Linear FitShiftAvx2(const std::vector<Bin>& bins, const Tables& table, double start,
                                                    double shift, const WingTables& wing, const double* ratio0) {
  return FitShiftBody(bins, table, start, shift, wing, ratio0);
}
#else
constexpr auto FitShiftAvx2 = FitShiftPlain;
#endif

Linear FitShift(const std::vector<Bin>& bins, const Tables& table, double start, double shift,
                const WingTables& wing = {}, const double* ratio0 = nullptr) {
  return (HasAvx2() ? FitShiftAvx2 : FitShiftPlain)(bins, table, start, shift, wing, ratio0);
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

// The samples binned by their distance from the edge `radius`, each bin
// GridStep deep; Lo and Hi the samples' reach about the edge. No bins when
// there are no samples or the distances and values do not pair up.
ProfileBins BinProfile(const std::vector<double>& distance, const std::vector<double>& value, double radius) {
  ProfileBins out;
  out.Radius = radius;
  out.Samples = distance.size();
  if (distance.empty() || distance.size() != value.size()) return out;
  double lo = 0, hi = 0;
  Extent(distance, lo, hi);
  lo -= radius;
  hi -= radius;
  out.Lo = lo;
  out.Hi = hi;
  const int count = static_cast<int>(std::ceil((hi - lo) / GridStep)) + 1;
  std::vector<double> sum(count, 0.0), square(count, 0.0), n(count, 0.0);
  for (std::size_t i = 0; i < distance.size(); ++i) {
    const int b = std::clamp(static_cast<int>((distance[i] - radius - lo) * PerGridStep), 0, count - 1);
    sum[b] += value[i];
    square[b] += value[i] * value[i];
    n[b] += 1;
  }
  for (int b = 0; b < count; ++b) {
    if (!(n[b] > 0)) continue;
    const double mean = sum[b] / n[b];
    const double var = n[b] > 1 ? std::max(0.0, (square[b] - n[b] * mean * mean) / (n[b] - 1)) : 0.0;
    out.Bins.push_back({lo + (b + 0.5) * GridStep, mean, n[b], var});
  }
  return out;
}

namespace {

// The profile's misfit for one blur: the model blurred by sigma (and, with
// WideRatio above 0, a wing WideRatio times as wide), its edge, amplitude,
// sky and law fitted linearly from the last shift found.
struct BlurCost {
  BlurCost(const Model& shape, const std::vector<Bin>& bins, double lo, double hi)
      : Shape(shape), Bins(bins), Lo(lo), Hi(hi) {}
  const Model& Shape;
  const std::vector<Bin>& Bins;
  double Lo, Hi;
  Tables Table;
  double Start = 0;
  double Shift = 0;
  double WideRatio = 0;
  Tables Wide;
  double Offset = 0;
  double Ratio[MaxParts] = {1};  // the single fit's, set before a wing is tried

  Linear operator()(double sigma) {
    Shape.Blurred(sigma, Lo - 2, Hi + 2, Start, Table);
    if (!(WideRatio > 0)) return FitShift(Bins, Table, Start, Shift);
    const double wide = std::min(WideRatio * sigma, MaxWideSigma);
    double wideStart = 0;
    Shape.Blurred(wide, Lo - 2, Hi + 2, wideStart, Wide);
    Offset = (wide * wide - sigma * sigma) / (2 * Shape.Radius);
    return FitShift(Bins, Table, Start, Shift, {&Wide, Offset}, Ratio);
  }
};

// The blurs tried first: common ones, then outward only while the misfit
// falls (wide kernels are the costly ones).
// The bracket of the blur about one already found for the same limb.
constexpr double NearSigmaLow = 0.5, NearSigmaHigh = 1.6;

constexpr double ScanSigmas[] = {0.2, 0.45, 0.9, 1.6, 2.6, 4.0, 6.0, MaxSigma};
constexpr int Scanned = 8;

// The scanned blur with the least misfit (its index), and that misfit.
int ScanBlur(BlurCost& cost, double& bestSse) {
  double sse[Scanned];
  for (int i = 0; i < Scanned; ++i) sse[i] = INFINITY;
  auto probe = [&](int i) {
    if (std::isinf(sse[i])) sse[i] = cost(ScanSigmas[i]).Sse;
    return sse[i];
  };
  // Downhill from the third, a step at a time, the step up tried first:
  // most limbs are blurred more than that, and at a blur far below the
  // limb's the shift is the slowest to settle. Misfits with one least
  // among the blurs tried (as blurred limbs give) end where a look at both
  // neighbours at each step would.
  int bi = 2;
  probe(bi);
  for (;;) {
    int next = bi;
    for (int i : {bi + 1, bi - 1})
      if (i >= 0 && i < Scanned && probe(i) < sse[bi]) {
        next = i;
        break;
      }
    if (next == bi) break;
    bi = next;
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

namespace {

// The wing's width against the core's, tried in turn: a Moffat's wings and
// a second Gaussian 2.5 to 5 times the first lie among them.
constexpr double WideRatios[] = {1.6, 2.2, 3.2, 4.6};
// A wing is kept when it takes this many times the noise's misfit off one
// Gaussian's and leaves less than this part of the misfit above the noise.
constexpr double WingGainFloors = 1.0;
constexpr double WingLeft = 0.4;
// The wing's first look: its core against the single Gaussian's width, and
// the part of the gain needed that it must show.
constexpr double ProbeCore = 0.8;
constexpr double ProbeGain = 0.5;
// The core tried against the single Gaussian's width.
constexpr double CoreFractions[] = {0.45, 0.6, 0.75, 0.9};
constexpr int CoresTried = 4;

// The best core for a wing WideRatio times as wide, from the single blur
// `single` (cost.WideRatio already set): its misfit in `sse`.
double FitCore(BlurCost& cost, double single, const Linear& start, Linear& out) {
  double sse[CoresTried];
  double shift[CoresTried];
  int bi = 0;
  for (int i = 0; i < CoresTried; ++i) {
    cost.Shift = start.Shift;
    const Linear l = cost(CoreFractions[i] * single);
    sse[i] = l.Sse;
    shift[i] = l.Shift;
    if (sse[i] < sse[bi]) bi = i;
  }
  cost.Shift = shift[bi];
  const double a = CoreFractions[std::max(0, bi - 1)] * single;
  const double b = bi + 1 < CoresTried ? CoreFractions[bi + 1] * single : 1.05 * single;
  const double sigma = BrentBlur(cost, a, b, CoreFractions[bi] * single, sse[bi]);
  out = cost(sigma);
  return sigma;
}

// The expected misfit of the binned profile from the pixels' own scatter
// about their bins' means.
double NoiseFloor(const std::vector<Bin>& bins) {
  double floor = 0;
  for (const Bin& b : bins) floor += b.V;
  return floor;
}

}  // namespace

LimbProfile FitLimbProfile(const std::vector<double>& distance, const std::vector<double>& value, double radius,
                           const LimbLaw& law, const LimbProfile* near, bool wings) {
  return FitLimbProfile(BinProfile(distance, value, radius), law, near, wings);
}

LimbProfile FitLimbProfile(const ProfileBins& binned, const LimbLaw& law, const LimbProfile* near, bool wings) {
  LimbProfile out;
  const double radius = binned.Radius, lo = binned.Lo, hi = binned.Hi;
  if (binned.Samples < 50 || !(radius > 10)) return out;
  const std::vector<Bin>& bins = binned.Bins;
  if (bins.size() < 20) return out;

  const Model model(radius, lo, hi, law);
  const int Parts = model.Parts;
  BlurCost cost(model, bins, lo, hi);
  double sigma = 0;
  if (near && near->Ok && near->Sigma > 0) {
    // Another law moves the blur a little: Brent's search about the one
    // found before, from its edge.
    cost.Shift = near->Edge - radius;
    const Linear at = cost(near->Sigma);
    cost.Shift = at.Shift;
    sigma = BrentBlur(cost, NearSigmaLow * near->Sigma, std::min(MaxSigma, NearSigmaHigh * near->Sigma), near->Sigma,
                      at.Sse);
  } else {
    // Coarse scan in sigma, then Brent's search between the neighbours of
    // the best.
    double bestSse = INFINITY;
    const int bi = ScanBlur(cost, bestSse);
    cost.Shift = cost(ScanSigmas[bi]).Shift;
    sigma = BrentBlur(cost, ScanSigmas[std::max(0, bi - 1)], ScanSigmas[std::min(Scanned - 1, bi + 1)],
                      ScanSigmas[bi], bestSse);
  }
  Linear l = cost(sigma);
  if (!std::isfinite(l.Sse) || !(l.Amplitude > 0)) return out;
  Tables table = cost.Table;
  double start = cost.Start;
  double wideSigma = 0, offset = 0, singleShift = l.Shift;
  Tables wide;
  // A wing can only take off what one Gaussian leaves above the noise: the
  // search is spared where that is less than it would have to take.
  const double noise = NoiseFloor(bins);
  if (wings && l.Sse - noise > WingGainFloors * noise) {
    const Linear single = l;
    const double singleSigma = sigma;
    Linear bestWing;
    double bestCore = 0, bestRatio = 0;
    // A first look at one core for each wing: the full search only where
    // a wing takes off a good part of what it would have to, and only for
    // the best-looking wing and the better of its neighbours.
    constexpr int Ratios = static_cast<int>(std::size(WideRatios));
    double probed[Ratios];
    int bestProbe = 0;
    for (int i = 0; i < Ratios; ++i) {
      cost.WideRatio = WideRatios[i];
      for (int p = 0; p < Parts; ++p) cost.Ratio[p] = single.Ratio[p];
      cost.Shift = single.Shift;
      probed[i] = cost(ProbeCore * singleSigma).Sse;
      if (probed[i] < probed[bestProbe]) bestProbe = i;
    }
    const bool worthIt = single.Sse - probed[bestProbe] > ProbeGain * WingGainFloors * noise;
    int neighbour = bestProbe == 0 ? 1 : bestProbe == Ratios - 1 ? Ratios - 2 : -1;
    if (neighbour < 0) neighbour = probed[bestProbe - 1] < probed[bestProbe + 1] ? bestProbe - 1 : bestProbe + 1;
    for (int i : {bestProbe, neighbour}) {
      if (!worthIt) break;
      const double ratio = WideRatios[i];
      cost.WideRatio = ratio;
      for (int p = 0; p < Parts; ++p) cost.Ratio[p] = single.Ratio[p];
      Linear w;
      const double core = FitCore(cost, singleSigma, single, w);
      if (w.Sse < bestWing.Sse) {
        bestWing = w;
        bestCore = core;
        bestRatio = ratio;
      }
    }
    // The wing is kept where it explains what one Gaussian leaves: most of
    // the misfit above the pixels' own scatter gone, and that a clear part
    // of the scatter. A JPEG's compression leaves structure about the edge
    // that a wing takes up only in small part.
    const double singleExcess = single.Sse - noise, wingExcess = bestWing.Sse - noise;
    const bool seen = bestWing.Wing > 0 && std::isfinite(bestWing.Sse) && bestWing.Amplitude > 0 &&
                      singleExcess - wingExcess > WingGainFloors * noise && wingExcess < WingLeft * singleExcess;
    if (seen) {
      cost.WideRatio = bestRatio;
      cost.Shift = bestWing.Shift;
      l = cost(bestCore);
      sigma = bestCore;
      table = cost.Table;
      start = cost.Start;
      wide = cost.Wide;
      wideSigma = std::min(bestRatio * bestCore, MaxWideSigma);
      offset = cost.Offset;
    }
    // Else one Gaussian stands, its fit and table as they were.
  }
  double total = 0;
  for (const Bin& bin : bins) total += bin.N;
  out.Ok = true;
  out.Edge = radius + l.Shift;
  out.Sigma = sigma;
  out.Amplitude = l.Amplitude;
  out.Sky = l.Sky;
  out.Rms = std::sqrt(l.Sse / total);
  out.Start = start;
  out.Step = GridStep;
  const bool withWing = !wide.empty() && l.Wing > 0;
  out.Wing = withWing ? l.Wing : 0;
  out.WingSigma = withWing ? wideSigma : 0;
  out.WingShift = withWing ? l.Shift - singleShift : 0;
  // One shape, the centre's level 1: the fitted law inside the table, the
  // clamped one beyond; the wing's share taken from the core.
  out.Table.resize(table[0].size());
  for (std::size_t i = 0; i < out.Table.size(); ++i) {
    double core = 0;
    for (int p = 0; p < Parts; ++p) core += l.Ratio[p] * table[p][i];
    double v = core;
    if (withWing) {
      const GridPlace at = PlaceOnGrid(table[0].size(), start, start + i * GridStep + offset);
      double spread = 0;
      for (int p = 0; p < Parts; ++p) spread += l.WingRatio[p] * (Interpolate(wide[p], at, nullptr) - table[p][i]);
      v += l.Wing * spread;
    }
    out.Table[i] = v;
  }
  if (Parts == 1) {
    out.Law = law;
  } else {
    // Beyond the band the law is extrapolated: keep u among real ones.
    out.Law = LimbLaw{};
    out.Law.U = std::clamp(l.U, 0.3, 1.2);
    out.Law.V = LawV;
  }
  return out;
}

}  // namespace measure::fitdetail
