// The pieces the Sun's fit and the planet's share: the edge of a profile
// (its smoothed derivative's steepest point) and the fit's refusals with
// their texts.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "measure/fit_detail.h"

namespace measure {
namespace fitdetail {

double MedianInPlace(std::vector<double>& v) {
  if (v.empty()) return 0;
  const std::size_t m = v.size() / 2;
  double* a = v.data();
  std::size_t lo = 0, hi = v.size();
  // Quickselect whose partition has no branch on the values: the library's
  // mispredicts about every other comparison on data in no order, which
  // made the medians of the circle's and the face's residuals a good part
  // of their fits.
  constexpr std::size_t Few = 32;
  while (hi - lo > Few) {
    const std::size_t n = hi - lo;
    // The median of the first, middle and last as the pivot, set at the end.
    const std::size_t i0 = lo, i1 = lo + n / 2, i2 = hi - 1;
    const double x0 = a[i0], x1 = a[i1], x2 = a[i2];
    const std::size_t p =
        x0 < x1 ? (x1 < x2 ? i1 : x0 < x2 ? i2 : i0) : (x0 < x2 ? i0 : x1 < x2 ? i2 : i1);
    std::swap(a[p], a[hi - 1]);
    const double pivot = a[hi - 1];
    // [lo, below) below the pivot, [below, i) not.
    std::size_t below = lo;
    for (std::size_t i = lo; i + 1 < hi; ++i) {
      const double x = a[i];
      a[i] = a[below];
      a[below] = x;
      below += x < pivot;
    }
    std::swap(a[below], a[hi - 1]);
    if (below == m) return a[m];
    const std::size_t left = below - lo, right = hi - below - 1;
    if (m < below)
      hi = below;
    else
      lo = below + 1;
    // Little taken off (many equal values): the library finishes.
    if (std::min(left, right) < n / 16) break;
  }
  std::nth_element(a + lo, a + m, a + hi);
  return a[m];
}

// The derivative's kernel reaches this many sigmas either side: what lies
// beyond weighs about 1 %.
constexpr double KernelSigmas = 3;

EdgeKernel::EdgeKernel(double smooth) {
  const int half = std::max(1, static_cast<int>(std::ceil(KernelSigmas * smooth)));
  H = std::min(half, 31);
  double norm = 0;
  for (int t = -H; t <= H; ++t) {
    W[t + H] = t * std::exp(-0.5 * t * t / (smooth * smooth));
    norm += W[t + H] * t;
  }
  for (int t = -H; t <= H; ++t) W[t + H] /= norm;
}

namespace {

inline __attribute__((always_inline)) double SteepestPointBody(const std::vector<double>& s, int from, int to,
                                                               const EdgeKernel& kernel, int sign, double* slope) {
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

double SteepestPointPlain(const std::vector<double>& s, int from, int to, const EdgeKernel& kernel, int sign,
                          double* slope) {
  return SteepestPointBody(s, from, to, kernel, sign, slope);
}
// Compiled for AVX2 too: the derivative's window, four samples a tap an
// instruction, for every ray of every limb. The same sums; no fused
// multiply-add is enabled.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) double SteepestPointAvx2(const std::vector<double>& s, int from, int to,
                                                         const EdgeKernel& kernel, int sign, double* slope) {
  return SteepestPointBody(s, from, to, kernel, sign, slope);
}
#else
constexpr auto SteepestPointAvx2 = SteepestPointPlain;
#endif

}  // namespace

double SteepestPoint(const std::vector<double>& s, int from, int to, const EdgeKernel& kernel, int sign,
                     double* slope) {
  return (HasAvx2() ? SteepestPointAvx2 : SteepestPointPlain)(s, from, to, kernel, sign, slope);
}

FitResult Refused(FitRefusal why) {
  FitResult r;
  r.Refusal = why;
  r.Reason = FitRefusalText(why);
  return r;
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
      {"no planet near the circle", "kein Planet in der N\xE4he des Kreises"},
  };
  static_assert(std::size(Table) == static_cast<std::size_t>(FitRefusal::NoPlanetNearCircle) + 1);
  const Texts& t = Table[static_cast<std::size_t>(refusal)];
  return language == TextLanguage::German ? t.German : t.English;
}

}  // namespace measure
