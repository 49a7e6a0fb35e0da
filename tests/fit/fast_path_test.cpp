// The fit's fast paths against plain implementations of the same sampling:
// the band of the limb profile (row spans, the jump over the ring's
// inside, the prefetching, FastAtan2 for the masked rays) and the rays
// across the limb (samples without clamping where a ray stays clear of the
// last row and column).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "measure/fit_detail.h"
#include "tools/scene.h"

namespace {

using measure::fitdetail::Bilinear;
using measure::fitdetail::CastRays;
using measure::fitdetail::DiscSearch;
using measure::fitdetail::EdgeKernel;
using measure::fitdetail::FastAtan2;
using measure::fitdetail::Ray;
using measure::fitdetail::SampleBand;
using measure::fitdetail::SteepestPoint;

constexpr double Pi = std::numbers::pi;

TEST(FitFastPath, FastAtan2FollowsAtan2) {
  std::vector<std::pair<double, double>> points = {{0, 1},  {1, 0},   {0, -1},    {-1, 0},    {1, 1},       {-1, 1},
                                                   {1, -1}, {-1, -1}, {1e-9, 1},  {1, 1e-9},  {-1e-9, -1},  {3, -700},
                                                   {-0.0, -1}, {0.0, 0.0}};
  for (int k = 0; k < 3600; ++k) {
    const double a = 2 * Pi * k / 3600 + 1e-4;
    points.push_back({137.5 * std::sin(a), 137.5 * std::cos(a)});
  }
  for (const auto& [y, x] : points) {
    // The same direction: -pi and pi alike.
    const double d = std::remainder(FastAtan2(y, x) - std::atan2(y, x), 2 * Pi);
    EXPECT_LT(std::abs(d), 1e-5) << "y " << y << " x " << x;
  }
}

// The median's own selection against the library's: the same value for
// values in no order, in order, few and many equal, and counts about the
// point where the library takes over.
TEST(FitFastPath, MedianIsTheLibrarysSelection) {
  std::mt19937 rng(7);
  std::normal_distribution<double> normal(0, 1);
  std::uniform_int_distribution<int> fewLevels(30000, 30012);
  struct Shape {
    const char* Name;
    std::function<double(std::size_t, std::size_t)> Value;  // (index, count)
  };
  const std::vector<Shape> shapes = {
      {"no order", [&](std::size_t, std::size_t) { return normal(rng); }},
      {"few levels", [&](std::size_t, std::size_t) { return static_cast<double>(fewLevels(rng)); }},
      {"all equal", [](std::size_t, std::size_t) { return 2.5; }},
      {"ascending", [](std::size_t i, std::size_t) { return static_cast<double>(i); }},
      {"descending", [](std::size_t i, std::size_t n) { return static_cast<double>(n - i); }},
      {"organ pipe", [](std::size_t i, std::size_t n) { return static_cast<double>(std::min(i, n - i)); }},
      {"one far value", [](std::size_t i, std::size_t) { return i == 3 ? 1e9 : 1.0 + 1e-3 * (i % 5); }},
  };
  for (const Shape& shape : shapes)
    for (std::size_t n : {1, 2, 3, 32, 33, 34, 65, 500, 2828}) {
      std::vector<double> v(n);
      for (std::size_t i = 0; i < n; ++i) v[i] = shape.Value(i, n);
      std::vector<double> expected = v;
      std::nth_element(expected.begin(), expected.begin() + n / 2, expected.end());
      std::vector<double> sorted = v;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(measure::fitdetail::MedianInPlace(v), expected[n / 2]) << shape.Name << ", " << n << " values";
      // Reordered, never altered.
      std::sort(v.begin(), v.end());
      EXPECT_EQ(v, sorted) << shape.Name << ", " << n << " values";
    }
  std::vector<double> none;
  EXPECT_EQ(measure::fitdetail::MedianInPlace(none), 0.0);
}

// A picture whose every pixel holds its own number, so that a list of
// values says which pixels were taken.
imageio::Channel Numbered(int width, int height) {
  imageio::Channel c;
  c.Width = width;
  c.Height = height;
  c.Samples.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < c.Samples.size(); ++i) c.Samples[i] = static_cast<std::uint16_t>(i);
  return c;
}

struct BandCase {
  std::string Name;
  int Width, Height;
  double X, Y, Ri, Ro;
  int Stride;
  int Rays;            // 0: no ray masked
  int MaskEvery;       // rays masked: every MaskEvery-th block of 7
  double ClipLevel;
};

TEST(FitFastPath, BandSamplesArePlainSamples) {
  const std::vector<BandCase> cases = {
      {"whole ring", 250, 240, 124.3, 119.6, 84.1, 112.1, 1, 0, 0, INFINITY},
      {"ring with masked rays", 250, 240, 124.3, 119.6, 84.1, 112.1, 1, 360, 2, INFINITY},
      {"every second pixel, masked", 250, 240, 121.7, 118.2, 80.5, 108.5, 2, 720, 3, INFINITY},
      {"every third pixel", 250, 240, 121.7, 118.2, 80.5, 108.5, 3, 0, 0, INFINITY},
      {"cut by the top left corner", 250, 240, 20.2, 10.9, 60.0, 88.0, 1, 500, 2, INFINITY},
      {"centre outside the picture", 250, 240, 270.4, 120.5, 40.0, 68.0, 2, 400, 2, INFINITY},
      {"no inside to jump over", 250, 240, 125.5, 120.5, 0.5, 20.0, 1, 90, 2, INFINITY},
      {"every ray masked", 250, 240, 125.5, 120.5, 30.0, 58.0, 1, 200, 1, INFINITY},
      {"clipped top", 250, 240, 124.3, 119.6, 84.1, 112.1, 1, 360, 2, 40000},
  };
  for (const BandCase& t : cases) {
    const imageio::Channel c = Numbered(t.Width, t.Height);
    std::vector<char> masked(t.Rays, 0);
    for (int k = 0; k < t.Rays; ++k) masked[k] = t.MaskEvery > 0 && (k / 7) % t.MaskEvery == 0;
    bool anyMasked = false;
    for (char m : masked) anyMasked = anyMasked || m;

    // Plain: every pixel of the picture, its ray by std::atan2. Pixels
    // within FastAtan2's error of the border between two rays, one masked,
    // may go either way.
    std::vector<double> dist, value;
    std::vector<int> either;
    for (int y = 0; y < t.Height; ++y)
      for (int x = 0; x < t.Width; ++x) {
        if ((x + y) % t.Stride != 0) continue;
        const double dx = x - t.X, dy = y - t.Y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < t.Ri || d > t.Ro) continue;
        const double v = c.At(x, y);
        if (v >= t.ClipLevel) continue;
        if (anyMasked) {
          double a = std::atan2(dy, dx);
          if (a < 0) a += 2 * Pi;
          const double u = a / (2 * Pi) * t.Rays + 0.5;
          const int n = t.Rays;
          const int k = static_cast<int>(u) % n;
          if (std::abs(u - std::round(u)) < 1e-5 / (2 * Pi) * n) {
            const int below = (static_cast<int>(std::round(u)) - 1 + n) % n, above = static_cast<int>(std::round(u)) % n;
            if (masked[below] != masked[above]) {
              either.push_back(static_cast<int>(v));
              continue;
            }
          }
          if (masked[k]) continue;
        }
        dist.push_back(d);
        value.push_back(v);
      }

    std::vector<double> fastDist, fastValue;
    SampleBand(c, t.X, t.Y, t.Ri, t.Ro, t.Stride, masked, t.ClipLevel, fastDist, fastValue);
    // The fast list without the pixels that may go either way is the plain
    // list, in the same order, with the same distances.
    std::vector<double> keptDist, keptValue;
    for (std::size_t i = 0; i < fastValue.size(); ++i) {
      if (std::find(either.begin(), either.end(), static_cast<int>(fastValue[i])) != either.end()) continue;
      keptDist.push_back(fastDist[i]);
      keptValue.push_back(fastValue[i]);
    }
    // Something to compare, but where every ray is masked.
    EXPECT_EQ(value.empty(), t.MaskEvery == 1) << t.Name;
    EXPECT_EQ(keptValue, value) << t.Name;
    EXPECT_EQ(keptDist, dist) << t.Name;
  }
}

// CastRays with every sample read through the clamping Bilinear; samples
// `step` px apart, the derivative smoothed over 0.75 px.
std::vector<Ray> PlainRays(const imageio::Channel& c, const DiscSearch& search, std::size_t self, double x, double y,
                           int n, double s0, double s1, double inner0, double inner1, double step) {
  const double Step = step;
  const double Smooth = 0.75 / step;
  const double margin = 3 * 0.75 + 0.5;
  const double r0 = s0 - margin, r1 = s1 + margin;
  const int count = static_cast<int>(std::round((r1 - r0) / Step)) + 1;
  const int innerCount = std::max(1, static_cast<int>(std::round(inner1 - inner0)) + 1);
  const EdgeKernel kernel(Smooth);
  auto inside = [&](double px, double py) { return px >= 0 && py >= 0 && px <= c.Width - 1 && py <= c.Height - 1; };
  std::vector<Ray> rays(n);
  for (int k = 0; k < n; ++k) {
    Ray& ray = rays[k];
    ray.Angle = 2 * Pi * k / n;
    ray.Cos = std::cos(ray.Angle);
    ray.Sin = std::sin(ray.Angle);
    ray.Cos2 = std::cos(2 * ray.Angle);
    ray.Sin2 = std::sin(2 * ray.Angle);
    const double reach0 = std::min(r0, inner0);
    const double ax = x + ray.Cos * reach0, ay = y + ray.Sin * reach0;
    const double bx = x + ray.Cos * r1, by = y + ray.Sin * r1;
    if (!inside(ax, ay) || !inside(bx, by)) continue;
    bool near = false;
    for (std::size_t o = 0; o < search.Discs.size(); ++o) {
      if (o == self) continue;
      const measure::CircleF& d = search.Discs[o];
      // Distance from the disc's centre to the segment a-b.
      const double vx = bx - ax, vy = by - ay;
      const double f = std::clamp(((d.X - ax) * vx + (d.Y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
      near = near || std::hypot(d.X - ax - f * vx, d.Y - ay - f * vy) < d.R + 15;
    }
    if (near) continue;
    std::vector<double> samples(count);
    for (int i = 0; i < count; ++i) {
      const double t = r0 + i * Step;
      samples[i] = Bilinear(c, x + ray.Cos * t, y + ray.Sin * t);
    }
    const double p = SteepestPoint(samples, 0, count - 1, kernel, -1);
    if (!std::isfinite(p)) continue;
    double sum = 0;
    for (int i = 0; i < innerCount; ++i) {
      const double t = inner0 + i * (inner1 - inner0) / std::max(1, innerCount - 1);
      sum += Bilinear(c, x + ray.Cos * t, y + ray.Sin * t);
    }
    ray.Inner = sum / innerCount;
    ray.Edge = r0 + p * Step;
    ray.Used = true;
  }
  return rays;
}

TEST(FitFastPath, RaysArePlainRays) {
  // Two discs, one reaching the picture's right edge (rays there leave the
  // picture or end on its last column) and one near the other (rays
  // towards it are left out).
  scene::Scene s;
  s.Width = 400;
  s.Height = 260;
  s.Suns = {{130.4, 128.7, 95.0}, {325.2, 131.1, 80.8}};
  s.PsfSigma = 1.5;
  s.Seed = 3;
  const imageio::Channel c = scene::Linear16(s);
  DiscSearch search;
  search.Grid = 2;
  for (const scene::Disc& d : s.Suns) {
    measure::CircleF disc;
    disc.X = d.X + 0.7;
    disc.Y = d.Y - 0.4;
    disc.R = d.R + 0.3;
    search.Discs.push_back(disc);
  }
  struct Case {
    std::size_t Disc;
    int Rays;
    double Band, InnerFrom, InnerTo, Step;
  };
  for (const Case& t : {Case{0, 360, 14, 14, 11, 0.25}, Case{0, 720, 6, 16, 11, 0.25}, Case{1, 360, 14, 14, 11, 0.25},
                        Case{1, 500, 6, 16, 11, 0.25}, Case{0, 360, 14, 14, 11, 0.5}, Case{1, 360, 24, 24, 21, 0.5}}) {
    const measure::CircleF& d = search.Discs[t.Disc];
    const std::vector<Ray> fast = CastRays(c, search, t.Disc, d.X, d.Y, t.Rays, d.R - t.Band, d.R + t.Band,
                                           d.R - t.InnerFrom, d.R - t.InnerTo, t.Step);
    const std::vector<Ray> plain = PlainRays(c, search, t.Disc, d.X, d.Y, t.Rays, d.R - t.Band, d.R + t.Band,
                                             d.R - t.InnerFrom, d.R - t.InnerTo, t.Step);
    int used = 0;
    for (int k = 0; k < t.Rays; ++k) {
      used += fast[k].Used;
      ASSERT_EQ(fast[k].Used, plain[k].Used) << "disc " << t.Disc << " ray " << k;
      EXPECT_EQ(fast[k].Edge, plain[k].Edge) << "disc " << t.Disc << " ray " << k;
      EXPECT_EQ(fast[k].Inner, plain[k].Inner) << "disc " << t.Disc << " ray " << k;
    }
    // Some rays are left out, most are not.
    EXPECT_GT(used, t.Rays / 2) << "disc " << t.Disc;
    EXPECT_LT(used, t.Rays) << "disc " << t.Disc;
    if (t.Step == 0.25) continue;
    // The coarse step places the edges where the fine one does, to a small
    // part of the second pass's band.
    const std::vector<Ray> fine = CastRays(c, search, t.Disc, d.X, d.Y, t.Rays, d.R - t.Band, d.R + t.Band,
                                           d.R - t.InnerFrom, d.R - t.InnerTo);
    for (int k = 0; k < t.Rays; ++k) {
      if (!fast[k].Used || !fine[k].Used) continue;
      EXPECT_NEAR(fast[k].Edge, fine[k].Edge, 0.05) << "disc " << t.Disc << " ray " << k;
    }
  }
}

TEST(FitFastPath, NarrowBandFindsTheWideBandsEdges) {
  // The second pass reads a band only as wide as the edges spread: a ray
  // whose edge lies within the narrow band finds it where the wide band
  // does, on a sharp clean limb and a soft noisy one.
  for (const double psf : {0.8, 3.0}) {
    scene::Scene s;
    s.Width = 300;
    s.Height = 280;
    s.Suns = {{150.3, 139.6, 110.0}};
    s.PsfSigma = psf;
    s.FullWell = psf > 1 ? 3000 : 0;
    s.Seed = 5;
    const imageio::Channel c = scene::Linear16(s);
    DiscSearch search;
    search.Grid = 2;
    measure::CircleF disc;
    disc.X = 150.1;
    disc.Y = 139.9;
    disc.R = 109.8;
    search.Discs.push_back(disc);
    const int n = 700;
    const std::vector<Ray> wide =
        CastRays(c, search, 0, disc.X, disc.Y, n, disc.R - 6, disc.R + 6, disc.R - 16, disc.R - 11);
    const std::vector<Ray> narrow =
        CastRays(c, search, 0, disc.X, disc.Y, n, disc.R - 2, disc.R + 2, disc.R - 16, disc.R - 11);
    int inside = 0;
    for (int k = 0; k < n; ++k) {
      ASSERT_TRUE(wide[k].Used) << "psf " << psf << " ray " << k;
      if (std::abs(wide[k].Edge - disc.R) > 1.5) continue;
      ++inside;
      ASSERT_TRUE(narrow[k].Used) << "psf " << psf << " ray " << k;
      EXPECT_NEAR(narrow[k].Edge, wide[k].Edge, 1e-9) << "psf " << psf << " ray " << k;
      EXPECT_EQ(narrow[k].Inner, wide[k].Inner) << "psf " << psf << " ray " << k;
    }
    EXPECT_GT(inside, n / 2) << "psf " << psf;
  }
}

}  // namespace
