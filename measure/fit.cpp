#include "measure/fit.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>

#include "measure/fit_detail.h"

namespace measure {

using namespace fitdetail;

namespace fitdetail {

namespace {

constexpr double Pi = std::numbers::pi;

// Threshold between two classes of a histogram (Otsu).
int Otsu(const std::vector<double>& hist) {
  double total = 0, sum = 0;
  for (std::size_t i = 0; i < hist.size(); ++i) {
    total += hist[i];
    sum += i * hist[i];
  }
  double w0 = 0, s0 = 0, best = -1;
  int t = 0;
  for (std::size_t i = 0; i + 1 < hist.size(); ++i) {
    w0 += hist[i];
    s0 += i * hist[i];
    const double w1 = total - w0;
    if (w0 <= 0 || w1 <= 0) continue;
    const double m0 = s0 / w0, m1 = (sum - s0) / w1;
    const double between = w0 * w1 * (m0 - m1) * (m0 - m1);
    if (between > best) {
      best = between;
      t = static_cast<int>(i);
    }
  }
  return t;
}

struct UnionFind {
  std::vector<int> Parent;
  explicit UnionFind(std::size_t n) : Parent(n) {
    for (std::size_t i = 0; i < n; ++i) Parent[i] = static_cast<int>(i);
  }
  int Find(int a) {
    while (Parent[a] != a) a = Parent[a] = Parent[Parent[a]];
    return a;
  }
  void Join(int a, int b) {
    a = Find(a);
    b = Find(b);
    if (a != b) Parent[std::max(a, b)] = std::min(a, b);
  }
};

// Distance from point (px, py) to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  const double len2 = vx * vx + vy * vy;
  double t = len2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

// atan2 to about 1e-5 rad, enough to tell which ray a pixel belongs to.
double FastAtan2(double y, double x) {
  const double ax = std::abs(x), ay = std::abs(y);
  if (ax == 0 && ay == 0) return 0;
  const bool swap = ay > ax;
  const double t = swap ? ax / ay : ay / ax;
  const double t2 = t * t;
  double a = t * (0.99997726 + t2 * (-0.33262347 + t2 * (0.19354346 + t2 * (-0.11643287 + t2 * (0.05265332 +
                                                                                          t2 * -0.01172120)))));
  if (swap) a = Pi / 2 - a;
  if (x < 0) a = Pi - a;
  return y < 0 ? -a : a;
}

bool Inside(const imageio::Channel& c, double x, double y) {
  return x >= 0 && y >= 0 && x <= c.Width - 1 && y <= c.Height - 1;
}

// Inside and short of the last column and row, where BilinearInside holds.
bool Clear(const imageio::Channel& c, double x, double y) {
  return x >= 0 && y >= 0 && x < c.Width - 1 && y < c.Height - 1;
}

}  // namespace

EdgeKernel::EdgeKernel(double smooth) {
  const int half = std::max(1, static_cast<int>(std::ceil(3 * smooth)));
  H = std::min(half, 31);
  double norm = 0;
  for (int t = -H; t <= H; ++t) {
    W[t + H] = t * std::exp(-0.5 * t * t / (smooth * smooth));
    norm += W[t + H] * t;
  }
  for (int t = -H; t <= H; ++t) W[t + H] /= norm;
}

double SteepestPoint(const std::vector<double>& s, int from, int to, const EdgeKernel& kernel, int sign,
                     double* slope) {
  const int h = kernel.H;
  const double* w = kernel.W;
  from = std::max(from, h);
  to = std::min(to, static_cast<int>(s.size()) - 1 - h);
  if (to - from < 2) return NAN;
  // A plain difference over the kernel's width finds the neighbourhood;
  // the smooth derivative is only taken there.
  int rough = from;
  double roughValue = -INFINITY;
  for (int i = from; i <= to; ++i) {
    const int a = std::max(0, i - h), b = std::min(static_cast<int>(s.size()) - 1, i + h);
    const double d = sign * (s[b] - s[a]);
    if (d > roughValue) {
      roughValue = d;
      rough = i;
    }
  }
  int best = from;
  double bestValue = -INFINITY;
  double prev = 0, at = 0, next = 0;
  const int lo = std::max(from, rough - 2 * h), hi = std::min(to, rough + 2 * h);
  // The derivative over the window and one sample either side, tap by tap:
  // each value sums its taps from -h to h, and the inner loop
  // vectorises.
  const int wa = std::max(from, lo - 1), wb = std::min(to, hi + 1);
  double window[4 * 31 + 3] = {};
  for (int t = -h; t <= h; ++t) {
    const double wt = w[t + h];
    const double* st = s.data() + wa + t;
    for (int i = 0; i <= wb - wa; ++i) window[i] += wt * st[i];
  }
  for (int i = lo; i <= hi; ++i) {
    const double d = sign * window[i - wa];
    if (d > bestValue) {
      bestValue = d;
      best = i;
    }
  }
  if (best == from || best == to) return NAN;
  prev = sign * window[best - 1 - wa];
  at = bestValue;
  next = sign * window[best + 1 - wa];
  const double denom = prev - 2 * at + next;
  double delta = denom < 0 ? 0.5 * (prev - next) / denom : 0.0;
  delta = std::clamp(delta, -0.5, 0.5);
  if (slope) *slope = sign * at;
  return best + delta;
}

DiscSearch FindDiscs(const imageio::Channel& c) {
  DiscSearch out;
  if (c.Width < 8 || c.Height < 8) return out;
  // A sparse grid is enough to find discs and levels: about a quarter of a
  // million samples whatever the picture's size.
  const int g = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(c.Width) * c.Height / 2.5e5))));
  out.Grid = g;
  const int gw = (c.Width - 1) / g + 1, gh = (c.Height - 1) / g + 1;
  std::vector<std::uint16_t> v(static_cast<std::size_t>(gw) * gh);
  std::vector<double> hist(4096, 0.0);
  for (int j = 0; j < gh; ++j)
    for (int i = 0; i < gw; ++i) {
      const std::uint16_t s = c.At(i * g, j * g);
      v[static_cast<std::size_t>(j) * gw + i] = s;
      hist[s >> 4] += 1;
    }
  const int t = Otsu(hist);
  // Sky: the median below the split; top: a high percentile above it.
  double below = 0, above = 0;
  for (int i = 0; i < 4096; ++i) (i <= t ? below : above) += hist[i];
  if (above < 50 || below < 50) return out;
  double acc = 0;
  int skyBin = 0, topBin = t + 1;
  for (int i = 0; i <= t; ++i) {
    acc += hist[i];
    if (acc >= below / 2) {
      skyBin = i;
      break;
    }
  }
  acc = 0;
  for (int i = t + 1; i < 4096; ++i) {
    acc += hist[i];
    if (acc >= above * 0.995) {
      topBin = i;
      break;
    }
  }
  out.Sky = skyBin * 16 + 8;
  out.Top = topBin * 16 + 8;
  if (out.Top < 200 || out.Top - out.Sky < 0.5 * out.Top) return out;
  // Low enough to keep the dark limb inside the region, high enough to
  // stay clear of the sky's noise.
  out.Threshold = out.Sky + 0.12 * (out.Top - out.Sky);

  // Regions by runs: each row's runs of bright samples joined to the runs
  // they touch in the row above.
  struct Run {
    int Row, From, To, Label;
  };
  std::vector<Run> runs;
  std::vector<std::size_t> rowStart(gh + 1, 0);
  UnionFind uf(0);
  for (int j = 0; j < gh; ++j) {
    rowStart[j] = runs.size();
    const std::uint16_t* row = &v[static_cast<std::size_t>(j) * gw];
    for (int i = 0; i < gw;) {
      if (row[i] <= out.Threshold) {
        ++i;
        continue;
      }
      const int from = i;
      while (i < gw && row[i] > out.Threshold) ++i;
      const int label = static_cast<int>(uf.Parent.size());
      uf.Parent.push_back(label);
      runs.push_back({j, from, i - 1, label});
    }
  }
  rowStart[gh] = runs.size();
  for (int j = 1; j < gh; ++j) {
    std::size_t above = rowStart[j - 1];
    for (std::size_t k = rowStart[j]; k < rowStart[j + 1]; ++k) {
      while (above < rowStart[j] && runs[above].To < runs[k].From) ++above;
      for (std::size_t a = above; a < rowStart[j] && runs[a].From <= runs[k].To; ++a)
        uf.Join(runs[k].Label, runs[a].Label);
    }
  }
  std::vector<int> count(uf.Parent.size(), 0);
  for (Run& r : runs) {
    r.Label = uf.Find(r.Label);
    count[r.Label] += r.To - r.From + 1;
  }
  const double minRadius = std::max(16.0, 3.0 * g);
  const double minCount = 0.3 * Pi * (minRadius / g) * (minRadius / g);
  for (std::size_t root = 0; root < count.size(); ++root) {
    if (count[root] < minCount) continue;
    // The region's outline from the ends of its rows and columns; ends on
    // the picture's border are no limb.
    std::vector<int> rowMin(gh, gw), rowMax(gh, -1), colMin(gw, gh), colMax(gw, -1);
    for (const Run& r : runs) {
      if (r.Label != static_cast<int>(root)) continue;
      rowMin[r.Row] = std::min(rowMin[r.Row], r.From);
      rowMax[r.Row] = std::max(rowMax[r.Row], r.To);
      for (int i = r.From; i <= r.To; ++i) {
        colMin[i] = std::min(colMin[i], r.Row);
        colMax[i] = std::max(colMax[i], r.Row);
      }
    }
    std::vector<Point> pts;
    const double half = 0.5 * g;
    for (int j = 0; j < gh; ++j) {
      if (rowMax[j] < 0) continue;
      if (rowMin[j] > 0) pts.push_back({rowMin[j] * g - half, static_cast<double>(j * g)});
      if ((rowMax[j] + 1) * g <= c.Width - 1) pts.push_back({rowMax[j] * g + half, static_cast<double>(j * g)});
    }
    for (int i = 0; i < gw; ++i) {
      if (colMax[i] < 0) continue;
      if (colMin[i] > 0) pts.push_back({static_cast<double>(i * g), colMin[i] * g - half});
      if ((colMax[i] + 1) * g <= c.Height - 1) pts.push_back({static_cast<double>(i * g), colMax[i] * g + half});
    }
    double x, y, r;
    if (!TaubinCircle(pts, x, y, r)) continue;
    // Once more without the points far off (a notch of a planet or spot at
    // the limb).
    std::vector<double> res;
    for (const Point& p : pts) res.push_back(std::abs(std::hypot(p.X - x, p.Y - y) - r));
    const double cut = std::max(3.0 * g, 4.5 * Median(res));
    std::vector<Point> kept;
    for (std::size_t k = 0; k < pts.size(); ++k)
      if (res[k] <= cut) kept.push_back(pts[k]);
    if (!TaubinCircle(kept, x, y, r)) continue;
    double sse = 0;
    for (const Point& p : kept) sse += std::pow(std::hypot(p.X - x, p.Y - y) - r, 2);
    const double rms = std::sqrt(sse / kept.size());
    // A disc fills the part of its circle inside the picture.
    double inCircle = 0;
    const int i0 = std::max(0, static_cast<int>(std::floor((x - r) / g))),
              i1 = std::min(gw - 1, static_cast<int>(std::ceil((x + r) / g)));
    const int j0 = std::max(0, static_cast<int>(std::floor((y - r) / g))),
              j1 = std::min(gh - 1, static_cast<int>(std::ceil((y + r) / g)));
    for (int j = j0; j <= j1; ++j) {
      const double dy = j * g - y;
      if (std::abs(dy) >= r) continue;
      // Grid columns inside the circle on this row.
      const double half = std::sqrt(r * r - dy * dy);
      const int a = std::max(i0, static_cast<int>(std::ceil((x - half) / g)));
      const int b = std::min(i1, static_cast<int>(std::floor((x + half) / g)));
      if (b >= a) inCircle += b - a + 1;
    }
    const double fill = inCircle > 0 ? count[root] / inCircle : 0;
    const bool round = kept.size() >= 0.7 * pts.size() && rms <= std::max(1.0 * g, 0.01 * r) + 1 &&
                       fill > 0.85 && fill < 1.15 && r >= minRadius;
    if (!round) {
      out.Irregular = true;
      continue;
    }
    CircleF disc;
    disc.X = x;
    disc.Y = y;
    disc.R = r;
    out.Discs.push_back(disc);
  }
  std::sort(out.Discs.begin(), out.Discs.end(),
            [](const CircleF& a, const CircleF& b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });
  return out;
}

namespace {

// One ray's look at the limb.
struct Ray {
  bool Used = false;
  double Angle = 0;
  // cos and sin of the angle and of twice it, for the points and the
  // brightness's harmonics.
  double Cos = 1, Sin = 0, Cos2 = 1, Sin2 = 0;
  double Edge = 0;   // distance from the centre of the steepest fall
  double Inner = 0;  // mean level well inside
};

// Casts `n` rays from (x, y) and finds on each the steepest fall between
// radii s0 and s1, and the mean level between inner0 and inner1; rays
// leaving the picture or passing near another disc are left unused.
std::vector<Ray> CastRays(const imageio::Channel& c, const DiscSearch& search, std::size_t self, double x, double y,
                          int n, double s0, double s1, double inner0, double inner1) {
  constexpr double Step = 0.25;
  constexpr int Smooth = 3;             // samples, sigma of the derivative
  constexpr double Margin = 3 * Smooth * Step + 0.5;  // px the derivative reads beyond the range
  const double r0 = s0 - Margin, r1 = s1 + Margin;
  const double reach0 = std::min(r0, inner0);
  const int count = static_cast<int>(std::round((r1 - r0) / Step)) + 1;
  const int innerCount = std::max(1, static_cast<int>(std::round(inner1 - inner0)) + 1);
  std::vector<Ray> rays(n);
  std::vector<double> samples(count);
  const EdgeKernel kernel(Smooth);
  for (int k = 0; k < n; ++k) {
    Ray& ray = rays[k];
    ray.Angle = 2 * Pi * k / n;
    const double ca = std::cos(ray.Angle), sa = std::sin(ray.Angle);
    ray.Cos = ca;
    ray.Sin = sa;
    ray.Cos2 = std::cos(2 * ray.Angle);
    ray.Sin2 = std::sin(2 * ray.Angle);
    const double ax = x + ca * reach0, ay = y + sa * reach0, bx = x + ca * r1, by = y + sa * r1;
    if (!Inside(c, ax, ay) || !Inside(c, bx, by)) continue;
    bool near = false;
    for (std::size_t o = 0; o < search.Discs.size() && !near; ++o) {
      if (o == self) continue;
      const CircleF& d = search.Discs[o];
      near = SegmentDistance(d.X, d.Y, ax, ay, bx, by) < d.R + 15;
    }
    if (near) continue;
    // Where its first and last samples are clear of the last row and
    // column (nearly every ray), every sample between them is, and none
    // needs clamping.
    const double tLast = r0 + (count - 1) * Step;
    const bool clear = Clear(c, x + ca * r0, y + sa * r0) && Clear(c, x + ca * tLast, y + sa * tLast);
    auto sampleBy = [&](auto sample) {
      for (int i = 0; i < count; ++i) {
        const double t = r0 + i * Step;
        samples[i] = sample(x + ca * t, y + sa * t);
      }
    };
    if (clear)
      sampleBy([&](double px, double py) { return BilinearInside(c, px, py); });
    else
      sampleBy([&](double px, double py) { return Bilinear(c, px, py); });
    const double p = SteepestPoint(samples, 0, count - 1, kernel, -1);
    if (!std::isfinite(p)) continue;
    double sum = 0;
    for (int i = 0; i < innerCount; ++i) {
      const double t = inner0 + i * (inner1 - inner0) / std::max(1, innerCount - 1);
      sum += Bilinear(c, x + ca * t, y + sa * t);
    }
    ray.Inner = sum / innerCount;
    ray.Edge = r0 + p * Step;
    ray.Used = true;
  }
  return rays;
}

// Smooth brightness against the angle: a + b cos + c sin + d cos 2 + e sin 2,
// fitted by least squares to the rays `use`.
bool FitHarmonics(const std::vector<Ray>& rays, const std::vector<bool>& use, double coef[5]) {
  double m[5][6] = {};
  for (std::size_t k = 0; k < rays.size(); ++k) {
    if (!use[k]) continue;
    const Ray& r = rays[k];
    const double f[5] = {1, r.Cos, r.Sin, r.Cos2, r.Sin2};
    for (int p = 0; p < 5; ++p) {
      for (int q = 0; q < 5; ++q) m[p][q] += f[p] * f[q];
      m[p][5] += f[p] * rays[k].Inner;
    }
  }
  return SolveAugmented(m, 5, coef, NormalEquationsMinPivot);
}

double Harmonic(const double coef[5], const Ray& r) {
  return coef[0] + coef[1] * r.Cos + coef[2] * r.Sin + coef[3] * r.Cos2 + coef[4] * r.Sin2;
}

}  // namespace

FitResult Refused(FitRefusal why) {
  FitResult r;
  r.Refusal = why;
  r.Reason = FitRefusalText(why);
  return r;
}

SunModel FitSunDisc(const imageio::Channel& c, const DiscSearch& search, std::size_t index) {
  SunModel m;
  const CircleF& rough = search.Discs[index];
  m.Result = Refused(FitRefusal::LimbNotFitted);

  // First pass: few rays over a wide band about the rough circle.
  const double w1 = 2.0 * search.Grid + 10;
  std::vector<Ray> rays =
      CastRays(c, search, index, rough.X, rough.Y, 360, rough.R - w1, rough.R + w1, rough.R - w1, rough.R - w1 + 3);
  std::vector<Point> pts;
  for (const Ray& r : rays)
    if (r.Used) pts.push_back({rough.X + r.Cos * r.Edge, rough.Y + r.Sin * r.Edge});
  if (pts.size() < 20) {
    m.Result = Refused(FitRefusal::LimbOutsidePicture);
    return m;
  }
  CircleFit first = RobustCircle(pts, rough.X, rough.Y, rough.R, 3);
  if (!first.Ok) return m;

  // Second pass: a ray every pixel or so of the limb, over a narrow band.
  const int n = std::max(360, static_cast<int>(std::ceil(Pi * first.R)));
  rays = CastRays(c, search, index, first.X, first.Y, n, first.R - 6, first.R + 6, first.R - 16, first.R - 11);
  // Rays darker inside than the limb around them cross the planet or a
  // spot; their neighbours see its blur too.
  std::vector<bool> use(n);
  for (int k = 0; k < n; ++k) use[k] = rays[k].Used;
  double coef[5] = {};
  std::vector<bool> dark(n, false);
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<bool> fitUse(n);
    for (int k = 0; k < n; ++k) fitUse[k] = use[k] && !dark[k];
    if (!FitHarmonics(rays, fitUse, coef)) break;
    for (int k = 0; k < n; ++k) dark[k] = use[k] && rays[k].Inner < 0.9 * Harmonic(coef, rays[k]);
  }
  const int reach = static_cast<int>(std::ceil(14.0 / (2 * Pi * first.R / n)));
  std::vector<char> masked(n, 0);
  for (int k = 0; k < n; ++k) {
    if (!rays[k].Used) masked[k] = 1;
    if (!dark[k]) continue;
    for (int t = -reach; t <= reach; ++t) masked[((k + t) % n + n) % n] = 1;
  }
  pts.clear();
  for (int k = 0; k < n; ++k)
    if (!masked[k]) pts.push_back({first.X + rays[k].Cos * rays[k].Edge, first.Y + rays[k].Sin * rays[k].Edge});
  if (pts.size() < 20) {
    m.Result = Refused(FitRefusal::LimbOutsidePicture);
    return m;
  }
  CircleFit fit = RobustCircle(pts, first.X, first.Y, first.R, 4, 16, 12345);
  if (!fit.Ok) return m;
  // The limb must be seen around enough of the circle for its centre to
  // mean something.
  int sectors = 0;
  {
    bool seen[16] = {};
    for (std::size_t k = 0; k < pts.size(); ++k) {
      if (fit.Weight[k] <= 0) continue;
      const double a = std::atan2(pts[k].Y - fit.Y, pts[k].X - fit.X);
      seen[std::clamp(static_cast<int>((a + Pi) / (2 * Pi) * 16), 0, 15)] = true;
    }
    for (bool s : seen) sectors += s;
  }
  if (sectors < 5) {
    m.Result = Refused(FitRefusal::LimbOutsidePicture);
    return m;
  }

  // Overexposed: a large part of the disc at one top level.
  {
    double top = 0;
    std::vector<double> inside;
    const int step = std::max(1, static_cast<int>(fit.R / 60));
    for (double y = fit.Y - 0.9 * fit.R; y <= fit.Y + 0.9 * fit.R; y += step)
      for (double x = fit.X - 0.9 * fit.R; x <= fit.X + 0.9 * fit.R; x += step) {
        if ((x - fit.X) * (x - fit.X) + (y - fit.Y) * (y - fit.Y) > 0.81 * fit.R * fit.R || !Inside(c, x, y)) continue;
        const double s = c.At(static_cast<int>(x), static_cast<int>(y));
        inside.push_back(s);
        top = std::max(top, s);
      }
    std::size_t atTop = 0;
    for (double s : inside)
      if (s >= 0.997 * top) ++atTop;
    m.Clipped = !inside.empty() && atTop >= 0.1 * inside.size();
    m.ClipLevel = m.Clipped ? 0.98 * top : INFINITY;
  }

  // The radius from the limb's profile: every pixel of a band about the
  // circle, outside the masked rays.
  std::vector<double> dist, value;
  const double ri = fit.R - 16, ro = fit.R + 12;
  const int stride = std::max(1, static_cast<int>(fit.R / 300));
  const bool anyMasked = std::find(masked.begin(), masked.end(), 1) != masked.end();
  dist.reserve(static_cast<std::size_t>(2 * Pi * fit.R * (ro - ri) / stride * 1.1));
  value.reserve(dist.capacity());
  const int y0 = std::max(0, static_cast<int>(std::floor(fit.Y - ro))),
            y1 = std::min(c.Height - 1, static_cast<int>(std::ceil(fit.Y + ro)));
  // The band's two short pieces of each row lie a row's length apart, too
  // far for the processor to foresee: the pieces a few rows ahead are
  // fetched while this row is read.
  constexpr int Ahead = 4;
  // Each row's reach across the band: the outer circle's columns Xa..Xb
  // (none where the row misses the band) and the inner circle's half-width
  // Xi (0 where the row misses it).
  struct Span {
    int Xa = 0, Xb = -1;
    double Xi = 0;
  };
  std::vector<Span> spans(static_cast<std::size_t>(std::max(0, y1 - y0 + 1)));
  for (int y = y0; y <= y1; ++y) {
    const double dy = y - fit.Y;
    if (std::abs(dy) > ro) continue;
    const double xo = std::sqrt(ro * ro - dy * dy);
    Span& s = spans[y - y0];
    s.Xi = std::abs(dy) < ri ? std::sqrt(ri * ri - dy * dy) : 0.0;
    s.Xa = std::max(0, static_cast<int>(std::floor(fit.X - xo)));
    s.Xb = std::min(c.Width - 1, static_cast<int>(std::ceil(fit.X + xo)));
  }
  auto fetch = [&](int y) {
    if (y > y1) return;
    const Span& s = spans[y - y0];
    if (s.Xb < s.Xa) return;
    const int innerA = std::clamp(static_cast<int>(std::ceil(fit.X - s.Xi + 1)), s.Xa, s.Xb);
    const int innerB = std::clamp(static_cast<int>(std::floor(fit.X + s.Xi - 1)), s.Xa, s.Xb);
    const std::uint16_t* row = c.Row(y);
    constexpr int Line = 32;  // samples in a cache line
    for (int x = s.Xa; x <= innerA; x += Line) __builtin_prefetch(row + x);
    __builtin_prefetch(row + innerA);
    for (int x = innerB; x <= s.Xb; x += Line) __builtin_prefetch(row + x);
    __builtin_prefetch(row + s.Xb);
  };
  for (int y = y0; y < y0 + Ahead; ++y) fetch(y);
  for (int y = y0; y <= y1; ++y) {
    fetch(y + Ahead);
    const Span& band = spans[y - y0];
    if (band.Xb < band.Xa) continue;
    const double dy = y - fit.Y;
    const int xa = band.Xa, xb = band.Xb;
    const double xi = band.Xi;
    // On a large disc every pixel is more than the profile needs; an even
    // spread of a part of them does as well.
    const int first = xa + ((stride - (xa + y) % stride) % stride);
    const int jumpTo = static_cast<int>(std::floor(fit.X + xi - 1));
    for (int x = first; x <= xb; x += stride) {
      // Jump over the inside of the ring.
      if (xi > 1 && x > fit.X - xi + 1 && x < jumpTo) {
        x += (jumpTo - x) / stride * stride;
        continue;
      }
      const double dx = x - fit.X;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < ri || d > ro) continue;
      if (anyMasked) {
        double a = FastAtan2(dy, dx);
        if (a < 0) a += 2 * Pi;
        // a lies in [0, 2 pi), so k in [0, n]: n is ray 0 again.
        int k = static_cast<int>(a / (2 * Pi) * n + 0.5);
        if (k >= n) k -= n;
        if (masked[k]) continue;
      }
      const double val = c.At(x, y);
      if (val >= m.ClipLevel) continue;
      dist.push_back(d);
      value.push_back(val);
    }
  }
  m.Limb = FitLimbProfile(dist, value, fit.R);

  FitResult& r = m.Result;
  r = FitResult{};
  r.Found = true;
  r.Circle.X = fit.X;
  r.Circle.Y = fit.Y;
  r.Circle.Method = CircleMethod::Fit;
  double radius = fit.R;
  if (m.Limb.Ok && std::abs(m.Limb.Edge - fit.R) < 4 && m.Limb.Sigma < 7.5) {
    // The 1-D profile of a curved edge: the 2-D blur moves it inward by
    // sigma^2 / 2R.
    const double s2 = m.Limb.Sigma * m.Limb.Sigma + 1.0 / 12;
    radius = m.Limb.Edge + s2 / (2 * m.Limb.Edge);
    r.EdgeBlur = m.Limb.Sigma;
  } else {
    m.Limb.Ok = false;
  }
  r.Circle.R = radius;
  r.RadiusBias = radius - fit.R;
  // The covariance counts random scatter only; the sector bootstrap sees
  // errors shared along the limb. The radius also carries what 8-bit
  // samples leave systematically, about 0.02 px.
  r.Circle.XSigma = std::max(fit.XSigma, fit.XBoot);
  r.Circle.YSigma = std::max(fit.YSigma, fit.YBoot);
  r.Circle.RSigma = std::hypot(std::max(fit.RSigma, fit.RBoot), 0.02);
  r.Points = fit.Used;
  r.Rays = n;
  r.RmsResidual = fit.Rms;
  r.Clipped = m.Clipped;
  m.X = fit.X;
  m.Y = fit.Y;
  if (!m.Limb.Ok) {
    // Without the profile the brightness model falls back to a plain
    // darkened disc at the ray radius.
    m.Limb.Edge = fit.R;
    m.Limb.Sigma = 1.0;
  }
  return m;
}

}  // namespace fitdetail

const char* FitRefusalText(FitRefusal refusal, TextLanguage language) {
  struct Texts {
    const char* English;
    const char* German;
  };
  static constexpr Texts Table[] = {
      {"", ""},
      {"no Sun disc in the picture", "keine Sonnenscheibe im Bild"},
      {"no round Sun disc in the picture (discs touching?)",
       "keine runde Sonnenscheibe im Bild (ber\xFChren sich die Scheiben?)"},
      {"no other Sun disc in the picture", "keine weitere Sonnenscheibe im Bild"},
      {"no Sun disc under the Sun circle", "keine Sonnenscheibe unter dem Kreis der Sonne"},
      {"the circle has no position", "der Kreis hat keine Lage"},
      {"the Sun's limb could not be fitted", "der Sonnenrand l\xE4sst sich nicht anpassen"},
      {"too little of the Sun's limb is inside the picture", "zu wenig vom Sonnenrand liegt im Bild"},
      {"no planet on this Sun", "kein Planet auf dieser Sonne"},
      {"the planet is too close to the Sun's limb", "der Planet steht zu nah am Sonnenrand"},
      {"the planet's edge could not be fitted", "der Rand des Planeten l\xE4sst sich nicht anpassen"},
  };
  static_assert(std::size(Table) == static_cast<std::size_t>(FitRefusal::PlanetEdgeNotFitted) + 1);
  const Texts& t = Table[static_cast<std::size_t>(refusal)];
  return language == TextLanguage::German ? t.German : t.English;
}

struct DiscFitter::State {
  explicit State(const imageio::Channel& c) : Picture(c) {}
  const imageio::Channel& Picture;
  std::optional<DiscSearch> Search;
  std::vector<std::optional<SunModel>> Models;

  const DiscSearch& Discs() {
    if (!Search) {
      Search = FindDiscs(Picture);
      Models.assign(Search->Discs.size(), std::nullopt);
    }
    return *Search;
  }
  SunModel& Model(std::size_t k) {
    if (!Models[k]) Models[k] = FitSunDisc(Picture, *Search, k);
    return *Models[k];
  }
};

DiscFitter::DiscFitter(const imageio::Channel& channel) : State_(std::make_unique<State>(channel)) {}
DiscFitter::~DiscFitter() = default;
DiscFitter::DiscFitter(DiscFitter&&) noexcept = default;
DiscFitter& DiscFitter::operator=(DiscFitter&&) noexcept = default;

const std::vector<CircleF>& DiscFitter::SunDiscs() { return State_->Discs().Discs; }

namespace {

// The disc nearest (x, y) by distance from its limb, none of `exclude`.
std::optional<std::size_t> Nearest(const std::vector<CircleF>& discs, double x, double y,
                                   const std::vector<CircleF>& exclude) {
  std::optional<std::size_t> best;
  double bestDistance = INFINITY;
  for (std::size_t k = 0; k < discs.size(); ++k) {
    const CircleF& d = discs[k];
    bool excluded = false;
    for (const CircleF& e : exclude) excluded = excluded || std::hypot(d.X - e.X, d.Y - e.Y) < std::max(e.R, 1.0);
    if (excluded) continue;
    const double distance = std::hypot(x - d.X, y - d.Y) - d.R;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = k;
    }
  }
  return best;
}

}  // namespace

FitResult DiscFitter::FitSun(double x, double y, const std::vector<CircleF>& exclude) {
  const DiscSearch& search = State_->Discs();
  if (search.Discs.empty())
    return Refused(search.Irregular ? FitRefusal::NoRoundSunDisc : FitRefusal::NoSunDisc);
  if (!std::isfinite(x) || !std::isfinite(y)) return Refused(FitRefusal::NoPosition);
  const std::optional<std::size_t> k = Nearest(search.Discs, x, y, exclude);
  if (!k) return Refused(FitRefusal::NoOtherSunDisc);
  return State_->Model(*k).Result;
}

FitResult DiscFitter::FitPlanet(const CircleF& sun, double x, double y, PlanetKind kind) {
  const DiscSearch& search = State_->Discs();
  if (!std::isfinite(sun.X) || !std::isfinite(sun.Y) || !std::isfinite(sun.R) || !std::isfinite(x) ||
      !std::isfinite(y))
    return Refused(FitRefusal::NoSunUnderCircle);
  const std::optional<std::size_t> k = Nearest(search.Discs, sun.X, sun.Y, {});
  if (!k) return Refused(FitRefusal::NoSunUnderCircle);
  const CircleF& d = search.Discs[*k];
  if (std::hypot(sun.X - d.X, sun.Y - d.Y) > 0.5 * d.R) return Refused(FitRefusal::NoSunUnderCircle);
  SunModel& model = State_->Model(*k);
  if (!model.Result.Found) return model.Result;
  return FitPlanetOn(State_->Picture, model, x, y, kind);
}

}  // namespace measure
