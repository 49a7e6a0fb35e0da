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

bool Inside(const imageio::Channel& c, double x, double y) {
  return x >= 0 && y >= 0 && x <= c.Width - 1 && y <= c.Height - 1;
}

// Inside and short of the last column and row, where BilinearInside holds.
bool Clear(const imageio::Channel& c, double x, double y) {
  return x >= 0 && y >= 0 && x < c.Width - 1 && y < c.Height - 1;
}

}  // namespace

// The search for discs on a sparse grid of the picture.
namespace {

// A picture narrower or lower than this holds no disc worth a search.
constexpr int MinPictureSide = 8;
// Samples read for the search: about a quarter of a million whatever the
// picture's size, a few milliseconds even at 24 megapixels.
constexpr double GridSamples = 2.5e5;
// The levels' histogram: the samples' top 12 bits.
constexpr int HistogramBins = 4096;
constexpr int BinShift = 4;
constexpr double BinWidth = 16;
// Fewer grid samples than this on either side of the split between sky and
// disc: no disc against a sky.
constexpr double MinClassSamples = 50;
// The disc's level: this percentile of the bright samples, so that a few
// hot pixels do not set it.
constexpr double TopPercentile = 0.995;
// A disc brighter than this (of 65535) and standing above the sky by at
// least this part of its level; below either the picture shows no Sun.
constexpr double MinTopLevel = 200;
constexpr double MinContrast = 0.5;
// The threshold of the bright regions between sky and top: low enough to
// keep the dark limb inside the region, high enough to stay clear of the
// sky's noise.
constexpr double ThresholdFraction = 0.12;
// The smallest disc found: px, and grid steps (a smaller one has too few
// grid samples on its outline).
constexpr double MinDiscRadius = 16.0;
constexpr double MinDiscRadiusGrids = 3.0;
// A region covering less than this part of the smallest disc is noise or a
// spot.
constexpr double MinRegionShare = 0.3;
// Outline points further off the first circle than this many median
// residuals, or grid steps, are a notch (a planet or spot at the limb).
constexpr double NotchMedians = 4.5;
constexpr double NotchGrids = 3.0;
// Round: most outline points kept, ...
constexpr double MinKeptOutline = 0.7;
// ... their scatter within a grid step (or 1 % of the radius on a large
// disc) plus a pixel, ...
constexpr double MaxOutlineRmsGrids = 1.0;
constexpr double MaxOutlineRmsRadius = 0.01;
constexpr double OutlineRmsSlack = 1;
// ... and the region filling its circle to within the grid's quantisation.
constexpr double MinFill = 0.85;
constexpr double MaxFill = 1.15;

// A horizontal run of bright grid samples and the region it belongs to.
struct Run {
  int Row, From, To, Label;
};

// The bright regions of the grid: their runs labelled by region, and each
// region's count of samples (by label; 0 for labels that are not roots).
struct Regions {
  std::vector<Run> Runs;
  std::vector<int> Count;
};

// Reads the grid (every g-th pixel of every g-th row) and its histogram.
std::vector<std::uint16_t> SampleGrid(const imageio::Channel& c, int g, int gw, int gh, std::vector<double>& hist) {
  std::vector<std::uint16_t> v(static_cast<std::size_t>(gw) * gh);
  // Counted in whole numbers over four histograms taken in turn: the sky's
  // samples, nearly all in one bin, would otherwise wait each on the last
  // one's sum. The counts are the same.
  constexpr int Lanes = 4;
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(Lanes) * HistogramBins, 0);
  for (int j = 0; j < gh; ++j)
    for (int i = 0; i < gw; ++i) {
      const std::uint16_t s = c.At(i * g, j * g);
      v[static_cast<std::size_t>(j) * gw + i] = s;
      ++counts[static_cast<std::size_t>(i % Lanes) * HistogramBins + (s >> BinShift)];
    }
  hist.assign(HistogramBins, 0.0);
  for (int b = 0; b < HistogramBins; ++b)
    for (int l = 0; l < Lanes; ++l) hist[b] += counts[static_cast<std::size_t>(l) * HistogramBins + b];
  return v;
}

// Sky (the median below Otsu's split), top (a high percentile above it)
// and the regions' threshold into `out`; false when the picture has no
// disc standing clear of its sky.
bool FindLevels(const std::vector<double>& hist, DiscSearch& out) {
  const int t = Otsu(hist);
  double below = 0, above = 0;
  for (int i = 0; i < HistogramBins; ++i) (i <= t ? below : above) += hist[i];
  if (above < MinClassSamples || below < MinClassSamples) return false;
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
  for (int i = t + 1; i < HistogramBins; ++i) {
    acc += hist[i];
    if (acc >= above * TopPercentile) {
      topBin = i;
      break;
    }
  }
  // A bin's level is its middle.
  out.Sky = skyBin * BinWidth + BinWidth / 2;
  out.Top = topBin * BinWidth + BinWidth / 2;
  if (out.Top < MinTopLevel || out.Top - out.Sky < MinContrast * out.Top) return false;
  out.Threshold = out.Sky + ThresholdFraction * (out.Top - out.Sky);
  return true;
}

// Regions by runs: each row's runs of samples above `threshold` joined to
// the runs they touch in the row above.
Regions LabelRegions(const std::vector<std::uint16_t>& v, int gw, int gh, double threshold) {
  Regions out;
  std::vector<Run>& runs = out.Runs;
  std::vector<std::size_t> rowStart(gh + 1, 0);
  UnionFind uf(0);
  for (int j = 0; j < gh; ++j) {
    rowStart[j] = runs.size();
    const std::uint16_t* row = &v[static_cast<std::size_t>(j) * gw];
    for (int i = 0; i < gw;) {
      if (row[i] <= threshold) {
        ++i;
        continue;
      }
      const int from = i;
      while (i < gw && row[i] > threshold) ++i;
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
  out.Count.assign(uf.Parent.size(), 0);
  for (Run& r : runs) {
    r.Label = uf.Find(r.Label);
    out.Count[r.Label] += r.To - r.From + 1;
  }
  return out;
}

// The outline of region `root` in picture pixels, from the ends of its rows
// and columns; ends on the picture's border are no limb.
std::vector<Point> RegionOutline(const imageio::Channel& c, const std::vector<Run>& runs, int root, int g, int gw,
                                 int gh) {
  std::vector<int> rowMin(gh, gw), rowMax(gh, -1), colMin(gw, gh), colMax(gw, -1);
  for (const Run& r : runs) {
    if (r.Label != root) continue;
    rowMin[r.Row] = std::min(rowMin[r.Row], r.From);
    rowMax[r.Row] = std::max(rowMax[r.Row], r.To);
    for (int i = r.From; i <= r.To; ++i) {
      colMin[i] = std::min(colMin[i], r.Row);
      colMax[i] = std::max(colMax[i], r.Row);
    }
  }
  std::vector<Point> pts;
  // The limb lies half a grid step beyond the last bright sample.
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
  return pts;
}

// Grid samples inside the circle (x, y, r), within the grid.
double GridSamplesInCircle(double x, double y, double r, int g, int gw, int gh) {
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
  return inCircle;
}

// What a region's outline makes of it.
enum class Shape { Unfitted, Irregular, Round };

// Fits a circle to the outline of a region of `count` grid samples: twice,
// the second time without the points of a notch. Round when the outline
// follows the circle and the region fills it.
Shape RegionCircle(const std::vector<Point>& pts, int count, int g, int gw, int gh, double minRadius, CircleF& disc) {
  double x, y, r;
  if (!TaubinCircle(pts, x, y, r)) return Shape::Unfitted;
  std::vector<double> res;
  for (const Point& p : pts) res.push_back(std::abs(std::hypot(p.X - x, p.Y - y) - r));
  const double cut = std::max(NotchGrids * g, NotchMedians * Median(res));
  std::vector<Point> kept;
  for (std::size_t k = 0; k < pts.size(); ++k)
    if (res[k] <= cut) kept.push_back(pts[k]);
  if (!TaubinCircle(kept, x, y, r)) return Shape::Unfitted;
  double sse = 0;
  for (const Point& p : kept) sse += std::pow(std::hypot(p.X - x, p.Y - y) - r, 2);
  const double rms = std::sqrt(sse / kept.size());
  // A disc fills the part of its circle inside the picture.
  const double inCircle = GridSamplesInCircle(x, y, r, g, gw, gh);
  const double fill = inCircle > 0 ? count / inCircle : 0;
  const bool round = kept.size() >= MinKeptOutline * pts.size() &&
                     rms <= std::max(MaxOutlineRmsGrids * g, MaxOutlineRmsRadius * r) + OutlineRmsSlack &&
                     fill > MinFill && fill < MaxFill && r >= minRadius;
  if (!round) return Shape::Irregular;
  disc = CircleF{};
  disc.X = x;
  disc.Y = y;
  disc.R = r;
  return Shape::Round;
}

}  // namespace

DiscSearch FindDiscs(const imageio::Channel& c) {
  DiscSearch out;
  if (c.Width < MinPictureSide || c.Height < MinPictureSide) return out;
  const int g = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(c.Width) * c.Height / GridSamples))));
  out.Grid = g;
  const int gw = (c.Width - 1) / g + 1, gh = (c.Height - 1) / g + 1;
  std::vector<double> hist;
  const std::vector<std::uint16_t> v = SampleGrid(c, g, gw, gh, hist);
  if (!FindLevels(hist, out)) return out;
  const Regions regions = LabelRegions(v, gw, gh, out.Threshold);
  const double minRadius = std::max(MinDiscRadius, MinDiscRadiusGrids * g);
  const double minCount = MinRegionShare * Pi * (minRadius / g) * (minRadius / g);
  for (std::size_t root = 0; root < regions.Count.size(); ++root) {
    if (regions.Count[root] < minCount) continue;
    const std::vector<Point> pts = RegionOutline(c, regions.Runs, static_cast<int>(root), g, gw, gh);
    CircleF disc;
    switch (RegionCircle(pts, regions.Count[root], g, gw, gh, minRadius, disc)) {
      case Shape::Unfitted:
        break;
      case Shape::Irregular:
        out.Irregular = true;
        break;
      case Shape::Round:
        out.Discs.push_back(disc);
        break;
    }
  }
  std::sort(out.Discs.begin(), out.Discs.end(),
            [](const CircleF& a, const CircleF& b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });
  return out;
}

// Rays across the limb.
namespace {

// The first pass's rays only place the second pass's narrow band, over a
// band many times as wide: half as many samples do (bench_fit FirstSunFit).
constexpr double FirstRayStep = 0.5;
// px the derivative reads beyond the range searched.
constexpr double RayMargin = 3 * RaySmooth * RayStep + 0.5;
// px of clearance from another disc's limb: its blur and glow.
constexpr double OtherDiscClearance = 15;

// Whether the segment a-b passes within the clearance of a disc other than
// `self`.
bool NearOtherDisc(const DiscSearch& search, std::size_t self, double ax, double ay, double bx, double by) {
  for (std::size_t o = 0; o < search.Discs.size(); ++o) {
    if (o == self) continue;
    const CircleF& d = search.Discs[o];
    if (SegmentDistance(d.X, d.Y, ax, ay, bx, by) < d.R + OtherDiscClearance) return true;
  }
  return false;
}

// `count` bilinear samples from (x, y) along (ca, sa), from r0 on in steps
// of `step`.
void SampleRay(const imageio::Channel& c, double x, double y, double ca, double sa, double r0, int count, double step,
               std::vector<double>& samples) {
  // Where its first and last samples are clear of the last row and column
  // (nearly every ray), every sample between them is, and none needs
  // clamping (bench_fit LaterSunFit).
  const double tLast = r0 + (count - 1) * step;
  const bool clear = Clear(c, x + ca * r0, y + sa * r0) && Clear(c, x + ca * tLast, y + sa * tLast);
  auto sampleBy = [&](auto sample) {
    for (int i = 0; i < count; ++i) {
      const double t = r0 + i * step;
      samples[i] = sample(x + ca * t, y + sa * t);
    }
  };
  if (clear)
    sampleBy([&](double px, double py) { return BilinearInside(c, px, py); });
  else
    sampleBy([&](double px, double py) { return Bilinear(c, px, py); });
}

// The mean of `count` samples spread evenly from inner0 to inner1 along
// (ca, sa) from (x, y).
double MeanAlong(const imageio::Channel& c, double x, double y, double ca, double sa, double inner0, double inner1,
                 int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const double t = inner0 + i * (inner1 - inner0) / std::max(1, count - 1);
    sum += Bilinear(c, x + ca * t, y + sa * t);
  }
  return sum / count;
}

}  // namespace

std::vector<Ray> CastRays(const imageio::Channel& c, const DiscSearch& search, std::size_t self, double x, double y,
                          int n, double s0, double s1, double inner0, double inner1, double step) {
  // The derivative's smoothing and reach stay the same in px at any step.
  const double smooth = RaySmooth * RayStep / step;
  const double r0 = s0 - RayMargin, r1 = s1 + RayMargin;
  const double reach0 = std::min(r0, inner0);
  const int count = static_cast<int>(std::round((r1 - r0) / step)) + 1;
  const int innerCount = std::max(1, static_cast<int>(std::round(inner1 - inner0)) + 1);
  std::vector<Ray> rays(n);
  std::vector<double> samples(count);
  const EdgeKernel kernel(smooth);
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
    if (NearOtherDisc(search, self, ax, ay, bx, by)) continue;
    SampleRay(c, x, y, ca, sa, r0, count, step, samples);
    const double p = SteepestPoint(samples, 0, count - 1, kernel, -1);
    if (!std::isfinite(p)) continue;
    ray.Inner = MeanAlong(c, x, y, ca, sa, inner0, inner1, innerCount);
    ray.Edge = r0 + p * step;
    ray.Used = true;
  }
  return rays;
}

// The band of pixels about the limb that the profile is fitted to.
namespace {

// The band's two short pieces of each row lie a row's length apart, too
// far for the processor to foresee: the pieces this many rows ahead are
// fetched while a row is read (bench_fit LaterSunFit).
constexpr int PrefetchRowsAhead = 4;
// 16-bit samples in a 64-byte cache line.
constexpr int SamplesPerLine = 32;

// A row's reach across the band: the outer circle's columns Xa..Xb (none
// where the row misses the band) and the inner circle's half-width Xi (0
// where the row misses it).
struct Span {
  int Xa = 0, Xb = -1;
  double Xi = 0;
};

// The spans of rows y0..y1 of the band ri..ro about (cx, cy), worked out
// once rather than in each row's loop: each row then reads only its two
// pieces of the band (bench_fit LaterSunFit).
std::vector<Span> BandSpans(const imageio::Channel& c, double cx, double cy, double ri, double ro, int y0, int y1) {
  std::vector<Span> spans(static_cast<std::size_t>(std::max(0, y1 - y0 + 1)));
  for (int y = y0; y <= y1; ++y) {
    const double dy = y - cy;
    if (std::abs(dy) > ro) continue;
    const double xo = std::sqrt(ro * ro - dy * dy);
    Span& s = spans[y - y0];
    s.Xi = std::abs(dy) < ri ? std::sqrt(ri * ri - dy * dy) : 0.0;
    s.Xa = std::max(0, static_cast<int>(std::floor(cx - xo)));
    s.Xb = std::min(c.Width - 1, static_cast<int>(std::ceil(cx + xo)));
  }
  return spans;
}

// Asks for the cache lines of the band's pieces of `row`.
void PrefetchSpan(const std::uint16_t* row, const Span& s, double cx) {
  if (s.Xb < s.Xa) return;
  const int innerA = std::clamp(static_cast<int>(std::ceil(cx - s.Xi + 1)), s.Xa, s.Xb);
  const int innerB = std::clamp(static_cast<int>(std::floor(cx + s.Xi - 1)), s.Xa, s.Xb);
  for (int x = s.Xa; x <= innerA; x += SamplesPerLine) __builtin_prefetch(row + x);
  __builtin_prefetch(row + innerA);
  for (int x = innerB; x <= s.Xb; x += SamplesPerLine) __builtin_prefetch(row + x);
  __builtin_prefetch(row + s.Xb);
}

}  // namespace

void SampleBand(const imageio::Channel& c, double cx, double cy, double ri, double ro, int stride,
                const std::vector<char>& masked, double clipLevel, std::vector<double>& dist,
                std::vector<double>& value) {
  const int n = static_cast<int>(masked.size());
  const bool anyMasked = std::find(masked.begin(), masked.end(), 1) != masked.end();
  dist.reserve(static_cast<std::size_t>(2 * Pi * ((ri + ro) / 2) * (ro - ri) / stride * 1.1));
  value.reserve(dist.capacity());
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - ro))),
            y1 = std::min(c.Height - 1, static_cast<int>(std::ceil(cy + ro)));
  const std::vector<Span> spans = BandSpans(c, cx, cy, ri, ro, y0, y1);
  for (int y = y0; y < y0 + PrefetchRowsAhead && y <= y1; ++y) PrefetchSpan(c.Row(y), spans[y - y0], cx);
  for (int y = y0; y <= y1; ++y) {
    if (y + PrefetchRowsAhead <= y1) PrefetchSpan(c.Row(y + PrefetchRowsAhead), spans[y + PrefetchRowsAhead - y0], cx);
    const Span& band = spans[y - y0];
    if (band.Xb < band.Xa) continue;
    const double dy = y - cy;
    const int xa = band.Xa, xb = band.Xb;
    const double xi = band.Xi;
    // On a large disc every pixel is more than the profile needs; an even
    // spread of a part of them does as well.
    const int first = xa + ((stride - (xa + y) % stride) % stride);
    const int jumpTo = static_cast<int>(std::floor(cx + xi - 1));
    for (int x = first; x <= xb; x += stride) {
      // Jump over the inside of the ring.
      if (xi > 1 && x > cx - xi + 1 && x < jumpTo) {
        x += (jumpTo - x) / stride * stride;
        continue;
      }
      const double dx = x - cx;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < ri || d > ro) continue;
      if (anyMasked) {
        // The ray through the pixel; FastAtan2 against std::atan2:
        // bench_fit LaterSunFit.
        double a = FastAtan2(dy, dx);
        if (a < 0) a += 2 * Pi;
        // a lies in [0, 2 pi), so k in [0, n]: n is ray 0 again.
        int k = static_cast<int>(a / (2 * Pi) * n + 0.5);
        if (k >= n) k -= n;
        if (masked[k]) continue;
      }
      const double val = c.At(x, y);
      if (val >= clipLevel) continue;
      dist.push_back(d);
      value.push_back(val);
    }
  }
}

// The Sun's fit, step by step.
namespace {

// First pass: a ray a degree, enough edge points for a start circle, ...
constexpr int FirstPassRays = 360;
// ... over a band as wide as the rough circle's error (two grid steps) and
// the limb's blur, ...
constexpr double FirstBandGrids = 2.0;
constexpr double FirstBandPx = 10;
// ... the level inside read over 3 px at its inner end.
constexpr double FirstInnerPx = 3;
// Second pass: the band about the first circle (px either side) as wide as
// the first pass's edge points spread (their farthest lie within 7 rms of
// it on generated photographs of every condition), 2 to 6 px; and the
// level inside read from 16 to 11 px inside, clear of the limb's blur.
constexpr double SecondBandMinPx = 2;
constexpr double SecondBandMaxPx = 6;
constexpr double SecondBandRms = 8;
constexpr double SecondInnerFrom = 16;
constexpr double SecondInnerTo = 11;
// Passes of Tukey weights of the two circle fits.
constexpr int FirstCirclePasses = 3;
constexpr int FinalCirclePasses = 4;
// The final circle's bootstrap: sectors drawn, and the fixed seed that
// makes a fit repeatable.
constexpr int BootstrapSectors = 16;
constexpr unsigned BootstrapSeed = 12345;
// Fewer edge points than this: too little limb for a circle.
constexpr std::size_t MinLimbPoints = 20;
// A ray whose level inside is below this part of the smooth brightness
// around the limb crosses the planet or a spot ...
constexpr double DarkRayLevel = 0.9;
// ... judged over this many refits of the brightness without the dark
// rays ...
constexpr int DarkRayPasses = 3;
// ... and its neighbours within this many px of limb are masked too: they
// see its blur.
constexpr double DarkRayReachPx = 14;
// The limb must be seen in this many of 16 sectors for the centre to mean
// something.
constexpr int CoverageSectors = 16;
constexpr int MinSectorsSeen = 5;
// Overexposure: the face read within 0.9 R (clear of the limb's fall; 0.81
// its square) on a grid of 60 steps a radius; ...
constexpr double ClipProbeRadius = 0.9;
constexpr double ClipProbeRadiusSquared = 0.81;
constexpr double ClipProbeSteps = 60;
// ... samples within 0.3 % of the brightest are at the top level (its
// quantisation), and a tenth of the face there is overexposed; ...
constexpr double ClipTopFraction = 0.997;
constexpr double ClippedShare = 0.1;
// The brightest 2 % of the face read may lie above its top level.
constexpr double ClipOutlierShare = 0.02;
// A colour JPEG's overexposed face is not one level in its luminance: the
// compression leaves a channel a code or two below 255 here and there, and
// the face spreads over the top codes, 0.9 % apart. Where the brightest
// sample is within 2 % of full scale, the top level spans 1.5 %.
constexpr double FullScale = 65535;
constexpr double NearFullScale = 0.98;
constexpr double ClipTopFractionAtFullScale = 0.985;
// ... samples from 98 % of the top are left out of the profile: the
// clipping's shoulder.
constexpr double ClipLevelFraction = 0.98;
// The profile's band: 16 px inside the circle to 12 px outside, covering
// the blur (sigma up to 7.5 px: the profile's own limit) and the sky.
constexpr double BandInsidePx = 16;
constexpr double BandOutsidePx = 12;
// On a disc of radius above 300 px the band is read every stride-th
// pixel: as many samples as a radius of 300 gives are ample (fewer, on
// generated 16-bit limbs, move the edge by up to 0.005 px).
constexpr double BandFullRadius = 300;
// The profile's edge is taken when it lies within 4 px of the rays' circle
// and its blur below 7.5 px; otherwise the rays' circle stands.
constexpr double MaxProfileShiftPx = 4;
constexpr double MaxProfileSigma = 7.5;
// A rival law's profile is kept where its misfit is below this part of
// the first's (the face's own test asks as much).
constexpr double RivalMisfitShare = 0.7;
// The radius's sigma, px: a floor for what no term sees (the samples'
// quantisation), and the model terms, weighed on generated photographs of
// every condition together (limb laws, blurs, clipping, vignetting, curves,
// JPEG; 576 photographs from four sets of seeds) so that about two errors
// in three lie within it: the profile's misfit near the edge, and the rays'
// steepest fall off the model's, each beyond what a limb drawn by the model
// itself shows.
constexpr double RadiusFloor = 0.0015;
constexpr double MisfitRadius = 1.5;
constexpr double MisfitDeadZone = 0.003;
constexpr double ClosureRadius = 1.6;
constexpr double ClosureDeadZone = 0.02;
// A power law's slope is unbounded at the edge, so the model's steepest
// point rests on how finely it is laid out there: the rays and the model
// part by far more than the radius errs (on generated power-law limbs the
// error is a fifth of the closure or less), and the closure counts for less.
constexpr double ClosureRadiusPowerLaw = 0.3;
// An overexposed face: no law is read on it and the shoulder below the
// clipping is left out, so the edge rests on the fall alone, which a JPEG's
// ringing at the knee moves (generated clipped JPEG Suns err by -0.008 px on
// average at q75, -0.02 at q50).
constexpr double ClippedFloor = 0.005;
// A face whose darkening has more of (1 - mu^2) than the Sun's (its v above
// the Sun's, LimbLaw's own, which hardly moves across the visible) falls off by
// something besides the Sun's law, vignetting most often, or follows a law
// no Sun does. The face cannot tell the two apart, and a fall-off the law
// takes up is carried to the limb: generated vignetted Suns err by 0.06-0.19
// px per unit of v above the Sun's.
constexpr double FallOffRadius = 0.16;
// A wing's two Gaussians stand for a PSF of any shape (a Moffat's, seeing's):
// the edge they move is known to about this part of the move (on generated
// Moffat and two-Gaussian limbs the radius errs by a tenth of it as a
// median, 0.15-0.2 at two errors in three, up to 0.4).
constexpr double WingShiftShare = 0.15;
// The variance of a square pixel's area, px^2.
constexpr double PixelAreaVariance = 1.0 / 12;
// The blur assumed where the profile could not be fitted, px.
constexpr double FallbackSigma = 1.0;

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

// The limb's edge points of the rays not masked, about (x, y).
std::vector<Point> EdgePoints(const std::vector<Ray>& rays, const std::vector<char>& masked, double x, double y) {
  std::vector<Point> pts;
  for (std::size_t k = 0; k < rays.size(); ++k)
    if (!masked[k]) pts.push_back({x + rays[k].Cos * rays[k].Edge, y + rays[k].Sin * rays[k].Edge});
  return pts;
}

// The first circle: few rays over a wide band about the rough one.
CircleFit FirstCircle(const imageio::Channel& c, const DiscSearch& search, std::size_t index, FitRefusal& why) {
  const CircleF& rough = search.Discs[index];
  const double w = FirstBandGrids * search.Grid + FirstBandPx;
  const std::vector<Ray> rays = CastRays(c, search, index, rough.X, rough.Y, FirstPassRays, rough.R - w, rough.R + w,
                                         rough.R - w, rough.R - w + FirstInnerPx, FirstRayStep);
  std::vector<char> unused(rays.size());
  for (std::size_t k = 0; k < rays.size(); ++k) unused[k] = !rays[k].Used;
  const std::vector<Point> pts = EdgePoints(rays, unused, rough.X, rough.Y);
  if (pts.size() < MinLimbPoints) {
    why = FitRefusal::LimbOutsidePicture;
    return {};
  }
  why = FitRefusal::LimbNotFitted;
  return RobustCircle(pts, rough.X, rough.Y, rough.R, FirstCirclePasses);
}

// The rays to leave out of the limb: unused ones, and those darker inside
// than the limb around them (the planet or a spot) with their neighbours
// within reach. 1 marks a masked ray.
std::vector<char> MaskDarkRays(const std::vector<Ray>& rays, double radius) {
  const int n = static_cast<int>(rays.size());
  std::vector<bool> use(n);
  for (int k = 0; k < n; ++k) use[k] = rays[k].Used;
  double coef[5] = {};
  std::vector<bool> dark(n, false);
  for (int pass = 0; pass < DarkRayPasses; ++pass) {
    std::vector<bool> fitUse(n);
    for (int k = 0; k < n; ++k) fitUse[k] = use[k] && !dark[k];
    if (!FitHarmonics(rays, fitUse, coef)) break;
    for (int k = 0; k < n; ++k) dark[k] = use[k] && rays[k].Inner < DarkRayLevel * Harmonic(coef, rays[k]);
  }
  const int reach = static_cast<int>(std::ceil(DarkRayReachPx / (2 * Pi * radius / n)));
  std::vector<char> masked(n, 0);
  for (int k = 0; k < n; ++k) {
    if (!rays[k].Used) masked[k] = 1;
    if (!dark[k]) continue;
    for (int t = -reach; t <= reach; ++t) masked[((k + t) % n + n) % n] = 1;
  }
  return masked;
}

// Of CoverageSectors sectors about the fitted centre, how many hold an
// edge point the fit kept.
int SectorsSeen(const std::vector<Point>& pts, const CircleFit& fit) {
  bool seen[CoverageSectors] = {};
  for (std::size_t k = 0; k < pts.size(); ++k) {
    if (fit.Weight[k] <= 0) continue;
    const double a = std::atan2(pts[k].Y - fit.Y, pts[k].X - fit.X);
    seen[std::clamp(static_cast<int>((a + Pi) / (2 * Pi) * CoverageSectors), 0, CoverageSectors - 1)] = true;
  }
  int sectors = 0;
  for (bool s : seen) sectors += s;
  return sectors;
}

// The level from which samples count as overexposed, INFINITY when the
// disc is not: overexposed when a large part of the face sits at one top
// level.
double ClipLevel(const imageio::Channel& c, const CircleFit& fit) {
  std::vector<double> inside;
  const int step = std::max(1, static_cast<int>(fit.R / ClipProbeSteps));
  const double reach = ClipProbeRadius * fit.R;
  for (double y = fit.Y - reach; y <= fit.Y + reach; y += step)
    for (double x = fit.X - reach; x <= fit.X + reach; x += step) {
      if ((x - fit.X) * (x - fit.X) + (y - fit.Y) * (y - fit.Y) > ClipProbeRadiusSquared * fit.R * fit.R ||
          !Inside(c, x, y))
        continue;
      inside.push_back(c.At(static_cast<int>(x), static_cast<int>(y)));
    }
  if (inside.empty()) return INFINITY;
  auto clippedAt = [&](double top) {
    std::size_t atTop = 0;
    const double fraction = top >= NearFullScale * FullScale ? ClipTopFractionAtFullScale : ClipTopFraction;
    for (double s : inside)
      if (s >= fraction * top) ++atTop;
    return atTop >= ClippedShare * inside.size();
  };
  const double top = *std::max_element(inside.begin(), inside.end());
  if (clippedAt(top)) return ClipLevelFraction * top;
  // A few pixels above the face's top level (a hot pixel, a colour JPEG's
  // luminance reaching full scale where all three channels round up) hide
  // the level it is cut at: where the brightest samples but those lie near
  // full scale, where a face saturates, that level is tried too.
  // The count does not depend on the samples' order: they are partly
  // sorted in place.
  const auto k = static_cast<std::ptrdiff_t>(ClipOutlierShare * static_cast<double>(inside.size()));
  std::nth_element(inside.begin(), inside.end() - 1 - k, inside.end());
  const double level = *(inside.end() - 1 - k);
  return level >= NearFullScale * FullScale && clippedAt(level) ? ClipLevelFraction * level : INFINITY;
}

// Whether the limb's profile may give the radius: fitted, its edge near the
// rays' circle and its blur within reach.
bool ProfileUsable(const LimbProfile& limb, const CircleFit& fit) {
  return limb.Ok && std::abs(limb.Edge - fit.R) < MaxProfileShiftPx && limb.Sigma < MaxProfileSigma;
}

// The found Sun from the final circle and its limb profile (the model's
// Limb already fitted); `misfit` and `steepest` what LimbMisfit and
// SteepestOfModel make of that profile.
void TakeSunFit(SunModel& m, const CircleFit& fit, int rays, double misfit, double steepest) {
  FitResult& r = m.Result;
  r = FitResult{};
  r.Found = true;
  r.Circle.X = fit.X;
  r.Circle.Y = fit.Y;
  r.Circle.Method = CircleMethod::Fit;
  double radius = fit.R;
  double closure = 0;
  if (ProfileUsable(m.Limb, fit)) {
    // The 1-D profile of a curved edge: the 2-D blur moves it inward by
    // sigma^2 / 2R. A wing's further move is in the profile's model, whose
    // edge is the core's.
    const double s2 = m.Limb.Sigma * m.Limb.Sigma + PixelAreaVariance;
    radius = m.Limb.Edge + s2 / (2 * m.Limb.Edge);
    r.EdgeBlur = m.Limb.Sigma;
    // The rays found the steepest fall where the profile did not put it:
    // the limb is not the model's, and the radius errs with it.
    if (std::isfinite(steepest)) closure = fit.R - steepest;
  } else {
    m.Limb.Ok = false;
    misfit = 0;
  }
  r.Circle.R = radius;
  r.RadiusBias = radius - fit.R;
  // The covariance counts random scatter only; the sector bootstrap sees
  // errors shared along the limb, and the residuals' harmonics of 2 to 8
  // waves the structure along it, whose first harmonic the centre takes up
  // unseen.
  r.Circle.XSigma = std::max({fit.XSigma, fit.XBoot, fit.Structure});
  r.Circle.YSigma = std::max({fit.YSigma, fit.YBoot, fit.Structure});
  // The radius: the edge points' scatter, the floor, and what the limb's
  // model cannot explain. A radius from the profile, fitted to every pixel
  // of the band, does not take the rays' own noise, only what they share
  // along the limb: the sectors' spread beyond the points' scatter.
  const double shared = std::sqrt(std::max(0.0, fit.RBoot * fit.RBoot - fit.RSigma * fit.RSigma));
  const double scatter = m.Limb.Ok ? shared : std::max(fit.RSigma, fit.RBoot);
  const bool power = m.Limb.Ok && m.Limb.Law.Kind == LimbLaw::Family::Power;
  const double unexplained = MisfitRadius * std::max(0.0, misfit - MisfitDeadZone);
  const double offModel =
      (power ? ClosureRadiusPowerLaw : ClosureRadius) * std::max(0.0, std::abs(closure) - ClosureDeadZone);
  const double wingShape = m.Limb.Ok ? WingShiftShare * m.Limb.WingShift : 0.0;
  const double floor = m.Clipped ? std::hypot(RadiusFloor, ClippedFloor) : RadiusFloor;
  const double fallOff = m.Limb.Ok && m.Limb.Law.Measured && !power
                             ? FallOffRadius * std::max(0.0, m.Limb.Law.V - LimbLaw{}.V)
                             : 0.0;
  r.Circle.RSigma = std::sqrt(scatter * scatter + floor * floor + unexplained * unexplained + offModel * offModel +
                              wingShape * wingShape + fallOff * fallOff);
  r.Points = fit.Used;
  r.Rays = rays;
  r.RmsResidual = fit.Rms;
  r.Clipped = m.Clipped;
  m.X = fit.X;
  m.Y = fit.Y;
  if (!m.Limb.Ok) {
    // Without the profile the brightness model falls back to a plain
    // darkened disc at the ray radius.
    m.Limb.Edge = fit.R;
    m.Limb.Sigma = FallbackSigma;
    m.Limb.Wing = m.Limb.WingSigma = m.Limb.WingShift = 0;
  }
}

}  // namespace

SunModel FitSunDisc(const imageio::Channel& c, const DiscSearch& search, std::size_t index) {
  SunModel m;
  FitRefusal why = FitRefusal::LimbNotFitted;
  const CircleFit first = FirstCircle(c, search, index, why);
  m.Result = Refused(why);
  if (!first.Ok) return m;

  // Second pass: a ray every pixel or so of the limb, over a narrow band;
  // the rays across the planet or a spot masked.
  const int n = std::max(FirstPassRays, static_cast<int>(std::ceil(Pi * first.R)));
  // Whole ray steps, so that the samples lie where a wider band puts them.
  const double band =
      std::ceil(std::clamp(SecondBandRms * first.Rms, SecondBandMinPx, SecondBandMaxPx) / RayStep) * RayStep;
  const std::vector<Ray> rays = CastRays(c, search, index, first.X, first.Y, n, first.R - band, first.R + band,
                                         first.R - SecondInnerFrom, first.R - SecondInnerTo);
  const std::vector<char> masked = MaskDarkRays(rays, first.R);
  const std::vector<Point> pts = EdgePoints(rays, masked, first.X, first.Y);
  m.Result = Refused(FitRefusal::LimbOutsidePicture);
  if (pts.size() < MinLimbPoints) return m;
  const CircleFit fit =
      RobustCircle(pts, first.X, first.Y, first.R, FinalCirclePasses, BootstrapSectors, BootstrapSeed);
  if (!fit.Ok) {
    m.Result = Refused(FitRefusal::LimbNotFitted);
    return m;
  }
  if (SectorsSeen(pts, fit) < MinSectorsSeen) return m;

  m.ClipLevel = ClipLevel(c, fit);
  m.Clipped = std::isfinite(m.ClipLevel);
  // The radius from the limb's profile: every pixel of a band about the
  // circle, outside the masked rays.
  std::vector<double> dist, value;
  const int stride = std::max(1, static_cast<int>(fit.R / BandFullRadius));
  SampleBand(c, fit.X, fit.Y, fit.R - BandInsidePx, fit.R + BandOutsidePx, stride, masked, m.ClipLevel, dist, value);
  // The limb's law measured deep in the face against the first fit's edge
  // and sky, then the edge fitted again with the law's shape fixed; where
  // the face shows no law (overexposed, hidden), the first fit stands: the
  // assumed law, its u fitted in the band.
  // The band binned once for every law fitted to it.
  ProfileBins bins = BinProfile(dist, value, fit.R);
  LimbProfile assumed = FitLimbProfile(bins, {}, nullptr, true);
  if (m.Clipped && !ProfileUsable(assumed, fit)) {
    // A face as bright at the limb as at the centre (no darkening) reads
    // as overexposed, and leaving out its top leaves no limb to fit: read
    // as it is, its light is the face's own.
    std::vector<double> allDist, allValue;
    SampleBand(c, fit.X, fit.Y, fit.R - BandInsidePx, fit.R + BandOutsidePx, stride, masked, INFINITY, allDist,
               allValue);
    ProfileBins allBins = BinProfile(allDist, allValue, fit.R);
    LimbProfile whole = FitLimbProfile(allBins, {}, nullptr, true);
    if (ProfileUsable(whole, fit)) {
      m.ClipLevel = INFINITY;
      m.Clipped = false;
      assumed = whole;
      dist.swap(allDist);
      value.swap(allValue);
      bins = std::move(allBins);
    }
  }
  LimbLaw law;
  if (assumed.Ok)
    law = MeasureLimbLaw(c, fit.X, fit.Y, assumed.Edge, BandInsidePx, masked, m.ClipLevel, assumed.Sky);
  m.Limb = law.Measured ? FitLimbProfile(bins, law, &assumed, true) : assumed;
  if (!m.Limb.Ok) m.Limb = assumed;
  // Where the face did not tell the families apart, the limb does: the
  // power law's profile is fitted too and kept where it clearly fits better.
  if (law.PowerRival && m.Limb.Ok) {
    LimbLaw power = law;
    power.Kind = LimbLaw::Family::Power;
    const LimbProfile rival = FitLimbProfile(bins, power, &assumed, true);
    if (rival.Ok && rival.Rms * rival.Rms < RivalMisfitShare * m.Limb.Rms * m.Limb.Rms) m.Limb = rival;
  }
  const double misfit = LimbMisfit(dist, value, m.Limb);
  const double steep = SteepestOfModel(m.Limb, m.ClipLevel);
  TakeSunFit(m, fit, n, misfit, steep);
  return m;
}

}  // namespace fitdetail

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

// A planet's Sun circle stands on a disc when its centre lies within this
// part of the disc's radius from the disc's: a circle laid on the disc by
// hand lies far closer, the centre of another disc twice as far at least.
constexpr double MaxSunCircleOffset = 0.5;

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
  if (std::hypot(sun.X - d.X, sun.Y - d.Y) > MaxSunCircleOffset * d.R) return Refused(FitRefusal::NoSunUnderCircle);
  SunModel& model = State_->Model(*k);
  if (!model.Result.Found) return model.Result;
  return FitPlanetOn(State_->Picture, model, x, y, kind);
}

}  // namespace measure
