// The planet on a fitted Sun: the darkest round region of the expected size,
// fitted by its edge when it is large enough, else by the centroid of its
// intensity deficit. Both see the photosphere's brightness slope under the
// planet through the blur, which moves the centre by sigma^2 grad ln B; that
// shift is taken off.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "measure/fit_detail.h"

namespace measure::fitdetail {
namespace {

constexpr double Pi = std::numbers::pi;

bool Inside(const imageio::Channel& c, double x, double y) {
  return x >= 0 && y >= 0 && x <= c.Width - 1 && y <= c.Height - 1;
}

// Distance for the loops over pixels: hypot's care for overflow is far
// more than offsets within a picture need, and costs a call.
inline double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// Least squares for the 6 coefficients of a quadratic in (u, v).
bool FitQuadratic(const std::vector<double>& u, const std::vector<double>& v, const std::vector<double>& t,
                  const std::vector<bool>& use, double coef[6]) {
  double m[6][7] = {};
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (!use[k]) continue;
    const double f[6] = {1, u[k], v[k], u[k] * u[k], u[k] * v[k], v[k] * v[k]};
    for (int p = 0; p < 6; ++p) {
      for (int q = 0; q < 6; ++q) m[p][q] += f[p] * f[q];
      m[p][6] += f[p] * t[k];
    }
  }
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
  std::vector<bool> use(t.size(), true);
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

double SunModel::Light(double x, double y) const {
  const double R = Limb.Edge;
  const double u = (x - X) / R, v = (y - Y) / R;
  const double face = Face[0] + Face[1] * u + Face[2] * v + Face[3] * u * u + Face[4] * u * v + Face[5] * v * v;
  return Limb.Value(Length(x - X, y - Y)) * face;
}

double SunModel::Background(double x, double y) const { return std::min(Light(x, y), ClipLevel / 0.98); }

namespace {

// Fractional deficit 1 - I / (scale B) at a pixel.
double Deficit(const imageio::Channel& c, const SunModel& s, int x, int y, double scale) {
  const double b = s.Background(x, y) * scale;
  return b > 0 ? 1 - c.At(x, y) / b : 0.0;
}

// Dark regions on the face, on a grid fine enough for the smallest planet.
void FindDark(const imageio::Channel& c, SunModel& s) {
  s.DarkSearched = true;
  const double R = s.Limb.Edge;
  const double sigma = s.EffectiveSigma();
  const int g = std::max(1, static_cast<int>(0.004 * R / 1.5));
  // Clear of the limb, where the model is least sure.
  const double reach = R - 3 * sigma - 3;
  if (reach <= 0) return;
  const double threshold = std::max(0.05, 5 * s.Noise);
  const int x0 = std::max(0, static_cast<int>(std::ceil((s.X - reach) / g))) ,
            x1 = std::min((c.Width - 1) / g, static_cast<int>(std::floor((s.X + reach) / g)));
  const int y0 = std::max(0, static_cast<int>(std::ceil((s.Y - reach) / g))),
            y1 = std::min((c.Height - 1) / g, static_cast<int>(std::floor((s.Y + reach) / g)));
  if (x1 < x0 || y1 < y0) return;
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  // The radial profile by table near the limb; deeper, where the profile is
  // the law itself, the law in closed form (this looks at up to a million
  // samples, and so its loop vectorises).
  constexpr double TableStep = 0.25;
  std::vector<double> radial(static_cast<std::size_t>(reach / TableStep) + 2);
  for (std::size_t k = 0; k < radial.size(); ++k) radial[k] = s.Limb.Value(k * TableStep);
  // The table's largest value from each radius outward, for the bound on
  // a segment of a row (an interpolation never exceeds its two entries).
  std::vector<double> radialFrom(radial.size());
  for (std::size_t k = radial.size(); k-- > 0;)
    radialFrom[k] = k + 1 < radial.size() ? std::max(radial[k], radialFrom[k + 1]) : radial[k];
  constexpr int Segment = 16;
  const double lawReach = s.Limb.Table.empty() ? 0.0 : std::min(reach, s.Limb.Edge + s.Limb.Start - 1);
  const double lawReach2 = lawReach > 0 ? lawReach * lawReach : -1.0;
  // LimbDarkening(mu) = l0 + l1 mu + l2 mu^2, and mu^2 = 1 - r^2 / Edge^2.
  const double lawAt0 = LimbDarkening(0, s.Limb.U), lawAt1 = LimbDarkening(1, s.Limb.U),
               lawAtMinus1 = LimbDarkening(-1, s.Limb.U);
  const double l1 = 0.5 * (lawAt1 - lawAtMinus1), l2 = 0.5 * (lawAt1 + lawAtMinus1) - lawAt0;
  const double sky = s.Limb.Sky, amplitude = s.Limb.Amplitude;
  const double law0 = sky + amplitude * lawAt0, law1 = amplitude * l1, law2 = amplitude * l2;
  // The law falls outward (rises with mu over 0..1) for any usual limb
  // darkening; the bounds below are then cheapest.
  const bool lawFalls = law1 >= 0 && law1 + 2 * law2 >= 0;
  const double invEdge2 = 1 / (s.Limb.Edge * s.Limb.Edge), invR = 1 / R;
  const double cap = s.ClipLevel / 0.98;
  const double reach2 = reach * reach;
  // A sample is dark when I < (1 - threshold) B: the deficit itself, a
  // division, is only taken for those.
  const double keep = 1 - threshold;
  // The dark samples alone, by index j w + i in the order met (ascending):
  // few against the face's hundreds of thousands.
  std::vector<int> darkAt;
  std::vector<float> darkValue;
  std::vector<double> dxs(static_cast<std::size_t>(w)), bound(static_cast<std::size_t>(w));
  for (int i = 0; i < w; ++i) dxs[i] = (x0 + i) * g - s.X;
  for (int j = 0; j < h; ++j) {
    const int y = (y0 + j) * g;
    const double dy = y - s.Y, v = dy * invR;
    const double dy2 = dy * dy;
    if (dy2 > reach2) continue;
    // The row's samples inside the reach, one either side to spare.
    const double half = std::sqrt(reach2 - dy2);
    const int ia = std::max(0, static_cast<int>(std::floor((s.X - half) / g)) - x0 - 1);
    const int ib = std::min(w - 1, static_cast<int>(std::ceil((s.X + half) / g)) - x0 + 1);
    if (ib < ia) continue;
    // Those where the law holds: a middle part of the row.
    int la = ib + 1, lb = ib;
    if (dy2 < lawReach2) {
      const double lawHalf = std::sqrt(lawReach2 - dy2);
      la = std::max(ia, static_cast<int>(std::ceil((s.X - lawHalf) / g)) - x0);
      lb = std::min(ib, static_cast<int>(std::floor((s.X + lawHalf) / g)) - x0);
      if (lb < la) {
        la = ib + 1;
        lb = ib;
      }
    }
    // The face's quadratic along the row: a + b u + c u^2.
    const double fa = s.Face[0] + s.Face[2] * v + s.Face[5] * v * v, fb = s.Face[1] + s.Face[4] * v,
                 fc = s.Face[3];
    auto faceAt = [&](double u) { return fa + (fb + fc * u) * u; };
    auto byTable = [&](int from, int to) {
      for (int i = from; i <= to; ++i) {
        const double dx = dxs[i];
        const double t = std::sqrt(std::min(dx * dx + dy2, reach2)) * (1 / TableStep);
        const std::size_t k = static_cast<std::size_t>(t);
        const double f = t - k;
        bound[i] = keep * std::min((radial[k] + f * (radial[k + 1] - radial[k])) * faceAt(dx * invR), cap);
      }
    };
    auto byLaw = [&](int from, int to) {
      for (int i = from; i <= to; ++i) {
        const double dx = dxs[i];
        const double mu2 = std::max(0.0, 1 - (dx * dx + dy2) * invEdge2);
        const double light = law0 + law1 * std::sqrt(mu2) + law2 * mu2;
        bound[i] = keep * std::min(light * faceAt(dx * invR), cap);
      }
    };
    auto lawAt = [&](double mu) { return law0 + law1 * mu + law2 * mu * mu; };
    const std::uint16_t* row = c.Row(y);
    // The face's extremes over the row: a quadratic's lie at the ends or
    // at its turning point.
    const double ua = dxs[ia] * invR, ub = dxs[ib] * invR;
    double faceLow = std::min(faceAt(ua), faceAt(ub)), faceHigh = std::max(faceAt(ua), faceAt(ub));
    if (fc != 0) {
      const double turn = -fb / (2 * fc);
      if (turn > ua && turn < ub) {
        faceLow = std::min(faceLow, faceAt(turn));
        faceHigh = std::max(faceHigh, faceAt(turn));
      }
    }
    // Most of the face is bright: a segment whose samples all lie at or
    // above the largest bound it could have is passed over whole. That
    // bound is the light's largest value over the segment's radii times
    // the face's largest value over the row. Where the law falls outward,
    // the table's largest value from the segment's nearest radius outward
    // bounds the light in both of its forms; elsewhere the law's quadratic
    // in mu is bounded over the segment's span of mu. The samples of the
    // other segments are judged as one at a time would judge them.
    const bool boundable = faceLow >= 0;
    for (int sa = ia; sa <= ib; sa += Segment) {
      const int sb = std::min(ib, sa + Segment - 1);
      if (boundable) {
        const double dxa = dxs[sa], dxb = dxs[sb];
        const double nearX = dxa <= 0 && dxb >= 0 ? 0.0 : std::min(std::abs(dxa), std::abs(dxb));
        const double near2 = nearX * nearX + dy2;
        double light = radialFrom[static_cast<std::size_t>(std::sqrt(std::min(near2, reach2)) * (1 / TableStep))];
        if (lawReach2 > 0 && !lawFalls) {
          const double farX = std::max(std::abs(dxa), std::abs(dxb)), far2 = farX * farX + dy2;
          const double muHigh = std::sqrt(std::max(0.0, 1 - near2 * invEdge2)),
                       muLow = std::sqrt(std::max(0.0, 1 - far2 * invEdge2));
          light = std::max({light, lawAt(muLow), lawAt(muHigh)});
          if (law2 < 0) {
            const double top = -law1 / (2 * law2);
            if (top > muLow && top < muHigh) light = std::max(light, lawAt(top));
          }
        }
        // Rounding in the bounds is covered by the margin.
        const double most = keep * std::min(light * faceHigh, cap) * (1 + 1e-9);
        // The lowest of every pixel the segment spans, not only of its
        // samples: a bound below theirs, read in one run that vectorises.
        const std::uint16_t* span = row + (x0 + sa) * g;
        const int spanLength = (sb - sa) * g + 1;
        std::uint16_t lowest = 65535;
        for (int k = 0; k < spanLength; ++k) lowest = std::min(lowest, span[k]);
        if (light >= 0 && lowest >= most) continue;
      }
      byTable(sa, std::min(sb, la - 1));
      byLaw(std::max(sa, la), std::min(sb, lb));
      byTable(std::max(sa, lb + 1), sb);
      for (int i = sa; i <= sb; ++i) {
        const double sample = row[(x0 + i) * g];
        if (!(sample < bound[i]) || dxs[i] * dxs[i] + dy2 > reach2) continue;
        const double def = 1 - keep * sample / bound[i];
        if (def > threshold) {
          darkAt.push_back(j * w + i);
          darkValue.push_back(static_cast<float>(def));
        }
      }
    }
  }
  // Connected regions (8 neighbours) by a stack fill.
  std::vector<char> taken(darkAt.size(), 0);
  auto find = [&](int k) -> std::ptrdiff_t {
    const auto it = std::lower_bound(darkAt.begin(), darkAt.end(), k);
    return it != darkAt.end() && *it == k ? it - darkAt.begin() : -1;
  };
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < darkAt.size(); ++start) {
    if (taken[start]) continue;
    DarkRegion r;
    double sx = 0, sy = 0, sum = 0;
    stack.push_back(start);
    taken[start] = 1;
    while (!stack.empty()) {
      const std::size_t m = stack.back();
      stack.pop_back();
      const double v = darkValue[m];
      const int k = darkAt[m];
      const int i = k % w, j = k / w;
      sum += v;
      sx += v * (x0 + i) * g;
      sy += v * (y0 + j) * g;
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
    if (sum <= 0 || (sum == r.Peak && r.Peak < 2 * threshold)) continue;
    r.X = sx / sum;
    r.Y = sy / sum;
    r.Volume = sum * g * g;
    s.Dark.push_back(r);
  }
}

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
    double mxx = 0, myy = 0, mxy = 0, peak = 0, npeak = 0, squares = 0;
    for (std::size_t k = 0; k < pd.size(); ++k) {
      const double dx = px[k] - x, dy = py[k] - y;
      mxx += pd[k] * dx * dx;
      myy += pd[k] * dy * dy;
      mxy += pd[k] * dx * dy;
      squares += dx * dx;
      if (dx * dx + dy * dy <= std::max(0.5, 0.4 * r) * std::max(0.5, 0.4 * r) + 0.5) {
        peak += pd[k];
        npeak += 1;
      }
    }
    mxx /= sum;
    myy /= sum;
    mxy /= sum;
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

// ln B's gradient at (x, y), per px.
void LogSlope(const SunModel& s, double x, double y, double& gx, double& gy) {
  // The light before any overexposure clipped it: the blur acted on that.
  const double b = s.Light(x, y);
  if (!(b > 0)) {
    gx = gy = 0;
    return;
  }
  gx = (s.Light(x + 1, y) - s.Light(x - 1, y)) / (2 * b);
  gy = (s.Light(x, y + 1) - s.Light(x, y - 1)) / (2 * b);
}

// Planet radius against the Sun's that each kind allows, with room for the
// reading of a blurred, noisy disc.
bool SizeFits(PlanetKind kind, double ratio) {
  const bool venus = ratio > 0.025 * 0.75 && ratio < 0.04 * 1.3;
  const bool mercury = ratio > 0.004 * 0.6 && ratio < 0.008 * 1.35;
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

// A small planet fitted to its pixels: I / B = k (1 - disc seen through the
// blur) over a window about it, free in centre, radius and k.
struct DiscFit {
  bool Ok = false;
  double X = 0, Y = 0, R = 0, XSigma = 0, YSigma = 0, RSigma = 0;
};

DiscFit FitBlurredDisc(const imageio::Channel& c, const SunModel& s, const Look& look) {
  DiscFit out;
  const double sigma = s.EffectiveSigma();
  // On an overexposed Sun the light about the planet is known from the
  // model alone (its scale stays 1), and saturated pixels only say that the
  // light there was at least the top level.
  const bool clipped = s.Clipped;
  const int free = clipped ? 3 : 4;
  double p[4] = {look.X, look.Y, std::max(look.R, 0.5), clipped ? 1.0 : look.Scale};
  const double w = p[2] + 3 * sigma + 2;
  const double limb = s.Limb.Edge - sigma;
  std::vector<double> px, py, q;
  std::vector<bool> atTop;
  const int x0 = std::max(0, static_cast<int>(std::floor(p[0] - w))), x1 = std::min(c.Width - 1, static_cast<int>(std::ceil(p[0] + w)));
  const int y0 = std::max(0, static_cast<int>(std::floor(p[1] - w))), y1 = std::min(c.Height - 1, static_cast<int>(std::ceil(p[1] + w)));
  for (int j = y0; j <= y1; ++j)
    for (int i = x0; i <= x1; ++i) {
      if (Length(i - p[0], j - p[1]) > w || Length(i - s.X, j - s.Y) > limb) continue;
      const bool top = c.At(i, j) >= s.ClipLevel;
      if (top && !clipped) continue;
      const double b = clipped ? s.Light(i, j) : s.Background(i, j);
      if (!(b > 0)) continue;
      px.push_back(i);
      py.push_back(j);
      q.push_back(c.At(i, j) / b);
      atTop.push_back(top);
    }
  const std::size_t n = q.size();
  if (n < 20) return out;
  constexpr double Step = 0.1;
  const int count = static_cast<int>((w + 4) / Step) + 2;
  std::vector<double> table(count), tableR(count);
  auto tabulate = [&](double r) {
    for (int i = 0; i < count; ++i) {
      table[i] = BlurredDisc(i * Step, r, sigma);
      tableR[i] = BlurredDiscSlope(i * Step, r, sigma);
    }
  };
  auto lookup = [&](const std::vector<double>& t, double rho, double* slope) {
    const double u = std::min(rho / Step, count - 1.001);
    const int i = static_cast<int>(u);
    const double f = u - i;
    if (slope) *slope = (t[i + 1] - t[i]) / Step;
    return t[i] + f * (t[i + 1] - t[i]);
  };
  double sse = 0, jtj[4][4] = {};
  for (int it = 0; it < 12; ++it) {
    tabulate(p[2]);
    double m[4][5] = {};
    sse = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double dx = px[k] - p[0], dy = py[k] - p[1];
      const double rho = std::max(1e-9, std::sqrt(dx * dx + dy * dy));
      double slope;
      const double disc = lookup(table, rho, &slope);
      const double dR = lookup(tableR, rho, nullptr);
      const double model = p[3] * (1 - disc);
      // A saturated pixel agrees with any model at or above its level.
      if (atTop[k] && model >= q[k]) continue;
      const double res = q[k] - model;
      const double j[4] = {p[3] * slope * dx / rho, p[3] * slope * dy / rho, -p[3] * dR, 1 - disc};
      for (int a = 0; a < 4; ++a) {
        m[a][4] += j[a] * res;
        for (int b = 0; b < 4; ++b) m[a][b] += j[a] * j[b];
      }
      sse += res * res;
    }
    // Without a free scale its column drops out.
    if (free == 3)
      for (int a = 0; a < 3; ++a) {
        m[a][3] = m[a][4];
        m[3][a] = 0;
      }
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) jtj[a][b] = a < free && b < free ? m[a][b] : (a == b ? 1 : 0);
    // Gauss-Newton step.
    double step[4] = {0, 0, 0, 0};
    if (!SolveAugmented(m, free, step, BlurredDiscMinPivot)) return out;
    // Small steps: the window was chosen about the start.
    const double len = std::hypot(step[0], step[1]);
    const double scale = len > 0.5 ? 0.5 / len : 1.0;
    p[0] += step[0] * scale;
    p[1] += step[1] * scale;
    p[2] = std::clamp(p[2] + step[2] * scale, 0.3, w);
    p[3] += step[3] * scale;
    if (len < 1e-5 && std::abs(step[2]) < 1e-5) break;
  }
  // Covariance scaled by the residuals.
  double inv[4][4];
  for (int k = 0; k < 4; ++k) {
    double m[4][5];
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) m[a][b] = jtj[a][b];
      m[a][4] = a == k ? 1 : 0;
    }
    double column[4];
    if (!SolveAugmented(m, 4, column, BlurredDiscMinPivot)) return out;
    for (int a = 0; a < 4; ++a) inv[a][k] = column[a];
  }
  const double s2 = sse / std::max<double>(1, static_cast<double>(n) - free);
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || std::hypot(p[0] - look.X, p[1] - look.Y) > std::max(2.0, look.R))
    return out;
  out.Ok = true;
  out.X = p[0];
  out.Y = p[1];
  out.R = p[2];
  out.XSigma = std::sqrt(std::max(0.0, s2 * inv[0][0]));
  out.YSigma = std::sqrt(std::max(0.0, s2 * inv[1][1]));
  out.RSigma = std::sqrt(std::max(0.0, s2 * inv[2][2]));
  return out;
}

}  // namespace

FitResult FitPlanetOn(const imageio::Channel& c, SunModel& s, double x, double y, PlanetKind kind) {
  if (!s.FaceFitted) FitFace(c, s);
  if (!s.DarkSearched) FindDark(c, s);
  const double R = s.Limb.Edge;
  const double sigma = s.EffectiveSigma();
  std::vector<Look> planets;
  for (const DarkRegion& d : s.Dark) {
    const double guess = std::sqrt(d.Volume / Pi);
    // Far too small or large for either planet: not worth a look.
    if (guess < 0.002 * R || guess > 0.08 * R) continue;
    Look l = LookAt(c, s, d.X, d.Y, guess);
    if (!l.Ok) continue;
    if (s.Clipped) {
      // Overexposed: only the planet's core shows, so its size and place
      // come from the model fit, and its darkness from the core.
      const DiscFit m = FitBlurredDisc(c, s, l);
      if (!m.Ok || !SizeFits(kind, m.R / R)) continue;
      const double expected = 1 - std::exp(-m.R * m.R / (2 * sigma * sigma));
      if (CoreDeficit(c, s, m.X, m.Y, m.R) < 0.8 * expected - 0.03) continue;
      l.X = m.X;
      l.Y = m.Y;
      l.R = m.R;
      planets.push_back(l);
      continue;
    }
    if (!SizeFits(kind, l.R / R)) continue;
    // A planet is black: its centre is as dark as a black disc of its size
    // seen through the blur. Sunspots are grey and spread out.
    const double expected = 1 - std::exp(-l.R * l.R / (2 * sigma * sigma));
    const double spread = l.R * l.R / 4 + sigma * sigma;
    if (l.Peak < 0.8 * expected - 0.03) continue;
    if (l.Spread > 1.5 * spread + 0.5 || l.Spread < 0.6 * spread - 0.5) continue;
    if (l.Roundness < 0.6) continue;
    planets.push_back(l);
  }
  if (planets.empty()) return Refused(FitRefusal::NoPlanet);
  const Look* best = &planets[0];
  for (const Look& l : planets)
    if (std::hypot(l.X - x, l.Y - y) < std::hypot(best->X - x, best->Y - y)) best = &l;
  // The first estimate: edge points from about 8 px up, where they beat
  // the centroid; the centroid below.
  FitResult first = best->R >= 8 ? RayFit(c, s, *best) : CentroidFit(s, *best);
  if (!first.Found) return first;
  // Then every pixel about the planet against a black disc seen through the
  // Sun's blur over the fitted background: far less scattered than either
  // (a tenth of a pixel less on JPEGs), with the first estimate as its start
  // and its fallback.
  Look start = *best;
  const double s2 = sigma * sigma;
  double gx, gy;
  LogSlope(s, first.Circle.X, first.Circle.Y, gx, gy);
  // The fit sees the apparent centre, before the slope correction.
  start.X = first.Circle.X - s2 * gx;
  start.Y = first.Circle.Y - s2 * gy;
  start.R = first.Circle.R;
  const DiscFit d = FitBlurredDisc(c, s, start);
  if (!d.Ok) return first;
  LogSlope(s, d.X, d.Y, gx, gy);
  FitResult r = first;
  r.Circle.X = d.X + s2 * gx;
  r.Circle.Y = d.Y + s2 * gy;
  r.Circle.R = d.R;
  r.Circle.XSigma = d.XSigma;
  r.Circle.YSigma = d.YSigma;
  r.Circle.RSigma = d.RSigma;
  return r;
}

}  // namespace measure::fitdetail
