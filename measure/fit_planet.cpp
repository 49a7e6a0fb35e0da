// The planet on a fitted Sun: the darkest round region of the expected size,
// fitted by its edge when it is large enough, else by the centroid of its
// intensity deficit. Both see the photosphere's brightness slope under the
// planet through the blur, which moves the centre by sigma^2 grad ln B; that
// shift is taken off.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "measure/fit_detail.h"
#include "measure/planet_doubt.h"

namespace measure::fitdetail {
namespace {

constexpr double Pi = std::numbers::pi;

bool Inside(const imageio::Channel& c, double x, double y) {
  return x >= 0 && y >= 0 && x <= c.Width - 1 && y <= c.Height - 1;
}

// Distance for the loops over pixels: hypot's care for overflow is far
// more than offsets within a picture need, and costs a call.
inline double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The normal equations of a quadratic in (u, v) over the samples `use`
// keeps, added to m.
inline __attribute__((always_inline)) void QuadraticNormal(const std::vector<double>& u, const std::vector<double>& v,
                                                           const std::vector<double>& t,
                                                           const std::vector<char>& use, double (&m)[6][7]) {
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (!use[k]) continue;
    const double f[6] = {1, u[k], v[k], u[k] * u[k], u[k] * v[k], v[k] * v[k]};
    for (int p = 0; p < 6; ++p) {
      for (int q = 0; q < 6; ++q) m[p][q] += f[p] * f[q];
      m[p][6] += f[p] * t[k];
    }
  }
}
void QuadraticNormalPlain(const std::vector<double>& u, const std::vector<double>& v, const std::vector<double>& t,
                          const std::vector<char>& use, double (&m)[6][7]) {
  QuadraticNormal(u, v, t, use, m);
}
// Compiled for AVX2 too: a row of the matrix takes four sums an
// instruction. The same sums in the same order; no fused multiply-add.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void QuadraticNormalAvx2(const std::vector<double>& u, const std::vector<double>& v,
                                                         const std::vector<double>& t, const std::vector<char>& use,
                                                         double (&m)[6][7]) {
  QuadraticNormal(u, v, t, use, m);
}
#else
constexpr auto QuadraticNormalAvx2 = QuadraticNormalPlain;
#endif

// Least squares for the 6 coefficients of a quadratic in (u, v).
bool FitQuadratic(const std::vector<double>& u, const std::vector<double>& v, const std::vector<double>& t,
                  const std::vector<char>& use, double coef[6]) {
  double m[6][7] = {};
  (HasAvx2() ? QuadraticNormalAvx2 : QuadraticNormalPlain)(u, v, t, use, m);
  return SolveAugmented(m, 6, coef, NormalEquationsMinPivot);
}

// The brightness over the face: the limb model's radial profile times a
// smooth quadratic (vignetting, gradients), fitted to a grid of samples
// with dark features (spots, planet) and overexposed samples left out.
void FitFace(const imageio::Channel& c, SunModel& s) {
  s.FaceFitted = true;
  const double R = s.Limb.Edge;
  const int step = std::max(1, static_cast<int>(R / 40));
  std::vector<double> u, v, t;
  for (double y = s.Y - R; y <= s.Y + R; y += step)
    for (double x = s.X - R; x <= s.X + R; x += step) {
      const double r = Length(x - s.X, y - s.Y);
      if (r > 0.95 * R || !Inside(c, x, y)) continue;
      const double val = c.At(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
      if (val >= s.ClipLevel) continue;
      const double radial = s.Limb.Value(Length(std::lround(x) - s.X, std::lround(y) - s.Y));
      if (!(radial > 0)) continue;
      u.push_back((x - s.X) / R);
      v.push_back((y - s.Y) / R);
      t.push_back(val / radial);
    }
  if (t.size() < 30) return;
  std::vector<char> use(t.size(), 1);
  double coef[6] = {1, 0, 0, 0, 0, 0};
  double noise = 0.01;
  for (int pass = 0; pass < 4; ++pass) {
    if (!FitQuadratic(u, v, t, use, coef)) return;
    std::vector<double> res;
    for (std::size_t k = 0; k < t.size(); ++k) {
      const double f = coef[0] + coef[1] * u[k] + coef[2] * v[k] + coef[3] * u[k] * u[k] + coef[4] * u[k] * v[k] +
                       coef[5] * v[k] * v[k];
      res.push_back(t[k] / f - 1);
    }
    std::vector<double> absRes;
    for (std::size_t k = 0; k < t.size(); ++k)
      if (use[k]) absRes.push_back(std::abs(res[k]));
    noise = 1.4826 * MedianInPlace(absRes);
    const double cut = std::max(4 * noise, 0.01);
    for (std::size_t k = 0; k < t.size(); ++k) use[k] = std::abs(res[k]) < cut;
  }
  std::copy(coef, coef + 6, s.Face);
  s.Noise = noise;
}

}  // namespace

namespace {

// The face's quadratic at (x, y).
double FaceAt(const SunModel& s, double x, double y) {
  const double u = (x - s.X) / s.Limb.Edge, v = (y - s.Y) / s.Limb.Edge;
  const double* f = s.Face;
  return f[0] + f[1] * u + f[2] * v + f[3] * u * u + f[4] * u * v + f[5] * v * v;
}

// The Sun's light at (x, y) inside its edge, at mu there, before any blur.
double Unblurred(const SunModel& s, double x, double y, double mu) {
  return s.Limb.Amplitude * s.Limb.Law(mu) * FaceAt(s, x, y);
}

// Solves the first n (3 or 4) of the normal equations in m (n coefficients,
// the right-hand side in column 4) into x.
bool SolveSystem(const double m[4][5], int n, double* x) {
  double a[4][5];
  std::copy(&m[0][0], &m[0][0] + 20, &a[0][0]);
  double* rows[4];
  double* rhs[4];
  for (int i = 0; i < n; ++i) {
    rows[i] = a[i];
    rhs[i] = &a[i][4];
  }
  return SolveLinearRows(n, rows, rhs, x, NormalEquationsMinPivot);
}

// Moves the disc (x, y, r, scale) by a Gauss-Newton step, the centre by
// half a pixel at most (the pixels were chosen about the start) and the
// radius kept within 0.3 to rMax; returns the centre step's length.
double TakeStep(double p[4], const double step[4], double rMax) {
  const double len = std::hypot(step[0], step[1]);
  const double scale = len > 0.5 ? 0.5 / len : 1.0;
  p[0] += step[0] * scale;
  p[1] += step[1] * scale;
  p[2] = std::clamp(p[2] + step[2] * scale, 0.3, rMax);
  p[3] += step[3] * scale;
  return len;
}

// The inverse of a 4 x 4 normal matrix, column by column.
bool Invert(const double normal[4][4], double inverse[4][4]) {
  for (int k = 0; k < 4; ++k) {
    double m[4][5], column[4];
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) m[a][b] = normal[a][b];
      m[a][4] = a == k ? 1 : 0;
    }
    if (!SolveAugmented(m, 4, column, NormalEquationsMinPivot)) return false;
    for (int a = 0; a < 4; ++a) inverse[a][k] = column[a];
  }
  return true;
}

}  // namespace

double SunModel::Light(double x, double y) const { return Limb.Value(Length(x - X, y - Y)) * FaceAt(*this, x, y); }

double SunModel::Background(double x, double y) const { return std::min(Light(x, y), ClipLevel / 0.98); }

namespace {

// Fractional deficit 1 - I / (scale B) at a pixel.
double Deficit(const imageio::Channel& c, const SunModel& s, int x, int y, double scale) {
  const double b = s.Background(x, y) * scale;
  return b > 0 ? 1 - c.At(x, y) / b : 0.0;
}

// The grid the dark search reads: fine enough for the smallest planet
// (Mercury's radius, 0.004 R, over 1.5 samples), over the face clear of the
// limb, where the model is least sure.
struct DarkGrid {
  int Step = 1;
  int X0 = 0, Y0 = 0, W = 0, H = 0;  // first sample and count, in steps
  double Reach = 0;                   // px from the centre
  double Threshold = 0;               // fractional deficit that counts as dark
  bool Empty() const { return W <= 0 || H <= 0; }
};

DarkGrid MakeDarkGrid(const imageio::Channel& c, const SunModel& s) {
  DarkGrid d;
  const double R = s.Limb.Edge;
  d.Step = std::max(1, static_cast<int>(0.004 * R / 1.5));
  d.Reach = R - 3 * s.EffectiveSigma() - 3;
  // 5 % is well above the face's granulation and JPEG noise in a clean
  // picture; a noisier face raises it to 5 of its noise sigmas.
  d.Threshold = std::max(0.05, 5 * s.Noise);
  if (d.Reach <= 0) return d;
  const int g = d.Step;
  d.X0 = std::max(0, static_cast<int>(std::ceil((s.X - d.Reach) / g)));
  d.Y0 = std::max(0, static_cast<int>(std::ceil((s.Y - d.Reach) / g)));
  d.W = std::min((c.Width - 1) / g, static_cast<int>(std::floor((s.X + d.Reach) / g))) - d.X0 + 1;
  d.H = std::min((c.Height - 1) / g, static_cast<int>(std::floor((s.Y + d.Reach) / g))) - d.Y0 + 1;
  return d;
}

// The Sun's expected light by distance from its centre, made for the up to
// a million samples of the dark search: by table near the limb; deeper,
// where the profile is the law itself, the law in closed form (a loop that
// vectorises).
class RadialLight {
 public:
  static constexpr double TableStep = 0.25;  // px, far finer than the profile bends

  RadialLight(const SunModel& s, double reach) : Reach2_(reach * reach) {
    table_.resize(static_cast<std::size_t>(reach / TableStep) + 2);
    for (std::size_t k = 0; k < table_.size(); ++k) table_[k] = s.Limb.Value(k * TableStep);
    // The table's largest value from each radius outward, for the bound on
    // a segment of a row (an interpolation never exceeds its two entries).
    mostFrom_.resize(table_.size());
    for (std::size_t k = table_.size(); k-- > 0;)
      mostFrom_[k] = k + 1 < table_.size() ? std::max(table_[k], mostFrom_[k + 1]) : table_[k];
    const double lawReach = s.Limb.Table.empty() ? 0.0 : std::min(reach, s.Limb.Edge + s.Limb.Start - 1);
    LawReach2 = lawReach > 0 ? lawReach * lawReach : -1.0;
    InvEdge2 = 1 / (s.Limb.Edge * s.Limb.Edge);
    const LimbLaw& law = s.Limb.Law;
    if (law.Kind == LimbLaw::Family::Power) {
      // No closed form as cheap: a table even in mu^2, which is linear in
      // r^2. The power law rises with mu throughout.
      Power = true;
      byMu2_.resize(PowerSteps + 2);
      for (int k = 0; k <= PowerSteps + 1; ++k)
        byMu2_[k] = s.Limb.Sky + s.Limb.Amplitude * law(std::sqrt(std::min(1.0, static_cast<double>(k) / PowerSteps)));
      return;
    }
    // The law = l0 + l1 mu + l2 mu^2, and mu^2 = 1 - r^2 / Edge^2.
    const double at0 = law(0), at1 = law(1), atMinus1 = law(-1);
    const double l1 = 0.5 * (at1 - atMinus1), l2 = 0.5 * (at1 + atMinus1) - at0;
    Law0 = s.Limb.Sky + s.Limb.Amplitude * at0;
    Law1 = s.Limb.Amplitude * l1;
    Law2 = s.Limb.Amplitude * l2;
    // The law falls outward (rises with mu over 0..1) for any usual limb
    // darkening; the bound below is then the table's alone.
    LawFalls = Law1 >= 0 && Law1 + 2 * Law2 >= 0;
  }

  double LawReach2 = -1;  // squared distance within which the law holds
  double Law0 = 0, Law1 = 0, Law2 = 0, InvEdge2 = 0;
  bool LawFalls = true;
  bool Power = false;

  double ByTable(double r2) const {
    const double t = std::sqrt(std::min(r2, Reach2_)) * (1 / TableStep);
    const std::size_t k = static_cast<std::size_t>(t);
    const double f = t - k;
    return table_[k] + f * (table_[k + 1] - table_[k]);
  }
  double LawAt(double mu) const { return Law0 + Law1 * mu + Law2 * mu * mu; }
  // The law's two forms apart, so that the loop over a row's samples, which
  // chooses once, keeps the quadratic's free of a test per sample.
  double ByQuadraticLaw(double r2) const {
    const double mu2 = std::max(0.0, 1 - r2 * InvEdge2);
    return Law0 + Law1 * std::sqrt(mu2) + Law2 * mu2;
  }
  double ByPowerLaw(double r2) const {
    const double t = std::max(0.0, 1 - r2 * InvEdge2) * PowerSteps;
    const std::size_t k = static_cast<std::size_t>(t);
    return byMu2_[k] + (t - k) * (byMu2_[k + 1] - byMu2_[k]);
  }
  // The most light at any distance between sqrt(near2) and sqrt(far2), in
  // either form.
  double Most(double near2, double far2) const {
    double light = mostFrom_[static_cast<std::size_t>(std::sqrt(std::min(near2, Reach2_)) * (1 / TableStep))];
    if (LawReach2 > 0 && !LawFalls) {
      const double muHigh = std::sqrt(std::max(0.0, 1 - near2 * InvEdge2)),
                   muLow = std::sqrt(std::max(0.0, 1 - far2 * InvEdge2));
      light = std::max({light, LawAt(muLow), LawAt(muHigh)});
      if (Law2 < 0) {
        const double top = -Law1 / (2 * Law2);
        if (top > muLow && top < muHigh) light = std::max(light, LawAt(top));
      }
    }
    return light;
  }

 private:
  // Steps of the power law's table over mu^2 in 0..1: far finer than the
  // dark search's threshold needs.
  static constexpr int PowerSteps = 4096;
  double Reach2_;
  std::vector<double> table_, mostFrom_, byMu2_;
};

// The face's quadratic along one row: a + b u + c u^2, u = (x - X) / R.
struct RowFace {
  double A = 1, B = 0, C = 0;
  RowFace(const SunModel& s, double v)
      : A(s.Face[0] + s.Face[2] * v + s.Face[5] * v * v), B(s.Face[1] + s.Face[4] * v), C(s.Face[3]) {}
  double At(double u) const { return A + (B + C * u) * u; }
  // Its extremes over [ua, ub]: a quadratic's lie at the ends or at its
  // turning point.
  void Extremes(double ua, double ub, double& low, double& high) const {
    low = std::min(At(ua), At(ub));
    high = std::max(At(ua), At(ub));
    if (C == 0) return;
    const double turn = -B / (2 * C);
    if (turn > ua && turn < ub) {
      low = std::min(low, At(turn));
      high = std::max(high, At(turn));
    }
  }
};

// The dark samples, by index j W + i in the order met (ascending), and
// their deficits: few against the face's hundreds of thousands.
struct DarkSamples {
  std::vector<int> At;
  std::vector<float> Deficit;
};

// Samples per segment of a row that the bound may pass over whole. What
// the passing over saves shows in bench/bench_fit's PlanetFit, whose first
// call is mostly this search.
constexpr int Segment = 16;

// Whether every sample of the segment [sa, sb] of a row is at or above
// the largest bound it could have, so that none can be dark: the light's
// largest value over the segment's radii times the face's largest value
// over the row, against the lowest of every pixel the segment spans (a
// bound below its samples', read in one run that vectorises).
inline __attribute__((always_inline)) bool SegmentBright(const std::uint16_t* row, const DarkGrid& d,
                                                         const RadialLight& light, const std::vector<double>& dxs,
                                                         int sa, int sb, double dy2, double faceHigh, double keep,
                                                         double cap) {
  const double dxa = dxs[sa], dxb = dxs[sb];
  const double nearX = dxa <= 0 && dxb >= 0 ? 0.0 : std::min(std::abs(dxa), std::abs(dxb));
  const double farX = std::max(std::abs(dxa), std::abs(dxb));
  const double most = light.Most(nearX * nearX + dy2, farX * farX + dy2);
  // Rounding in the bounds is covered by the margin.
  const double bound = keep * std::min(most * faceHigh, cap) * (1 + 1e-9);
  const std::uint16_t* span = row + (d.X0 + sa) * d.Step;
  const int spanLength = (sb - sa) * d.Step + 1;
  std::uint16_t lowest = 65535;
  for (int k = 0; k < spanLength; ++k) lowest = std::min(lowest, span[k]);
  return most >= 0 && lowest >= bound;
}

// The dark samples of row j of the grid: a sample is dark when I < (1 -
// threshold) B, so the deficit itself, a division, is only taken for those.
inline __attribute__((always_inline)) void DarkSamplesOfRow(const imageio::Channel& c, const SunModel& s,
                                                            const DarkGrid& d, const RadialLight& light,
                                                            const std::vector<double>& dxs, int j,
                                                            std::vector<double>& bound, DarkSamples& out) {
  const int g = d.Step;
  const int y = (d.Y0 + j) * g;
  const double dy = y - s.Y, dy2 = dy * dy, reach2 = d.Reach * d.Reach;
  if (dy2 > reach2) return;
  const double invR = 1 / s.Limb.Edge;
  const double keep = 1 - d.Threshold;
  const double cap = s.ClipLevel / 0.98;
  // The row's samples inside the reach, one either side to spare.
  const double half = std::sqrt(reach2 - dy2);
  const int ia = std::max(0, static_cast<int>(std::floor((s.X - half) / g)) - d.X0 - 1);
  const int ib = std::min(d.W - 1, static_cast<int>(std::ceil((s.X + half) / g)) - d.X0 + 1);
  if (ib < ia) return;
  // Those where the law holds: a middle part of the row.
  int la = ib + 1, lb = ib;
  if (dy2 < light.LawReach2) {
    const double lawHalf = std::sqrt(light.LawReach2 - dy2);
    la = std::max(ia, static_cast<int>(std::ceil((s.X - lawHalf) / g)) - d.X0);
    lb = std::min(ib, static_cast<int>(std::floor((s.X + lawHalf) / g)) - d.X0);
    if (lb < la) {
      la = ib + 1;
      lb = ib;
    }
  }
  const RowFace face(s, dy * invR);
  auto byTable = [&](int from, int to) {
    for (int i = from; i <= to; ++i)
      bound[i] = keep * std::min(light.ByTable(dxs[i] * dxs[i] + dy2) * face.At(dxs[i] * invR), cap);
  };
  auto byLaw = [&](int from, int to) {
    if (light.Power) {
      for (int i = from; i <= to; ++i)
        bound[i] = keep * std::min(light.ByPowerLaw(dxs[i] * dxs[i] + dy2) * face.At(dxs[i] * invR), cap);
      return;
    }
    for (int i = from; i <= to; ++i)
      bound[i] = keep * std::min(light.ByQuadraticLaw(dxs[i] * dxs[i] + dy2) * face.At(dxs[i] * invR), cap);
  };
  double faceLow, faceHigh;
  face.Extremes(dxs[ia] * invR, dxs[ib] * invR, faceLow, faceHigh);
  const std::uint16_t* row = c.Row(y);
  for (int sa = ia; sa <= ib; sa += Segment) {
    const int sb = std::min(ib, sa + Segment - 1);
    // Most of the face is bright: such a segment is passed over whole.
    if (faceLow >= 0 && SegmentBright(row, d, light, dxs, sa, sb, dy2, faceHigh, keep, cap)) continue;
    byTable(sa, std::min(sb, la - 1));
    byLaw(std::max(sa, la), std::min(sb, lb));
    byTable(std::max(sa, lb + 1), sb);
    for (int i = sa; i <= sb; ++i) {
      const double sample = row[(d.X0 + i) * g];
      if (!(sample < bound[i]) || dxs[i] * dxs[i] + dy2 > reach2) continue;
      const double def = 1 - keep * sample / bound[i];
      if (def > d.Threshold) {
        out.At.push_back(j * d.W + i);
        out.Deficit.push_back(static_cast<float>(def));
      }
    }
  }
}

// The dark samples joined into regions (8 neighbours, by a stack fill),
// each with the centroid and volume of its deficit.
std::vector<DarkRegion> ConnectedRegions(const DarkGrid& d, const DarkSamples& dark) {
  std::vector<DarkRegion> regions;
  const int w = d.W, h = d.H, g = d.Step;
  std::vector<char> taken(dark.At.size(), 0);
  // Where each row's samples begin among them: a neighbour is sought among
  // its own row's few, not all (the face's noise may leave thousands).
  std::vector<std::size_t> rowStart(static_cast<std::size_t>(h) + 1, dark.At.size());
  for (std::size_t m = dark.At.size(); m-- > 0;) rowStart[dark.At[m] / w] = m;
  for (int j = h; j-- > 0;) rowStart[j] = std::min(rowStart[j], rowStart[j + 1]);
  auto find = [&](int k) -> std::ptrdiff_t {
    const int j = k / w;
    const auto end = dark.At.begin() + static_cast<std::ptrdiff_t>(rowStart[j + 1]);
    const auto it = std::lower_bound(dark.At.begin() + static_cast<std::ptrdiff_t>(rowStart[j]), end, k);
    return it != end && *it == k ? it - dark.At.begin() : -1;
  };
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < dark.At.size(); ++start) {
    if (taken[start]) continue;
    DarkRegion r;
    double sx = 0, sy = 0, sum = 0;
    stack.push_back(start);
    taken[start] = 1;
    while (!stack.empty()) {
      const std::size_t m = stack.back();
      stack.pop_back();
      const double v = dark.Deficit[m];
      const int k = dark.At[m];
      const int i = k % w, j = k / w;
      sum += v;
      sx += v * (d.X0 + i) * g;
      sy += v * (d.Y0 + j) * g;
      r.Peak = std::max(r.Peak, v);
      for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
          const int ni = i + di, nj = j + dj;
          if (ni < 0 || nj < 0 || ni >= w || nj >= h) continue;
          const std::ptrdiff_t n = find(nj * w + ni);
          if (n >= 0 && !taken[n]) {
            taken[n] = 1;
            stack.push_back(static_cast<std::size_t>(n));
          }
        }
    }
    // A lone sample barely over the threshold is noise.
    if (sum <= 0 || (sum == r.Peak && r.Peak < 2 * d.Threshold)) continue;
    r.X = sx / sum;
    r.Y = sy / sum;
    r.Volume = sum * g * g;
    regions.push_back(r);
  }
  return regions;
}

// The grid's rows read for dark samples.
inline __attribute__((always_inline)) void DarkSamplesBody(const imageio::Channel& c, const SunModel& s,
                                                           const DarkGrid& d, const RadialLight& light,
                                                           const std::vector<double>& dxs, DarkSamples& dark) {
  std::vector<double> bound(static_cast<std::size_t>(d.W));
  for (int j = 0; j < d.H; ++j) DarkSamplesOfRow(c, s, d, light, dxs, j, bound, dark);
}
void DarkSamplesPlain(const imageio::Channel& c, const SunModel& s, const DarkGrid& d, const RadialLight& light,
                      const std::vector<double>& dxs, DarkSamples& dark) {
  DarkSamplesBody(c, s, d, light, dxs, dark);
}
// Compiled for AVX2 too: a segment's lowest pixel and the bounds of its
// samples then take twice the values an instruction. The same values; no
// fused multiply-add is enabled.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void DarkSamplesAvx2(const imageio::Channel& c, const SunModel& s,
                                                     const DarkGrid& d, const RadialLight& light,
                                                     const std::vector<double>& dxs, DarkSamples& dark) {
  DarkSamplesBody(c, s, d, light, dxs, dark);
}
#else
constexpr auto DarkSamplesAvx2 = DarkSamplesPlain;
#endif

}  // namespace

std::vector<DarkRegion> FindDarkRegions(const imageio::Channel& c, const SunModel& s) {
  const DarkGrid d = MakeDarkGrid(c, s);
  if (d.Reach <= 0 || d.Empty()) return {};
  const RadialLight light(s, d.Reach);
  std::vector<double> dxs(static_cast<std::size_t>(d.W));
  for (int i = 0; i < d.W; ++i) dxs[i] = (d.X0 + i) * d.Step - s.X;
  DarkSamples dark;
  (HasAvx2() ? DarkSamplesAvx2 : DarkSamplesPlain)(c, s, d, light, dxs, dark);
  return ConnectedRegions(d, dark);
}

std::vector<DarkRegion> FindDarkRegionsPlain(const imageio::Channel& c, const SunModel& s) {
  const DarkGrid d = MakeDarkGrid(c, s);
  if (d.Reach <= 0 || d.Empty()) return {};
  DarkSamples dark;
  for (int j = 0; j < d.H; ++j)
    for (int i = 0; i < d.W; ++i) {
      const int x = (d.X0 + i) * d.Step, y = (d.Y0 + j) * d.Step;
      if (Length(x - s.X, y - s.Y) > d.Reach) continue;
      const double def = Deficit(c, s, x, y, 1.0);
      if (def > d.Threshold) {
        dark.At.push_back(j * d.W + i);
        dark.Deficit.push_back(static_cast<float>(def));
      }
    }
  return ConnectedRegions(d, dark);
}

namespace {

// A dark region looked at in full resolution.
struct Look {
  bool Ok = false;
  double X = 0, Y = 0, R = 0;  // centroid, radius of the deficit's area
  double Peak = 0;             // mean deficit near the centre
  double Spread = 0;           // mean second moment of the deficit, px^2
  double Roundness = 0;        // smaller over larger second moment
  double Noise = 0;            // fractional, per pixel, around it
  double Scale = 1;            // local brightness against the model
  double SumSquares = 0;       // sum of squared offsets over the window
};

// A dark region's second moments are read this many blurs (and a pixel)
// beyond its radius.
constexpr double MomentReachSigmas = 2.5;

Look LookAt(const imageio::Channel& c, const SunModel& s, double x, double y, double r) {
  Look l;
  const double sigma = s.EffectiveSigma();
  const double limb = s.Limb.Edge - sigma;
  for (int it = 0; it < 4; ++it) {
    const double w = std::max(r, 1.0) + 3 * sigma + 3;
    // The local level: a ring just outside the window.
    std::vector<double> ring;
    const int x0 = std::max(0, static_cast<int>(std::floor(x - w - 3))),
              x1 = std::min(c.Width - 1, static_cast<int>(std::ceil(x + w + 3)));
    const int y0 = std::max(0, static_cast<int>(std::floor(y - w - 3))),
              y1 = std::min(c.Height - 1, static_cast<int>(std::ceil(y + w + 3)));
    for (int j = y0; j <= y1; ++j)
      for (int i = x0; i <= x1; ++i) {
        const double d = Length(i - x, j - y);
        if (d < w || d > w + 3 || Length(i - s.X, j - s.Y) > limb) continue;
        const double b = s.Background(i, j);
        if (b > 0) ring.push_back(c.At(i, j) / b);
      }
    if (ring.size() < 8) return l;
    l.Scale = Median(ring);
    std::vector<double> dev;
    for (double v : ring) dev.push_back(std::abs(v / l.Scale - 1));
    l.Noise = 1.4826 * MedianInPlace(dev);
    double sum = 0, sx = 0, sy = 0;
    std::vector<double> px, py, pd;
    for (int j = y0; j <= y1; ++j)
      for (int i = x0; i <= x1; ++i) {
        if (Length(i - x, j - y) > w || Length(i - s.X, j - s.Y) > limb) continue;
        const double d = Deficit(c, s, i, j, l.Scale);
        px.push_back(i);
        py.push_back(j);
        pd.push_back(d);
        sum += d;
        sx += d * i;
        sy += d * j;
      }
    if (!(sum > 0)) return l;
    x = sx / sum;
    y = sy / sum;
    r = std::sqrt(sum / Pi);
    // The moments over the disc and its blur only: beyond, the pixels add
    // nothing but the noise and the local level's error, weighted by their
    // offset squared (about a planet of a pixel or two a JPEG's block levels
    // moved the spread by more than itself).
    const double reach2 = (r + MomentReachSigmas * sigma + 1) * (r + MomentReachSigmas * sigma + 1);
    double mxx = 0, myy = 0, mxy = 0, peak = 0, npeak = 0, squares = 0, inner = 0;
    for (std::size_t k = 0; k < pd.size(); ++k) {
      const double dx = px[k] - x, dy = py[k] - y;
      squares += dx * dx;
      if (dx * dx + dy * dy <= reach2) {
        mxx += pd[k] * dx * dx;
        myy += pd[k] * dy * dy;
        mxy += pd[k] * dx * dy;
        inner += pd[k];
      }
      if (dx * dx + dy * dy <= std::max(0.5, 0.4 * r) * std::max(0.5, 0.4 * r) + 0.5) {
        peak += pd[k];
        npeak += 1;
      }
    }
    if (!(inner > 0)) return l;
    mxx /= inner;
    myy /= inner;
    mxy /= inner;
    const double tr = mxx + myy, det = mxx * myy - mxy * mxy;
    const double disc = std::sqrt(std::max(0.0, tr * tr / 4 - det));
    const double big = tr / 2 + disc, small = tr / 2 - disc;
    l.Ok = true;
    l.X = x;
    l.Y = y;
    l.R = r;
    l.Peak = npeak > 0 ? peak / npeak : 0;
    l.Spread = tr / 2;
    l.Roundness = big > 0 ? std::max(0.0, small) / big : 0;
    l.SumSquares = squares;
  }
  return l;
}

// Mean deficit against the light before overexposure within the core of a
// dark disc at (x, y) of radius r.
double CoreDeficit(const imageio::Channel& c, const SunModel& s, double x, double y, double r) {
  const double core = std::max(0.75, 0.4 * r);
  double sum = 0;
  int n = 0;
  for (int j = static_cast<int>(std::floor(y - core)); j <= static_cast<int>(std::ceil(y + core)); ++j)
    for (int i = static_cast<int>(std::floor(x - core)); i <= static_cast<int>(std::ceil(x + core)); ++i) {
      if (i < 0 || j < 0 || i >= c.Width || j >= c.Height || Length(i - x, j - y) > core) continue;
      const double b = s.Light(i, j);
      if (!(b > 0)) continue;
      sum += 1 - c.At(i, j) / b;
      ++n;
    }
  return n > 0 ? sum / n : 0.0;
}

// The sky's light over the planet at (x, y): the planet hides only the
// Sun's light, and the sky's (the air's and the telescope's scattered light,
// read beyond the limb) lies in front of it. On an overexposed Sun the
// light about the planet is the model's alone, carried past the clipping,
// and a share of it that is not measured moved the centre more than it
// mended the radius: there the planet is taken for black.
double SkyOverPlanet(const SunModel& s, double x, double y) {
  return s.Clipped ? 0.0 : s.Limb.Sky * FaceAt(s, x, y);
}

// ln B's gradient at (x, y), per px; with `ownLight` of the light the planet
// hides, the sky's over it left out (the blur moves only that light).
void LogSlope(const SunModel& s, double x, double y, double& gx, double& gy, bool ownLight = false) {
  // The light before any overexposure clipped it: the blur acted on that.
  auto light = [&](double u, double v) { return s.Light(u, v) - (ownLight ? SkyOverPlanet(s, u, v) : 0.0); };
  const double b = light(x, y);
  if (!(b > 0)) {
    gx = gy = 0;
    return;
  }
  gx = (light(x + 1, y) - light(x - 1, y)) / (2 * b);
  gy = (light(x, y + 1) - light(x, y - 1)) / (2 * b);
}

// Planet radius against the Sun's that each kind allows, with room for the
// reading of a blurred, noisy disc.
// The planets' radii against the Sun's: Venus 8.4-29" against the Sun's
// 944-976" from a near to a far transit and with the planet's distance,
// Mercury 3.4-6.1" (apparent semi-diameters at the transits of 1631-2117).
constexpr double VenusSmallest = 0.025, VenusLargest = 0.04;
constexpr double MercurySmallest = 0.004, MercuryLargest = 0.008;

bool SizeFits(PlanetKind kind, double ratio) {
  const bool venus = ratio > VenusSmallest * 0.75 && ratio < VenusLargest * 1.3;
  const bool mercury = ratio > MercurySmallest * 0.6 && ratio < MercuryLargest * 1.35;
  switch (kind) {
    case PlanetKind::Venus:
      return venus;
    case PlanetKind::Mercury:
      return mercury;
    case PlanetKind::Either:
      break;
  }
  return venus || mercury;
}

// The edge of a planet of radius 8 px or more: rays from its centre, the
// steepest rise of I / B, rays that reach the Sun's limb left out.
FitResult RayFit(const imageio::Channel& c, const SunModel& s, const Look& look) {
  const double sigma = s.EffectiveSigma();
  const double r0 = look.R;
  const int n = std::max(64, static_cast<int>(std::ceil(2 * Pi * r0)));
  const double w = std::min(0.6 * r0, 3 * sigma + 4);
  constexpr double Step = 0.25;
  const double t0 = r0 - w, t1 = r0 + w;
  const int count = static_cast<int>(std::round((t1 - t0) / Step)) + 1;
  const double limb = s.Limb.Edge - 2 * sigma - 1;
  std::vector<Point> pts;
  std::vector<double> q(count);
  const EdgeKernel kernel(3.0);
  int tried = 0;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * Pi * k / n, ca = std::cos(a), sa = std::sin(a);
    const double ex = look.X + ca * (t1 + 2 * sigma), ey = look.Y + sa * (t1 + 2 * sigma);
    if (std::hypot(ex - s.X, ey - s.Y) > limb) continue;
    if (!Inside(c, look.X + ca * t1, look.Y + sa * t1) || !Inside(c, look.X + ca * t0, look.Y + sa * t0)) continue;
    ++tried;
    for (int i = 0; i < count; ++i) {
      const double t = t0 + i * Step;
      const double x = look.X + ca * t, y = look.Y + sa * t;
      const double b = s.Background(x, y) * look.Scale;
      q[i] = b > 0 ? Bilinear(c, x, y) / b : 0;
    }
    // Something else dark just outside: not this planet's edge.
    double outer = 0;
    for (int i = count - 8; i < count; ++i) outer += q[i];
    if (outer / 8 < 0.85) continue;
    const double p = SteepestPoint(q, 0, count - 1, kernel, +1);
    if (!std::isfinite(p)) continue;
    const double t = t0 + p * Step;
    pts.push_back({look.X + ca * t, look.Y + sa * t});
  }
  if (tried < n / 4 || pts.size() < 16) return Refused(FitRefusal::PlanetAtLimb);
  CircleFit fit = RobustCircle(pts, look.X, look.Y, r0, 3, 8, 777);
  if (!fit.Ok) return Refused(FitRefusal::PlanetEdgeNotFitted);
  FitResult r;
  r.Found = true;
  double gx, gy;
  LogSlope(s, fit.X, fit.Y, gx, gy);
  const double s2 = sigma * sigma;
  r.Circle.X = fit.X + s2 * gx;
  r.Circle.Y = fit.Y + s2 * gy;
  r.Circle.R = fit.R + s2 / (2 * fit.R);
  r.Circle.XSigma = std::max(fit.XSigma, fit.XBoot);
  r.Circle.YSigma = std::max(fit.YSigma, fit.YBoot);
  r.Circle.RSigma = std::max(fit.RSigma, fit.RBoot);
  r.Circle.Method = CircleMethod::Fit;
  r.Points = fit.Used;
  r.Rays = n;
  r.RmsResidual = fit.Rms;
  r.EdgeBlur = s.Limb.Sigma;
  return r;
}

FitResult CentroidFit(const SunModel& s, const Look& look) {
  FitResult r;
  r.Found = true;
  r.Centroid = true;
  const double sigma = s.EffectiveSigma();
  double gx, gy;
  LogSlope(s, look.X, look.Y, gx, gy);
  r.Circle.X = look.X + sigma * sigma * gx;
  r.Circle.Y = look.Y + sigma * sigma * gy;
  r.Circle.R = look.R;
  // Noise of each pixel's deficit through the centroid's sum.
  const double volume = Pi * look.R * look.R;
  const double xy = look.Noise * std::sqrt(look.SumSquares / 2) / volume;
  r.Circle.XSigma = r.Circle.YSigma = xy;
  r.Circle.RSigma = look.Noise * std::sqrt(look.SumSquares / 2) / (2 * Pi * look.R) / look.R;
  r.Circle.Method = CircleMethod::Fit;
  r.EdgeBlur = s.Limb.Sigma;
  return r;
}

// exp(-z) I0(z) for z >= 0 (Abramowitz and Stegun 9.8.1, 9.8.2).
double ScaledBesselI0(double z) {
  if (z < 3.75) {
    double t = z / 3.75;
    t *= t;
    return std::exp(-z) *
           (1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
  }
  // One division for both the series and the square root.
  const double inv = 1 / z;
  const double t = 3.75 * inv;
  return (0.39894228 +
          t * (0.01328592 +
               t * (0.00225319 +
                    t * (-0.00157565 +
                         t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))))) *
         std::sqrt(inv);
}

// The part of a Gaussian of sigma s about a point rho from the centre of a
// disc of radius r that falls on the disc: a black disc seen through the
// blur, by Simpson's rule over the disc's radius.
double BlurredDisc(double rho, double r, double s) {
  // Points of the Gaussian more than 10 s from rho weigh less than 1e-21 of
  // it, below what a double holds of the sum: deep inside the disc the
  // whole Gaussian falls on it, and elsewhere only the points within reach
  // are summed.
  constexpr double Reach = 10;
  if (rho < r - Reach * s) return 1.0;
  const int n = 2 * std::max(4, static_cast<int>(std::ceil(r / (s / 3) / 2)));
  // Tabulated for every fit step over a window of pixels: the divisions
  // by s^2 are taken once.
  const double h = r / n, is2 = 1 / (s * s);
  const int from = std::max(0, static_cast<int>(std::floor((rho - Reach * s) / h)));
  const int to = std::min(n, static_cast<int>(std::ceil((rho + Reach * s) / h)));
  double sum = 0;
  for (int i = from; i <= to; ++i) {
    const double t = i * h;
    const double d = t - rho;
    const double f = t * is2 * std::exp(-0.5 * d * d * is2) * ScaledBesselI0(t * rho * is2);
    sum += f * (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
  }
  return sum * h / 3;
}

// d BlurredDisc / d r: the integrand at the disc's edge.
double BlurredDiscSlope(double rho, double r, double s) {
  const double is2 = 1 / (s * s), d = r - rho;
  return r * is2 * std::exp(-0.5 * d * d * is2) * ScaledBesselI0(r * rho * is2);
}

// The pixels of a disc fit: each one's place, its value against the Sun's
// light there, and the share of that light the sky lays over the planet
// (a model that took the planet for black would fit it a little small, by
// half that share of its radius).
struct DiscPixels {
  std::vector<double> X, Y, Q, Sky;
  std::vector<bool> AtTop;  // overexposed: the light was at least this
  std::size_t Size() const { return Q.size(); }
};

// The pixels within `w` of (x, y) and inside the Sun clear of its limb. On
// an overexposed Sun the light about the planet is known from the model
// alone, and saturated pixels only say that the light there was at least
// the top level; elsewhere they are left out.
// The sky's share of the light read as at most this: beyond, the Sun's
// level there is too poorly known to say.
constexpr double MostSkyShare = 0.5;
DiscPixels PixelsAbout(const imageio::Channel& c, const SunModel& s, double x, double y, double w) {
  DiscPixels out;
  const double limb = s.Limb.Edge - s.EffectiveSigma();
  const int x0 = std::max(0, static_cast<int>(std::floor(x - w))), x1 = std::min(c.Width - 1, static_cast<int>(std::ceil(x + w)));
  const int y0 = std::max(0, static_cast<int>(std::floor(y - w))), y1 = std::min(c.Height - 1, static_cast<int>(std::ceil(y + w)));
  for (int j = y0; j <= y1; ++j)
    for (int i = x0; i <= x1; ++i) {
      if (Length(i - x, j - y) > w || Length(i - s.X, j - s.Y) > limb) continue;
      const bool top = c.At(i, j) >= s.ClipLevel;
      if (top && !s.Clipped) continue;
      const double b = s.Clipped ? s.Light(i, j) : s.Background(i, j);
      if (!(b > 0)) continue;
      out.X.push_back(i);
      out.Y.push_back(j);
      out.Q.push_back(c.At(i, j) / b);
      out.Sky.push_back(std::clamp(SkyOverPlanet(s, i, j) / b, 0.0, MostSkyShare));
      out.AtTop.push_back(top);
    }
  return out;
}

// BlurredDisc and its slope in r for one radius, tabulated over the
// distance from the disc's centre: the fit asks for them at every pixel of
// every step.
class BlurredDiscTable {
 public:
  static constexpr double Step = 0.1;  // px; the profile bends over sigma, well above it

  // Through the Sun's PSF with the pixel: its core, and its wing where it
  // has one.
  // `widen` scales the blur's widths.
  BlurredDiscTable(double reach, const SunModel& s, double widen = 1)
      : Count_(static_cast<int>((reach + 4) / Step) + 2), Sigma_(widen * s.CoreSigma()),
        Wide_(widen * s.WingSigma()), Wing_(s.Wing()), Disc_(Count_), Slope_(Count_) {}
  void Tabulate(double r) {
    for (int i = 0; i < Count_; ++i) {
      Disc_[i] = BlurredDisc(i * Step, r, Sigma_);
      Slope_[i] = BlurredDiscSlope(i * Step, r, Sigma_);
      if (Wing_ > 0) {
        Disc_[i] += Wing_ * (BlurredDisc(i * Step, r, Wide_) - Disc_[i]);
        Slope_[i] += Wing_ * (BlurredDiscSlope(i * Step, r, Wide_) - Slope_[i]);
      }
    }
  }
  // The part of the blur on the disc at `rho`, with its slope in rho and
  // its derivative by the disc's radius.
  double Disc(double rho, double& slope, double& byRadius) const {
    const double u = std::min(rho / Step, Count_ - 1.001);
    const int i = static_cast<int>(u);
    const double f = u - i;
    slope = (Disc_[i + 1] - Disc_[i]) / Step;
    byRadius = Slope_[i] + f * (Slope_[i + 1] - Slope_[i]);
    return Disc_[i] + f * (Disc_[i + 1] - Disc_[i]);
  }

 private:
  int Count_;
  double Sigma_, Wide_, Wing_;
  std::vector<double> Disc_, Slope_;
};

// A blur this much wider, relatively, gives the model's slope by the
// blur's width.
constexpr double BlurNudge = 0.05;

// The planet's residuals are read in rings this wide (px) about its centre.
constexpr double RingWidth = 0.5;

// What the last pass over the pixels reads beside the normal equations:
// the model's slope by the blur's width (from `Wider`, the disc under a
// blur BlurNudge wider) for the structure's radius term, and the residuals'
// sums in rings about the centre.
struct LastPass {
  explicit LastPass(const BlurredDiscTable& wider) : Wider(wider) {}
  const BlurredDiscTable& Wider;
  std::vector<double> RingSum, RingCount;
  void AddToRing(double rho, double res) {
    const auto b = static_cast<std::size_t>(rho / RingWidth);
    if (b >= RingSum.size()) {
      RingSum.resize(b + 1);
      RingCount.resize(b + 1);
    }
    RingSum[b] += res;
    RingCount[b] += 1;
  }
  // Of the residuals' sum of squares, the part in the rings' means, counted
  // once per pixel; `rings` gets how many rings held it.
  double RingSquares(int& rings) const {
    double squares = 0;
    rings = 0;
    for (std::size_t b = 0; b < RingSum.size(); ++b) {
      if (RingCount[b] < 2) continue;
      squares += RingSum[b] * RingSum[b] / RingCount[b];
      ++rings;
    }
    return squares;
  }
};

// The normal equations of one Gauss-Newton step at p (x, y, r, k), the
// last column their right-hand side, and the sum of squared residuals;
// `last` (when given) reads what only the converged disc needs.
double DiscNormalEquations(const DiscPixels& px, const BlurredDiscTable& table, const double p[4], double m[4][5],
                           BlockPulls& pulls, Structure& structure, LastPass* last = nullptr) {
  pulls.Clear();
  structure.Clear();
  double sse = 0;
  for (std::size_t k = 0; k < px.Size(); ++k) {
    const double dx = px.X[k] - p[0], dy = px.Y[k] - p[1];
    const double rho = std::max(1e-9, std::sqrt(dx * dx + dy * dy));
    double slope, dR;
    const double sun = 1 - px.Sky[k];
    const double disc = table.Disc(rho, slope, dR);
    const double hidden = sun * disc;
    const double model = p[3] * (1 - hidden);
    // A saturated pixel agrees with any model at or above its level.
    if (px.AtTop[k] && model >= px.Q[k]) continue;
    const double res = px.Q[k] - model;
    const double j[4] = {p[3] * sun * slope * dx / rho, p[3] * sun * slope * dy / rho, -p[3] * sun * dR, 1 - hidden};
    for (int a = 0; a < 4; ++a) {
      m[a][4] += j[a] * res;
      for (int b = 0; b < 4; ++b) m[a][b] += j[a] * j[b];
    }
    pulls.Add(static_cast<int>(px.X[k]), static_cast<int>(px.Y[k]), j, res);
    double blur = NAN;
    if (last) {
      double ws, wr;
      blur = -p[3] * sun * (last->Wider.Disc(rho, ws, wr) - disc) / BlurNudge;
      last->AddToRing(rho, res);
    }
    structure.Add(px.X[k], px.Y[k], j, model, res, blur);
    sse += res * res;
  }
  return sse;
}

// The share of an overexposed Sun's light that its model may miss about
// the planet: it is read from the limb's unclipped foot alone.
constexpr double ClippedLightDoubt = 0.05;

// The residuals' part the same all round the planet (an edge or blur a
// little unlike the model's) moves no centre, and is left out of the
// scatter that scales the centre's covariance; but where the blur is far
// from the model's (a Moffat's) the misfit is not all a ring, and the
// structure term sees only part of the rest: the centre's scatter keeps at
// least this share of the whole.
constexpr double RingFreeShare = 0.5;

DiscFit FitBlurredDisc(const imageio::Channel& c, const SunModel& s, const Look& look) {
  DiscFit out;
  const double sigma = s.EffectiveSigma();
  // On an overexposed Sun the scale stays 1: the light about the planet is
  // the model's.
  const int free = s.Clipped ? 3 : 4;
  double p[4] = {look.X, look.Y, std::max(look.R, 0.5), s.Clipped ? 1.0 : look.Scale};
  const double w = p[2] + 3 * sigma + 2;
  const DiscPixels px = PixelsAbout(c, s, p[0], p[1], w);
  // Fewer cannot hold a disc and its scale.
  if (px.Size() < 20) return out;
  BlurredDiscTable table(w, s);
  const int left = static_cast<int>(std::floor(p[0] - w)), top = static_cast<int>(std::floor(p[1] - w));
  BlockPulls pulls(left, top, static_cast<int>(std::ceil(p[0] + w)) - left + 1,
                   static_cast<int>(std::ceil(p[1] + w)) - top + 1, BlockSide(w), p[0], p[1]);
  Structure structure(p[0], p[1], w);
  double sse = 0, jtj[4][4] = {};
  // The disc at which the last sums were taken, before its step.
  double summed[4] = {p[0], p[1], p[2], p[3]};
  for (int it = 0; it < 12; ++it) {
    table.Tabulate(p[2]);
    double m[4][5] = {};
    sse = DiscNormalEquations(px, table, p, m, pulls, structure);
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) jtj[a][b] = a < free && b < free ? m[a][b] : (a == b ? 1 : 0);
    double step[4] = {0, 0, 0, 0};
    if (!SolveSystem(m, free, step)) return out;
    std::copy(p, p + 4, summed);
    const double len = TakeStep(p, step, w);
    if (len < 1e-5 && std::abs(step[2]) < 1e-5) break;
  }
  // Covariance scaled by the residuals.
  double inv[4][4];
  if (!Invert(jtj, inv)) return out;
  const double s2 = sse / std::max<double>(1, static_cast<double>(px.Size()) - free);
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || std::hypot(p[0] - look.X, p[1] - look.Y) > std::max(2.0, look.R))
    return out;
  // The last sums again, where they were taken (the table is still laid
  // out there), with the blur's slope and the rings.
  BlurredDiscTable wider(w, s, 1 + BlurNudge);
  wider.Tabulate(summed[2]);
  LastPass lastPass(wider);
  double last[4][5] = {};
  DiscNormalEquations(px, table, summed, last, pulls, structure, &lastPass);
  // The centre's scatter without what is the same all round the disc.
  int rings = 0;
  const double ring = lastPass.RingSquares(rings);
  const double centre2 = std::clamp((sse - ring) / std::max<double>(1, static_cast<double>(px.Size()) - free - rings),
                                    RingFreeShare * s2, s2);
  DiscFit d = FittedDisc(p, inv, s2);
  const double scale = s2 > 0 ? std::sqrt(centre2 / s2) : 1.0;
  d.XSigma *= scale;
  d.YSigma *= scale;
  d.XYCovariance *= scale * scale;
  d = WithBlockSigmas(d, pulls, inv, free, structure, s2);
  // On an overexposed Sun the light about the planet is the model's, and
  // the radius follows it (a brighter surround darkens the edge's pixels
  // against it): by what the fitted disc moves per unit of that light.
  if (s.Clipped) {
    double byLight = 0;
    for (int b = 0; b < 3; ++b) byLight -= inv[2][b] * last[b][3];
    d.RSigma = std::hypot(d.RSigma, ClippedLightDoubt * byLight);
  }
  return d;
}

// The planet where the Sun's own brightness falls steeply under it (near
// and across the limb): what the picture shows is the blurred Sun less the
// blurred light the planet hides, blur(S) - blur(S D), with S the
// unblurred, limb-darkened Sun (zero beyond its edge) and D the planet's
// disc. blur(S) is the fitted Sun; blur(S D) is drawn on a fine grid and
// blurred by the Sun's PSF and the pixel's square. No slope correction is
// needed, and a planet that overlaps the limb is fitted from its notch.
class Occultation {
 public:
  Occultation(const imageio::Channel& c, const SunModel& s, double x, double y, double r);
  bool Enough() const { return Value_.size() >= MinPixels; }
  // Gauss-Newton on centre, radius (and the local brightness scale on a Sun
  // that is not overexposed), from the start given to the constructor.
  DiscFit Fit();

 private:
  // A fifth of the pixel's width: fine enough that the drawn disc's edge
  // moves smoothly with its centre, coarse enough for a fit of milliseconds.
  static constexpr double Cell = 0.25;
  static constexpr int PerPixel = 4;
  // Fewer pixels than this cannot hold a circle and its scale.
  static constexpr std::size_t MinPixels = 20;
  // The share of the hidden light a fitted disc may let through and still
  // be a planet.
  static constexpr double MostLightThrough = 0.15;

  // The hidden light, blur(S D), at every pixel of the window.
  void Hidden(double x, double y, double r, std::vector<double>& out) const;

  const SunModel& Sun_;
  bool Clipped_;
  double Start_[3];
  double Psf_;
  int Left_ = 0, Top_ = 0, Columns_ = 0, Rows_ = 0;  // pixel box of the window
  std::vector<int> Column_, Row_;                    // of each pixel used
  std::vector<double> Value_, Light_;
  std::vector<char> AtTop_;
  // Weight of a cell on a pixel along one axis, by their offset in cells:
  // a Gaussian of the PSF over the pixel's width; the PSF's core, and its
  // wing where it has one, each with its share of the light.
  struct Blur {
    std::vector<double> Kernel;
    int Half = 0;
    double Share = 1;
  };
  std::vector<Blur> Blurs_;
};

Occultation::Occultation(const imageio::Channel& c, const SunModel& s, double x, double y, double r)
    : Sun_(s), Clipped_(s.Clipped), Start_{x, y, r}, Psf_(std::max(0.05, s.Limb.Sigma)) {
  // The window reaches past the planet by the blur and the room the fit
  // may move it.
  const double w = r + 4 * Psf_ + 3;
  Left_ = std::max(0, static_cast<int>(std::floor(x - w)));
  Top_ = std::max(0, static_cast<int>(std::floor(y - w)));
  Columns_ = std::min(c.Width - 1, static_cast<int>(std::ceil(x + w))) - Left_ + 1;
  Rows_ = std::min(c.Height - 1, static_cast<int>(std::ceil(y + w))) - Top_ + 1;
  for (int j = Top_; j < Top_ + Rows_; ++j)
    for (int i = Left_; i < Left_ + Columns_; ++i) {
      if (Length(i - x, j - y) > w) continue;
      const bool top = c.At(i, j) >= s.ClipLevel;
      Column_.push_back(i);
      Row_.push_back(j);
      Value_.push_back(c.At(i, j));
      Light_.push_back(s.Light(i, j));
      AtTop_.push_back(top);
    }
  auto blur = [](double sigma, double share) {
    // 5 sigma of the Gaussian and the pixel's half width.
    Blur b;
    b.Share = share;
    b.Half = static_cast<int>(std::ceil((5 * sigma + 0.5) / Cell)) + 1;
    b.Kernel.resize(2 * b.Half + 2);
    const double root2 = std::sqrt(2.0) * sigma;
    for (int m = -b.Half; m <= b.Half + 1; ++m) {
      const double offset = (m - 0.5) * Cell;
      b.Kernel[m + b.Half] = 0.5 * Cell * (std::erf((offset + 0.5) / root2) - std::erf((offset - 0.5) / root2));
    }
    return b;
  };
  const double wing = s.Wing();
  Blurs_.push_back(blur(Psf_, 1 - wing));
  if (wing > 0) Blurs_.push_back(blur(std::max(Psf_, s.Limb.WingSigma), wing));
}

void Occultation::Hidden(double x, double y, double r, std::vector<double>& out) const {
  // The disc on the grid of cells whose corner is the window's corner less
  // half a pixel, its edge drawn by the share of each cell it covers.
  const double ox = Left_ - 0.5, oy = Top_ - 0.5;
  const int k0 = static_cast<int>(std::floor((x - r - ox) / Cell)) - 1,
            k1 = static_cast<int>(std::ceil((x + r - ox) / Cell)) + 1;
  const int l0 = static_cast<int>(std::floor((y - r - oy) / Cell)) - 1,
            l1 = static_cast<int>(std::ceil((y + r - oy) / Cell)) + 1;
  const int nk = k1 - k0 + 1, nl = l1 - l0 + 1;
  const double R = Sun_.Limb.Edge;
  std::vector<double> cells(static_cast<std::size_t>(nk) * nl, 0.0);
  for (int l = 0; l < nl; ++l) {
    const double cy = oy + (l0 + l + 0.5) * Cell;
    for (int k = 0; k < nk; ++k) {
      const double cx = ox + (k0 + k + 0.5) * Cell;
      const double cover = std::clamp((r - Length(cx - x, cy - y)) / Cell + 0.5, 0.0, 1.0);
      if (cover <= 0) continue;
      const double rs = Length(cx - Sun_.X, cy - Sun_.Y);
      if (rs >= R) continue;
      const double mu = std::sqrt(1 - (rs / R) * (rs / R));
      cells[static_cast<std::size_t>(l) * nk + k] = cover * Unblurred(Sun_, cx, cy, mu);
    }
  }
  // Blurred along x at each pixel column, then along y at each pixel, by
  // each Gaussian of the PSF.
  out.assign(Value_.size(), 0.0);
  std::vector<double> along(static_cast<std::size_t>(nl) * Columns_);
  for (const Blur& b : Blurs_) {
    const int half = b.Half;
    const double* kernel = b.Kernel.data();
    for (int l = 0; l < nl; ++l)
      for (int i = 0; i < Columns_; ++i) {
        // The pixel's centre, in cells from the start of cell k0.
        const int centre = i * PerPixel + PerPixel / 2 - k0;
        double sum = 0;
        const int ka = std::max(0, centre - half - 1), kb = std::min(nk - 1, centre + half);
        for (int k = ka; k <= kb; ++k) sum += cells[static_cast<std::size_t>(l) * nk + k] * kernel[centre - k + half];
        along[static_cast<std::size_t>(l) * Columns_ + i] = sum;
      }
    for (std::size_t n = 0; n < Value_.size(); ++n) {
      const int i = Column_[n] - Left_;
      const int centre = (Row_[n] - Top_) * PerPixel + PerPixel / 2 - l0;
      const int la = std::max(0, centre - half - 1), lb = std::min(nl - 1, centre + half);
      double sum = 0;
      for (int l = la; l <= lb; ++l) sum += along[static_cast<std::size_t>(l) * Columns_ + i] * kernel[centre - l + half];
      out[n] += b.Share * sum;
    }
  }
}

DiscFit Occultation::Fit() {
  DiscFit out;
  if (!Enough()) return out;
  // x, y, r and the scale of the Sun's light about the planet. On an
  // overexposed Sun the scale stays 1 (the model alone knows that light):
  // its row and column are the identity's. The limb stays where the Sun's
  // fit put it, as rho' takes it.
  double p[4] = {Start_[0], Start_[1], std::max(Start_[2], 0.5), 1.0};
  const int free = Clipped_ ? 3 : 4;
  constexpr double Nudge = 0.02;  // px, for the derivatives by differences
  const std::size_t n = Value_.size();
  std::vector<double> hidden, plus, minus;
  std::vector<std::vector<double>> slope(3, std::vector<double>(n));
  double normal[4][4] = {}, sse = 0;
  int used = 0;
  const double w = Start_[2] + 4 * Psf_ + 3;
  BlockPulls pulls(Left_, Top_, Columns_, Rows_, BlockSide(w), Start_[0], Start_[1]);
  Structure structure(Start_[0], Start_[1], w);
  double hh = 0, hr = 0, jh[4] = {};
  for (int it = 0; it < 15; ++it) {
    pulls.Clear();
    structure.Clear();
    Hidden(p[0], p[1], p[2], hidden);
    for (int a = 0; a < 3; ++a) {
      double q[3] = {p[0], p[1], p[2]};
      q[a] += Nudge;
      Hidden(q[0], q[1], q[2], plus);
      q[a] -= 2 * Nudge;
      Hidden(q[0], q[1], q[2], minus);
      for (std::size_t k = 0; k < n; ++k) slope[a][k] = -p[3] * (plus[k] - minus[k]) / (2 * Nudge);
    }
    double m[4][5] = {};
    sse = 0;
    used = 0;
    hh = hr = 0;
    std::fill(jh, jh + 4, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
      const double light = Light_[k] - hidden[k];
      const double model = p[3] * light;
      // A saturated pixel agrees with any model at or above its level.
      if (AtTop_[k] && model >= Value_[k]) continue;
      const double res = Value_[k] - model;
      const double j[4] = {slope[0][k], slope[1][k], slope[2][k], light};
      for (int a = 0; a < free; ++a) {
        m[a][4] += j[a] * res;
        for (int b = 0; b < free; ++b) m[a][b] += j[a] * j[b];
      }
      pulls.Add(Column_[k], Row_[k], j, res);
      structure.Add(Column_[k], Row_[k], j, model, res);
      // The hidden light, for how much of it the disc lets through.
      const double h = p[3] * hidden[k];
      hh += h * h;
      hr += h * res;
      for (int a = 0; a < free; ++a) jh[a] += j[a] * h;
      sse += res * res;
      ++used;
    }
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) normal[a][b] = a < free && b < free ? m[a][b] : (a == b ? 1 : 0);
    double step[4] = {0, 0, 0, 0};
    if (!SolveSystem(m, free, step)) return out;
    const double len = TakeStep(p, step, 2 * Start_[2] + 2);
    if (len < 1e-5 && std::abs(step[2]) < 1e-5) break;
  }
  // Covariance scaled by the residuals.
  double cov[4][4];
  if (used <= free + 2 || !Invert(normal, cov)) return out;
  const double s2 = sse / (used - free);
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) ||
      std::hypot(p[0] - Start_[0], p[1] - Start_[1]) > std::max(2.0, Start_[2]))
    return out;
  // A planet is black: the light it lets through, fitted with its place
  // and size, is nought within the noise. A sunspot's umbra and penumbra
  // on the limb let a third to a half through.
  double through = 0;
  for (int a = 0; a < free; ++a)
    for (int b = 0; b < free; ++b) through += jh[a] * cov[a][b] * jh[b];
  const double share = hh - through;
  if (share > 0 && hr / share > MostLightThrough + 3 * std::sqrt(s2 / share)) return out;
  return WithBlockSigmas(FittedDisc(p, cov, s2), pulls, cov, free, structure, s2);
}

// Whether the Sun's fall at the limb reaches the pixels a planet fit reads.
bool NearLimb(const SunModel& s, double x, double y, double r) {
  return Length(x - s.X, y - s.Y) + r + 6 * s.EffectiveSigma() + 3 > s.Limb.Edge;
}

// A planet over the limb, seen as a notch in it, to start its fit from.
struct Notch {
  double X = 0, Y = 0, R = 0;
};

// The notches in the limb: runs along a ring just inside the edge that are
// far darker than the Sun's model there. Each gives a start from the
// notch's width on the ring and its depth below the ring: the circle
// through the notch's two ends and its innermost point.
std::vector<Notch> FindNotches(const imageio::Channel& c, const SunModel& s) {
  // Half the light gone marks the planet's edge through the blur.
  constexpr double Dark = 0.5;
  const double sigma = s.EffectiveSigma();
  // On the edge itself the Sun's blurred light is still about half its
  // limb's, and a shallow notch is widest.
  const double ring = s.Limb.Edge;
  if (ring <= 4 * sigma) return {};
  const int n = static_cast<int>(std::ceil(2 * Pi * ring));
  // Of the Sun's own light: the planet hides none of the sky's, which at
  // the edge, where the Sun gives half its limb's light, is no small part.
  auto deficit = [&](double x, double y) {
    if (x < 1 || y < 1 || x > c.Width - 2 || y > c.Height - 2) return 0.0;
    const double b = s.Light(x, y), sun = b - s.Limb.Sky;
    return sun > 0 ? (b - Bilinear(c, x, y)) / sun : 0.0;
  };
  std::vector<char> dark(n);
  for (int k = 0; k < n; ++k) {
    const double a = 2 * Pi * k / n;
    dark[k] = deficit(s.X + ring * std::cos(a), s.Y + ring * std::sin(a)) > Dark;
  }
  // Runs, the one across angle 0 joined: start from a bright sample.
  int first = 0;
  while (first < n && dark[first]) ++first;
  if (first == n) return {};
  std::vector<Notch> notches;
  for (int k = first + 1; k <= first + n; ++k) {
    if (!dark[k % n]) continue;
    int end = k;
    while (end + 1 < first + n && dark[(end + 1) % n]) ++end;
    const int count = end - k + 1;
    const double middle = 2 * Pi * (k + end) / (2.0 * n), ca = std::cos(middle), sa = std::sin(middle);
    k = end;
    if (count < 2) continue;
    // The notch's innermost point: inward from the ring until the light
    // comes back.
    double depth = 0;
    constexpr double Step = 0.25;
    while (depth < ring / 2 && deficit(s.X + (ring - depth - Step) * ca, s.Y + (ring - depth - Step) * sa) > Dark)
      depth += Step;
    depth += Step / 2;
    const double half = Pi * ring * count / n;
    const double r = std::max(half, (half * half + depth * depth) / (2 * depth));
    const double d = ring - depth + r;
    notches.push_back({s.X + d * ca, s.Y + d * sa, r});
  }
  return notches;
}

}  // namespace

namespace {

// Whether a dark core of mean deficit `peak` is as dark as a black disc of
// radius r seen through the Sun's blur: 1 - exp(-r^2 / 2 sigma^2) at its
// centre for each Gaussian of the PSF, of which noise and JPEG's smoothing
// may take a fifth and a few per cent more. Sunspots' umbrae are grey and
// stay below.
bool BlackCore(double peak, double r, const SunModel& s) {
  constexpr double Share = 0.8, Margin = 0.03;
  auto dark = [r](double sigma) { return 1 - std::exp(-r * r / (2 * sigma * sigma)); };
  const double expected = (1 - s.Wing()) * dark(s.CoreSigma()) + s.Wing() * dark(s.WingSigma());
  return peak >= Share * expected - Margin;
}

// The dark regions that look like a planet of `kind`: round, black at the
// core and of its size. On an overexposed Sun only the core shows, so size
// and place come from the model fit.
std::vector<Look> PlanetsInside(const imageio::Channel& c, const SunModel& s, PlanetKind kind) {
  const double R = s.Limb.Edge;
  const double sigma = s.EffectiveSigma();
  std::vector<Look> planets;
  for (const DarkRegion& d : s.Dark) {
    const double guess = std::sqrt(d.Volume / Pi);
    // Far too small or large for either planet (half Mercury's smallest,
    // twice Venus's largest): not worth a look.
    if (guess < 0.5 * MercurySmallest * R || guess > 2 * VenusLargest * R) continue;
    Look l = LookAt(c, s, d.X, d.Y, guess);
    if (!l.Ok) continue;
    if (s.Clipped) {
      const DiscFit m = FitBlurredDisc(c, s, l);
      if (!m.Ok || !SizeFits(kind, m.R / R)) continue;
      if (!BlackCore(CoreDeficit(c, s, m.X, m.Y, m.R), m.R, s)) continue;
      l.X = m.X;
      l.Y = m.Y;
      l.R = m.R;
      planets.push_back(l);
      continue;
    }
    if (!SizeFits(kind, l.R / R)) continue;
    // A planet is black at its centre and as compact as a disc through
    // the blur (second moment r^2 / 4 + sigma^2); sunspots are grey and
    // spread out.
    const double spread = l.R * l.R / 4 + sigma * sigma;
    if (!BlackCore(l.Peak, l.R, s)) continue;
    if (l.Spread > 1.5 * spread + 0.5 || l.Spread < 0.6 * spread - 0.5) continue;
    // Roundness tells a planet from a spot only where the planet is larger
    // than the blur; below, the shape is the blur's, and the noise about so
    // few pixels makes its moments unequal.
    if (l.R >= 2 * sigma && l.Roundness < 0.6) continue;
    planets.push_back(l);
  }
  return planets;
}

// `base` with the circle and sigmas of a pixel fit.
FitResult WithDiscFit(FitResult base, const DiscFit& d, double x, double y) {
  base.Circle.X = x;
  base.Circle.Y = y;
  base.Circle.R = d.R;
  base.Circle.XSigma = d.XSigma;
  base.Circle.YSigma = d.YSigma;
  base.Circle.RSigma = d.RSigma;
  base.Circle.XYCovariance = d.XYCovariance;
  return base;
}

// A planet near the limb, or over it, from the start (x, y, r).
FitResult FitOccultation(const imageio::Channel& c, const SunModel& s, double x, double y, double r) {
  const DiscFit d = Occultation(c, s, x, y, r).Fit();
  if (!d.Ok) return Refused(FitRefusal::PlanetEdgeNotFitted);
  FitResult base;
  base.Found = true;
  base.Circle.Method = CircleMethod::Fit;
  base.EdgeBlur = s.Limb.Sigma;
  return WithDiscFit(base, d, d.X, d.Y);
}

// A planet found inside the Sun: a first estimate from its edge (from about
// 8 px up, where edge points beat the centroid) or its centroid, then every
// pixel about it against a black disc seen through the Sun's blur over the
// fitted background: far less scattered than either (a tenth of a pixel
// less on JPEGs), with the first estimate as its fallback.
FitResult FitInside(const imageio::Channel& c, const SunModel& s, const Look& look) {
  FitResult first = look.R >= 8 ? RayFit(c, s, look) : CentroidFit(s, look);
  if (NearLimb(s, look.X, look.Y, look.R)) {
    const CircleF start = first.Found ? first.Circle : CircleF{look.X, look.Y, look.R};
    const FitResult r = FitOccultation(c, s, start.X, start.Y, start.R);
    if (!r.Found) return first;
    return first.Found ? WithDiscFit(first, {true, r.Circle.X, r.Circle.Y, r.Circle.R, r.Circle.XSigma,
                                             r.Circle.YSigma, r.Circle.RSigma, r.Circle.XYCovariance},
                                     r.Circle.X, r.Circle.Y)
                       : r;
  }
  if (!first.Found) return first;
  const double s2 = s.EffectiveSigma() * s.EffectiveSigma();
  double gx, gy;
  LogSlope(s, first.Circle.X, first.Circle.Y, gx, gy);
  // The fit sees the apparent centre, before the slope correction.
  Look start = look;
  start.X = first.Circle.X - s2 * gx;
  start.Y = first.Circle.Y - s2 * gy;
  start.R = first.Circle.R;
  const DiscFit d = FitBlurredDisc(c, s, start);
  if (!d.Ok) return first;
  LogSlope(s, d.X, d.Y, gx, gy, true);
  return WithDiscFit(first, d, d.X + s2 * gx, d.Y + s2 * gy);
}

// The planets over the limb that no region inside already shows.
std::vector<FitResult> PlanetsOverLimb(const imageio::Channel& c, const SunModel& s, PlanetKind kind,
                                       const std::vector<Look>& inside) {
  std::vector<FitResult> out;
  for (const Notch& n : FindNotches(c, s)) {
    const bool seen = std::any_of(inside.begin(), inside.end(), [&](const Look& l) {
      return Length(l.X - n.X, l.Y - n.Y) < l.R + n.R;
    });
    if (seen) continue;
    // Far too small or large for either planet (as inside): a limb that is
    // no circle (a low Sun flattened by refraction) leaves long dark runs.
    const double R = s.Limb.Edge;
    if (n.R < 0.5 * MercurySmallest * R || n.R > 2 * VenusLargest * R) continue;
    FitResult r = FitOccultation(c, s, n.X, n.Y, n.R);
    if (r.Found && SizeFits(kind, r.Circle.R / s.Limb.Edge)) out.push_back(r);
  }
  return out;
}

}  // namespace

FitResult FitPlanetOn(const imageio::Channel& c, SunModel& s, double x, double y, PlanetKind kind) {
  if (!s.FaceFitted) FitFace(c, s);
  if (!s.DarkSearched) {
    s.Dark = FindDarkRegions(c, s);
    s.DarkSearched = true;
  }
  const std::vector<Look> inside = PlanetsInside(c, s, kind);
  const std::vector<FitResult> over = PlanetsOverLimb(c, s, kind, inside);
  // The nearest to (x, y) of both.
  const Look* bestInside = nullptr;
  for (const Look& l : inside)
    if (!bestInside || Length(l.X - x, l.Y - y) < Length(bestInside->X - x, bestInside->Y - y)) bestInside = &l;
  const FitResult* bestOver = nullptr;
  for (const FitResult& f : over)
    if (!bestOver || Length(f.Circle.X - x, f.Circle.Y - y) < Length(bestOver->Circle.X - x, bestOver->Circle.Y - y))
      bestOver = &f;
  FitResult r;
  if (bestOver && (!bestInside || Length(bestOver->Circle.X - x, bestOver->Circle.Y - y) <
                                      Length(bestInside->X - x, bestInside->Y - y)))
    r = *bestOver;
  else if (bestInside)
    r = FitInside(c, s, *bestInside);
  else
    return Refused(FitRefusal::NoPlanet);
  if (r.Found) r.Partial = r.Circle.Partial = Length(r.Circle.X - s.X, r.Circle.Y - s.Y) + r.Circle.R > s.Limb.Edge;
  return r;
}

}  // namespace measure::fitdetail
