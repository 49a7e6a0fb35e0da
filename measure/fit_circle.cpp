// Circle fits: Taubin's algebraic fit to start, then geometric
// Levenberg-Marquardt with Tukey biweights, and a bootstrap over angular
// sectors for an honest uncertainty when edge points are correlated.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "measure/fit_detail.h"

namespace measure::fitdetail {
namespace {

// Tukey's biweight: the cut at 4.685 robust sigmas keeps 95 % efficiency
// on Gaussian residuals; 1.4826 MAD is one sigma of a Gaussian.
constexpr double TukeyCut = 4.685;
constexpr double MadToSigma = 1.4826;
// px: the floor keeps noise-free edges from rejecting their own points.
constexpr double MinCut = 0.05;
// Draws of the sector bootstrap, at least half of them solvable, and the
// fewest filled sectors worth drawing from.
constexpr int BootstrapDraws = 40;
constexpr std::size_t MinBootstrapSectors = 4;
// The residuals' harmonics that tell of structure along the limb: 2 up to
// this many waves round it.
constexpr int StructureHarmonics = 8;
// Points needed for a circle and its covariance.
constexpr std::size_t MinCirclePoints = 5;

// Levenberg-Marquardt: iterations, tries of a larger damping within one,
// the damping to start from, its change after a good and a bad step and its
// floor, and the step (px, summed) at which the circle has converged.
constexpr int LevenbergIterations = 30;
constexpr int LevenbergTries = 10;
constexpr double StartDamping = 1e-3;
constexpr double DampingDown = 0.3;
constexpr double DampingUp = 10;
constexpr double MinDamping = 1e-9;
constexpr double ConvergedStep = 1e-7;
// Three points this close to a line (twice their triangle's area, px^2)
// give no circle.
constexpr double MinTriangle = 1e-12;
// The robust start: random triples tried, points scored (every k-th of
// more), and the robust sigmas within which points count as near.
constexpr int StartTriples = 100;
constexpr std::size_t StartScoredPoints = 300;
constexpr double StartNearSigmas = 3;

// Solves the 3x3 system a x = b (a symmetric positive definite); false when
// it is singular or the solution is not finite.
bool Solve3(const double a[3][3], const double b[3], double x[3]) {
  double m[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = a[i][j];
    m[i][3] = b[i];
  }
  if (!SolveAugmented(m, 3, x, AnyScaleMinPivot)) return false;
  return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

bool Invert3(const double a[3][3], double inv[3][3]) {
  for (int k = 0; k < 3; ++k) {
    const double e[3] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0};
    double col[3];
    if (!Solve3(a, e, col)) return false;
    for (int i = 0; i < 3; ++i) inv[i][k] = col[i];
  }
  return true;
}

// Each point's distance from (cx, cy) and the direction from it towards
// the centre, for every point at once: the roots and quotients are most of
// a normal matrix's cost, and apart from its sums they are taken several
// points an instruction, each the same correctly rounded value.
inline __attribute__((always_inline)) void Offsets(const Point* p, std::size_t n, double cx, double cy, double* d,
                                                   double* ux, double* uy) {
  for (std::size_t k = 0; k < n; ++k) {
    const double dx = p[k].X - cx, dy = p[k].Y - cy;
    const double dk = std::sqrt(dx * dx + dy * dy);
    d[k] = dk;
    ux[k] = -dx / dk;
    uy[k] = -dy / dk;
  }
}
void OffsetsPlain(const Point* p, std::size_t n, double cx, double cy, double* d, double* ux, double* uy) {
  Offsets(p, n, cx, cy, d, ux, uy);
}
// AVX2 takes four where SSE2 takes two; no fused multiply-add is enabled,
// so that every processor gives the same values.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void OffsetsAvx2(const Point* p, std::size_t n, double cx, double cy, double* d,
                                                 double* ux, double* uy) {
  Offsets(p, n, cx, cy, d, ux, uy);
}
#else
constexpr auto OffsetsAvx2 = OffsetsPlain;
#endif

// Weighted normal matrix and gradient of the geometric residuals. Summed
// in locals and stored once: sums through the output arrays, which the
// compiler must assume the points may share, are stored and loaded again
// for every point.
double Normal(const std::vector<Point>& p, const std::vector<double>& w, const double c[3], double jtj[3][3],
              double jtr[3]) {
  double m[3][3] = {}, g[3] = {};
  const double cx = c[0], cy = c[1], cr = c[2];
  const std::size_t n = p.size();
  std::vector<double> offsets(3 * n);
  double *dist = offsets.data(), *ux = dist + n, *uy = ux + n;
  (HasAvx2() ? OffsetsAvx2 : OffsetsPlain)(p.data(), n, cx, cy, dist, ux, uy);
  double sse = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (w[k] <= 0) continue;
    const double d = dist[k];
    if (d <= 0) continue;
    const double res = d - cr;
    const double j[3] = {ux[k], uy[k], -1.0};
    for (int a = 0; a < 3; ++a) {
      const double wa = w[k] * j[a];
      g[a] += wa * res;
      for (int b = 0; b < 3; ++b) m[a][b] += wa * j[b];
    }
    sse += w[k] * res * res;
  }
  for (int a = 0; a < 3; ++a) {
    jtr[a] = g[a];
    for (int b = 0; b < 3; ++b) jtj[a][b] = m[a][b];
  }
  return sse;
}

// Levenberg-Marquardt on (x, y, r) with fixed weights.
bool Levenberg(const std::vector<Point>& p, const std::vector<double>& w, double c[3], int iterations = LevenbergIterations) {
  double lambda = StartDamping;
  double jtj[3][3], jtr[3];
  double sse = Normal(p, w, c, jtj, jtr);
  for (int it = 0; it < iterations; ++it) {
    bool improved = false;
    for (int tries = 0; tries < LevenbergTries && !improved; ++tries) {
      double a[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = jtj[i][j] * (i == j ? 1 + lambda : 1.0);
      const double b[3] = {-jtr[0], -jtr[1], -jtr[2]};
      double step[3];
      if (!Solve3(a, b, step)) return false;
      const double next[3] = {c[0] + step[0], c[1] + step[1], c[2] + step[2]};
      double njtj[3][3], njtr[3];
      const double nsse = Normal(p, w, next, njtj, njtr);
      if (nsse <= sse) {
        for (int i = 0; i < 3; ++i) c[i] = next[i];
        const bool small = std::abs(step[0]) + std::abs(step[1]) + std::abs(step[2]) < ConvergedStep;
        sse = nsse;
        for (int i = 0; i < 3; ++i) {
          jtr[i] = njtr[i];
          for (int j = 0; j < 3; ++j) jtj[i][j] = njtj[i][j];
        }
        lambda = std::max(lambda * DampingDown, MinDamping);
        improved = true;
        if (small) return true;
      } else {
        lambda *= DampingUp;
      }
    }
    if (!improved) break;
  }
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && c[2] > 0;
}

// The circle through three points; false when they are on a line.
bool ThroughThree(const Point& a, const Point& b, const Point& c, double out[3]) {
  const double bx = b.X - a.X, by = b.Y - a.Y, cx = c.X - a.X, cy = c.Y - a.Y;
  const double d = 2 * (bx * cy - by * cx);
  if (std::abs(d) < MinTriangle) return false;
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const double ux = (cy * b2 - by * c2) / d, uy = (bx * c2 - cx * b2) / d;
  out[0] = a.X + ux;
  out[1] = a.Y + uy;
  out[2] = std::sqrt(ux * ux + uy * uy);
  return std::isfinite(out[2]);
}

}  // namespace

// Least median of squares over circles through random triples, then Taubin
// on the points near the best: a start that a fifth of far points (a planet
// or spot at the limb) cannot pull.
static void RobustStart(const std::vector<Point>& p, double c[3], unsigned seed) {
  const std::size_t n = p.size();
  const std::size_t every = std::max<std::size_t>(1, n / StartScoredPoints);
  std::vector<double> res;
  auto residuals = [&](const double q[3]) {
    res.clear();
    for (std::size_t k = 0; k < n; k += every) {
      const double dx = p[k].X - q[0], dy = p[k].Y - q[1];
      res.push_back(std::abs(std::sqrt(dx * dx + dy * dy) - q[2]));
    }
  };
  double best[3] = {c[0], c[1], c[2]};
  residuals(best);
  double bestScore = MedianInPlace(res);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  for (int t = 0; t < StartTriples; ++t) {
    double q[3];
    if (!ThroughThree(p[pick(rng)], p[pick(rng)], p[pick(rng)], q)) continue;
    // Three points close together give wild circles; the score tells.
    // A circle whose residuals are not below the best score more than half
    // the time has a median no better: most are told by that count,
    // without selecting their median.
    // The count by squared distances, so that only the few circles that
    // pass it take a root a point.
    const double in = q[2] - bestScore, out = q[2] + bestScore;
    const double in2 = in > 0 ? in * in : -1.0, out2 = out * out;
    std::size_t below = 0, scored = 0;
    for (std::size_t k = 0; k < n; k += every, ++scored) {
      const double dx = p[k].X - q[0], dy = p[k].Y - q[1];
      const double d2 = dx * dx + dy * dy;
      below += d2 > in2 && d2 < out2;
    }
    if (below <= scored / 2) continue;
    residuals(q);
    const double sc = MedianInPlace(res);
    if (sc < bestScore) {
      bestScore = sc;
      std::copy(q, q + 3, best);
    }
  }
  const double cut = std::max(StartNearSigmas * MadToSigma * bestScore, MinCut);
  std::vector<Point> near;
  for (const Point& pt : p)
    if (std::abs(std::hypot(pt.X - best[0], pt.Y - best[1]) - best[2]) < cut) near.push_back(pt);
  double x, y, r;
  if (near.size() >= MinCirclePoints && TaubinCircle(near, x, y, r)) {
    c[0] = x;
    c[1] = y;
    c[2] = r;
  } else {
    std::copy(best, best + 3, c);
  }
}

bool TaubinCircle(const std::vector<Point>& points, double& x, double& y, double& r) {
  const std::size_t n = points.size();
  if (n < 3) return false;
  double mx = 0, my = 0;
  for (const Point& p : points) {
    mx += p.X;
    my += p.Y;
  }
  mx /= n;
  my /= n;
  double mxx = 0, myy = 0, mxy = 0, mxz = 0, myz = 0, mzz = 0;
  for (const Point& p : points) {
    const double xi = p.X - mx, yi = p.Y - my, zi = xi * xi + yi * yi;
    mxy += xi * yi;
    mxx += xi * xi;
    myy += yi * yi;
    mxz += xi * zi;
    myz += yi * zi;
    mzz += zi * zi;
  }
  mxx /= n;
  myy /= n;
  mxy /= n;
  mxz /= n;
  myz /= n;
  mzz /= n;
  const double mz = mxx + myy;
  const double covXy = mxx * myy - mxy * mxy;
  const double varZ = mzz - mz * mz;
  const double a3 = 4 * mz;
  const double a2 = -3 * mz * mz - mzz;
  const double a1 = varZ * mz + 4 * covXy * mz - mxz * mxz - myz * myz;
  const double a0 = mxz * (mxz * myy - myz * mxy) + myz * (myz * mxx - mxz * mxy) - varZ * covXy;
  // Newton from 0 to the root of the characteristic polynomial.
  double t = 0, v = a0;
  for (int it = 0; it < 99; ++it) {
    const double dv = a1 + t * (2 * a2 + 3 * a3 * t);
    const double next = t - v / dv;
    if (next == t || !std::isfinite(next)) break;
    const double nv = a0 + next * (a1 + next * (a2 + next * a3));
    if (std::abs(nv) >= std::abs(v)) break;
    t = next;
    v = nv;
  }
  const double det = t * t - t * mz + covXy;
  if (!(std::abs(det) > 0)) return false;
  const double cx = (mxz * (myy - t) - myz * mxy) / det / 2;
  const double cy = (myz * (mxx - t) - mxz * mxy) / det / 2;
  x = cx + mx;
  y = cy + my;
  r = std::sqrt(cx * cx + cy * cy + mz);
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(r) && r > 0;
}

namespace {

// Weights from the residuals about circle c: Tukey's biweight about their
// median, scaled by their MAD.
void TukeyWeights(const std::vector<Point>& points, const double c[3], std::vector<double>& w) {
  const std::size_t n = points.size();
  std::vector<double> res(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double dx = points[k].X - c[0], dy = points[k].Y - c[1];
    res[k] = std::sqrt(dx * dx + dy * dy) - c[2];
  }
  std::vector<double> abs(n);
  const double med = Median(res);
  for (std::size_t k = 0; k < n; ++k) abs[k] = std::abs(res[k] - med);
  const double mad = MedianInPlace(abs);
  const double cut = std::max(TukeyCut * MadToSigma * mad, MinCut);
  for (std::size_t k = 0; k < n; ++k) {
    const double u = (res[k] - med) / cut;
    w[k] = std::abs(u) < 1 ? (1 - u * u) * (1 - u * u) : 0.0;
  }
}

// The circle c with weights w, its 1-sigma from the covariance scaled by
// the residuals; Ok false when too few points keep a weight.
CircleFit WithCovariance(const std::vector<Point>& points, const std::vector<double>& w, const double c[3]) {
  CircleFit f;
  double jtj[3][3], jtr[3];
  const double sse = Normal(points, w, c, jtj, jtr);
  double sw = 0;
  int used = 0;
  for (double v : w) {
    sw += v;
    if (v > 0) ++used;
  }
  if (used < static_cast<int>(MinCirclePoints) || sw <= 3) return f;
  double inv[3][3];
  if (!Invert3(jtj, inv)) return f;
  const double s2 = sse / (sw - 3);
  f.Ok = true;
  f.X = c[0];
  f.Y = c[1];
  f.R = c[2];
  f.XSigma = std::sqrt(std::max(0.0, s2 * inv[0][0]));
  f.YSigma = std::sqrt(std::max(0.0, s2 * inv[1][1]));
  f.RSigma = std::sqrt(std::max(0.0, s2 * inv[2][2]));
  f.Rms = std::sqrt(sse / sw);
  f.Used = used;
  f.Weight = w;
  return f;
}

// The points with a weight, by angular sector about the centre.
std::vector<std::vector<std::size_t>> SectorMembers(const std::vector<Point>& points, const std::vector<double>& w,
                                                    const double c[3], int sectors) {
  std::vector<std::vector<std::size_t>> members(sectors);
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (w[k] <= 0) continue;
    double a = std::atan2(points[k].Y - c[1], points[k].X - c[0]);
    int s = static_cast<int>((a + std::numbers::pi) / (2 * std::numbers::pi) * sectors);
    members[std::clamp(s, 0, sectors - 1)].push_back(k);
  }
  return members;
}

// A sector's normal matrix (upper triangle: 0..5) and gradient (6..8)
// about the circle c.
std::array<double, 9> SectorNormal(const std::vector<Point>& points, const std::vector<double>& w, const double c[3],
                                   const std::vector<std::size_t>& members) {
  std::array<double, 9> a;
  a.fill(0.0);
  for (std::size_t k : members) {
    const double dx = points[k].X - c[0], dy = points[k].Y - c[1];
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d <= 0) continue;
    const double res = d - c[2];
    const double j[3] = {-dx / d, -dy / d, -1.0};
    a[0] += w[k] * j[0] * j[0];
    a[1] += w[k] * j[0] * j[1];
    a[2] += w[k] * j[0] * j[2];
    a[3] += w[k] * j[1] * j[1];
    a[4] += w[k] * j[1] * j[2];
    a[5] += w[k] * j[2] * j[2];
    a[6] += w[k] * j[0] * res;
    a[7] += w[k] * j[1] * res;
    a[8] += w[k] * j[2] * res;
  }
  return a;
}

// Block bootstrap: whole sectors are drawn with replacement, so that
// errors shared by neighbouring points (JPEG blocks, seeing) count once.
// Sets f's XBoot, YBoot and RBoot when enough sectors hold points.
void SectorBootstrap(const std::vector<Point>& points, const std::vector<double>& w, const double c[3], int sectors,
                     unsigned seed, CircleFit& f) {
  const std::vector<std::vector<std::size_t>> members = SectorMembers(points, w, c, sectors);
  std::vector<int> filled;
  for (int s = 0; s < sectors; ++s)
    if (!members[s].empty()) filled.push_back(s);
  if (filled.size() < MinBootstrapSectors) return;
  // Each sector's normal matrix and gradient about the full fit, once:
  // a draw's Gauss-Newton step is the solution of their sum over the
  // sectors drawn. A further step would move a draw by the square of
  // its offset over the radius, far below its scatter.
  std::vector<std::array<double, 9>> part(sectors);
  for (int s : filled) part[s] = SectorNormal(points, w, c, members[s]);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, filled.size() - 1);
  double sum[3] = {}, sum2[3] = {};
  int good = 0;
  for (int d = 0; d < BootstrapDraws; ++d) {
    std::array<double, 9> a{};
    for (std::size_t t = 0; t < filled.size(); ++t) {
      const std::array<double, 9>& q = part[filled[pick(rng)]];
      for (int i = 0; i < 9; ++i) a[i] += q[i];
    }
    const double bjtj[3][3] = {{a[0], a[1], a[2]}, {a[1], a[3], a[4]}, {a[2], a[4], a[5]}};
    const double rhs[3] = {-a[6], -a[7], -a[8]};
    double delta[3];
    if (!Solve3(bjtj, rhs, delta)) continue;
    // The offsets, not the circles: their spread is the same, without
    // cancelling against the centre's size.
    ++good;
    for (int i = 0; i < 3; ++i) {
      sum[i] += delta[i];
      sum2[i] += delta[i] * delta[i];
    }
  }
  if (good < BootstrapDraws / 2) return;
  double s[3];
  for (int i = 0; i < 3; ++i) {
    const double m = sum[i] / good;
    s[i] = std::sqrt(std::max(0.0, (sum2[i] / good - m * m) * good / (good - 1)));
  }
  f.XBoot = s[0];
  f.YBoot = s[1];
  f.RBoot = s[2];
}

// The residuals about c by least squares on the harmonics 0..8 of the
// angle about the centre (gaps in the limb keep them from being
// orthogonal); the root mean square of one coordinate of harmonics 2..8.
double HarmonicStructure(const std::vector<Point>& points, const std::vector<double>& w, const double c[3]) {
  constexpr int K = 2 * StructureHarmonics + 1;
  double a[K][K] = {}, b[K] = {};
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (w[k] <= 0) continue;
    const double dx = points[k].X - c[0], dy = points[k].Y - c[1];
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d <= 0) continue;
    const double res = d - c[2];
    double f[K];
    f[0] = 1;
    const double c1 = dx / d, s1 = dy / d;
    double cm = c1, sm = s1;
    for (int m = 1; m <= StructureHarmonics; ++m) {
      f[2 * m - 1] = cm;
      f[2 * m] = sm;
      const double cn = cm * c1 - sm * s1;
      sm = sm * c1 + cm * s1;
      cm = cn;
    }
    for (int i = 0; i < K; ++i) {
      const double wf = w[k] * f[i];
      b[i] += wf * res;
      for (int j = i; j < K; ++j) a[i][j] += wf * f[j];
    }
  }
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < i; ++j) a[i][j] = a[j][i];
  if (!SolveInPlace(a, b, K, NormalEquationsMinPivot)) return 0;
  double sum = 0;
  for (int m = 2; m <= StructureHarmonics; ++m) sum += b[2 * m - 1] * b[2 * m - 1] + b[2 * m] * b[2 * m];
  return std::sqrt(sum / (2 * (StructureHarmonics - 1)));
}

}  // namespace

CircleFit RobustCircle(const std::vector<Point>& points, double x, double y, double r, int passes, int sectors,
                       unsigned seed) {
  const std::size_t n = points.size();
  if (n < MinCirclePoints) return {};
  double c[3] = {x, y, r};
  RobustStart(points, c, seed);
  std::vector<double> w(n, 1.0);
  for (int pass = 0; pass <= passes; ++pass) {
    // Weights from the residuals about the current circle: the first pass
    // already judges from the start, so that far points never pull the fit.
    TukeyWeights(points, c, w);
    if (!Levenberg(points, w, c)) return {};
  }
  CircleFit f = WithCovariance(points, w, c);
  if (f.Ok && sectors > 0) {
    SectorBootstrap(points, w, c, sectors, seed, f);
    f.Structure = HarmonicStructure(points, w, c);
  }
  return f;
}

}  // namespace measure::fitdetail
