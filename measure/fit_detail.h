#pragma once
// Pieces of the automatic fit, apart so that each can be read and tested on
// its own: circle fits, sampling of the channel, the limb profile.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "imageio/photograph.h"
#include "measure/fit.h"
#include "measure/linear_solve.h"

namespace measure::fitdetail {

// Whether the processor runs AVX2 (asked once): the hottest loops have a
// copy compiled for it beside the plain one, summing in the same order.
inline bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

// The median of v (the upper middle value of an even count), 0 when v is
// empty; v is left reordered. For values the caller has no further use for.
// The value std::nth_element selects, found a few times faster.
double MedianInPlace(std::vector<double>& v);

// The same of a copy.
inline double Median(std::vector<double> v) { return MedianInPlace(v); }

// The least and the greatest of v (not empty). Kept in locals over four
// lanes: through references, or std::min's, the compiler kept them in
// memory, a store and a load on every value.
inline void Extent(const std::vector<double>& v, double& least, double& greatest) {
  double lo[4] = {v[0], v[0], v[0], v[0]}, hi[4] = {v[0], v[0], v[0], v[0]};
  const std::size_t n = v.size(), whole = n / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4)
    for (int k = 0; k < 4; ++k) {
      const double x = v[i + k];
      lo[k] = x < lo[k] ? x : lo[k];
      hi[k] = x > hi[k] ? x : hi[k];
    }
  for (std::size_t i = whole; i < n; ++i) {
    lo[0] = v[i] < lo[0] ? v[i] : lo[0];
    hi[0] = v[i] > hi[0] ? v[i] : hi[0];
  }
  least = std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
  greatest = std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]));
}

struct Point {
  double X = 0, Y = 0;
};

// Algebraic circle through the points (Taubin): unbiased enough on long
// arcs to start a geometric fit. False when the points lie on a line or are
// fewer than 3.
bool TaubinCircle(const std::vector<Point>& points, double& x, double& y, double& r);

struct CircleFit {
  bool Ok = false;
  double X = 0, Y = 0, R = 0;
  // 1-sigma from the covariance scaled by the residuals, and from a
  // bootstrap over angular sectors (0 when it was not run).
  double XSigma = 0, YSigma = 0, RSigma = 0;
  double XBoot = 0, YBoot = 0, RBoot = 0;
  double Rms = 0;              // of the points kept, px
  // Per coordinate, px: the typical size of the residuals' low harmonics
  // (2 to 8 waves round the limb), which a first harmonic shares and the
  // centre then takes up unseen.
  double Structure = 0;
  int Used = 0;                // points with a weight above 0
  std::vector<double> Weight;  // final robust weight of each point, 0..1
};

// Geometric least-squares circle (Levenberg-Marquardt on x, y, r) from the
// start (x, y, r), with Tukey biweights recomputed over `passes` passes so
// that points far from the circle (a planet, a spot) lose their weight.
// `sectors` > 0 adds a bootstrap over that many angular sectors about the
// centre, `seed` fixing its draws.
CircleFit RobustCircle(const std::vector<Point>& points, double x, double y, double r, int passes, int sectors = 0,
                       unsigned seed = 1);

// Bilinear interpolation in the square whose top-left pixel is (i, j), at
// (fx, fy) from that pixel.
inline double BilinearAt(const imageio::Channel& c, int i, int j, double fx, double fy) {
  const std::uint16_t* r0 = c.Row(j) + i;
  const std::uint16_t* r1 = r0 + c.Width;
  const double top = r0[0] + fx * (r0[1] - r0[0]);
  const double bottom = r1[0] + fx * (r1[1] - r1[0]);
  return top + fy * (bottom - top);
}

// Bilinear sample at (x, y); the caller keeps 0 <= x <= Width-1 and
// 0 <= y <= Height-1.
inline double Bilinear(const imageio::Channel& c, double x, double y) {
  int i = static_cast<int>(x), j = static_cast<int>(y);
  if (i >= c.Width - 1) i = c.Width - 2;
  if (j >= c.Height - 1) j = c.Height - 2;
  if (i < 0) i = 0;
  if (j < 0) j = 0;
  return BilinearAt(c, i, j, x - i, y - j);
}

// The same where 0 <= x < Width-1 and 0 <= y < Height-1, which the caller
// has made sure of: no clamping.
inline double BilinearInside(const imageio::Channel& c, double x, double y) {
  const int i = static_cast<int>(x), j = static_cast<int>(y);
  return BilinearAt(c, i, j, x - i, y - j);
}

// The Sun's final rays across the limb: px between samples, finer than the
// blur's and JPEG's detail, so that the steepest point is found by its own
// parabola, not the sampling; and the Gaussian sigma (samples) of the
// derivative along a ray, which smooths a JPEG's blocks and the noise
// without widening the limb's fall much. The limb's doubt imitates them.
constexpr double RayStep = 0.25;
constexpr int RaySmooth = 3;

// Weights of a derivative of a Gaussian of `smooth` samples (at most 31
// either side), scaled so that a ramp of slope 1 per sample gives 1. Made
// once for the many rays that share them.
struct EdgeKernel {
  explicit EdgeKernel(double smooth);
  int H = 0;
  double W[64];
};

// Position, in samples, of the steepest fall (sign -1) or rise (+1) of
// `samples` between indices `from` and `to`, the derivative taken through
// `kernel` and its extreme refined by a parabola; NaN when the extreme lies
// at the border of the range. `slope` gets the derivative there, per sample.
double SteepestPoint(const std::vector<double>& samples, int from, int to, const EdgeKernel& kernel, int sign,
                     double* slope = nullptr);

// The limb-darkening law I(mu) / I(1): the quadratic 1 - u (1 - mu) -
// v (1 - mu^2), or the power law mu^a, which follows the Sun in blue to
// near-infrared light where the quadratic cannot.
struct LimbLaw {
  enum class Family { Quadratic, Power };
  Family Kind = Family::Quadratic;
  double U = 0.914, V = -0.215;  // quadratic; v at 550 nm unless measured
  double A = 0.6;                // power
  // Measured on the face deep inside the limb rather than assumed; the
  // profile then keeps its shape fixed.
  bool Measured = false;
  // A quadratic measured where the power law (its exponent A) fitted the
  // face nearly as well: the limb's own fit tells them apart.
  bool PowerRival = false;
  double operator()(double mu) const {
    if (Kind == Family::Power) return mu > 0 ? std::pow(mu, A) : 0.0;
    return 1 - U * (1 - mu) - V * (1 - mu * mu);
  }
  // d I / d mu
  double Slope(double mu) const {
    if (Kind == Family::Power) return mu > 0 ? A * std::pow(mu, A - 1) : 0.0;
    return U + 2 * V * mu;
  }
};

// The edge of a disc across its limb as a function of distance from the
// centre: a limb-darkened step seen through the pixel's area and a Gaussian
// PSF, plus sky. The law is either measured on the face (LimbLaw::Measured)
// or the quadratic with v at its 550 nm value and u fitted here (the colour
// of the light moves it).
struct LimbProfile {
  bool Ok = false;
  double Edge = 0;       // distance of the geometric edge, px (1-D sense)
  double Sigma = 0;      // Gaussian PSF, px
  double Amplitude = 0;  // level of the undarkened centre above the sky
  double Sky = 0;
  LimbLaw Law;           // u 0.914 at 550 nm, 0.836 at 617 nm
  double Rms = 0;        // of the binned profile about the model
  // A PSF with wings: the share of the light a wider Gaussian of WingSigma
  // carries (Sigma then the core's); 0 for one Gaussian.
  double Wing = 0, WingSigma = 0;
  // How far the wing moved the edge from where one Gaussian put it, px.
  double WingShift = 0;
  // The PSF's variance along one axis, px^2.
  double PsfVariance() const { return (1 - Wing) * Sigma * Sigma + Wing * WingSigma * WingSigma; }
  // The model (without Amplitude and Sky) tabulated against r - Edge.
  double Start = 0, Step = 0;
  std::vector<double> Table;
  double Shape(double depth) const;  // 0 outside, LD(mu) deep inside
  double Value(double r) const { return Sky + Amplitude * Shape(r - Edge); }
  // d Value / dr
  double Slope(double r) const;
};

// Fits Edge, Sigma, Amplitude and Sky to samples (distance from the disc's
// centre, value). `radius` is the disc's radius to a pixel; the samples
// should cover about radius +- (4 Sigma + 3). A measured `law` fixes the
// shape; otherwise the quadratic's u is fitted too. `near`, a profile
// already fitted to the same samples, narrows the search for the blur.
// With `wings` the PSF may be a core with a wider Gaussian about it, where
// the limb shows one.
LimbProfile FitLimbProfile(const std::vector<double>& distance, const std::vector<double>& value, double radius,
                           const LimbLaw& law = {}, const LimbProfile* near = nullptr, bool wings = false);

// The samples as the profile's fit takes them: binned by depth about
// `radius`. A band fitted under more than one law is binned once.
struct ProfileBins {
  struct Bin {
    double X;  // depth against the radius
    double Y;  // mean value
    double N;  // pixels
    double V;  // the values' variance about their mean
  };
  std::vector<Bin> Bins;
  double Radius = 0;
  double Lo = 0, Hi = 0;  // the samples' reach about the radius
  std::size_t Samples = 0;
};
ProfileBins BinProfile(const std::vector<double>& distance, const std::vector<double>& value, double radius);
// FitLimbProfile on samples binned already.
LimbProfile FitLimbProfile(const ProfileBins& bins, const LimbLaw& law = {}, const LimbProfile* near = nullptr,
                           bool wings = false);

// The law measured on the face of the disc (cx, cy, radius) from `from` px
// inside its edge to a good part of the radius deep, leaving out the
// masked rays (as SampleBand) and samples at or above `clipLevel`; `sky`
// the level beside the disc. Not Measured where the face is overexposed or
// too little of it is seen: the caller keeps the assumed law.
LimbLaw MeasureLimbLaw(const imageio::Channel& c, double cx, double cy, double radius, double from,
                       const std::vector<char>& masked, double clipLevel, double sky);

// The law fitted to the face's mean level by distance (px from the centre,
// level above the sky, samples averaged; `noise` a sample's variance): the
// quadratic with u and v free and the power law, the quadratic kept unless
// the power law fits clearly better.
LimbLaw FitLimbLaw(const std::vector<double>& distance, const std::vector<double>& level,
                   const std::vector<double>& weight, double noise, double radius);

// What the profile `limb`, fitted to the samples (distance, value), leaves
// unexplained near its edge: the binned residuals' root mean square above
// their noise, over the model's steepest slope (px of edge). 0 when the
// profile was not fitted.
double LimbMisfit(const std::vector<double>& distance, const std::vector<double>& value, const LimbProfile& limb);

// Where the rays would find the steepest fall of the limb if it were the
// fitted profile (recorded up to `clipLevel`): distance from the centre,
// NaN when the profile was not fitted.
double SteepestOfModel(const LimbProfile& limb, double clipLevel);

}  // namespace measure::fitdetail

namespace measure::fitdetail {

// A result that found nothing, for `why`.
FitResult Refused(FitRefusal why);

// Levels of the whole picture and the discs found in it.
struct DiscSearch {
  int Grid = 1;  // px between the samples read
  double Sky = 0, Top = 0, Threshold = 0;
  std::vector<CircleF> Discs;  // rough circles, ordered by x then y
  bool Irregular = false;      // a bright region too large and not round
};
DiscSearch FindDiscs(const imageio::Channel& c);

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

// Casts `n` rays from (x, y), ray k at angle 2 pi k / n, and finds on each
// the steepest fall between radii s0 and s1 from samples `step` px apart,
// and the mean level between inner0 and inner1; rays leaving the picture or
// passing near a disc of `search` other than `self` are left unused.
std::vector<Ray> CastRays(const imageio::Channel& c, const DiscSearch& search, std::size_t self, double x, double y,
                          int n, double s0, double s1, double inner0, double inner1, double step = 0.25);

// The pixels of the ring ri <= d <= ro about (cx, cy) (d their distance
// from it) inside the picture, row by row and left to right; of every
// row's pixels only those with (x + y) a multiple of `stride`, none on a
// ray marked in `masked` (ray k of masked.size() at angle 2 pi k / n, a
// pixel belonging to the nearest), none at or above `clipLevel`. Appends
// their distances and values.
void SampleBand(const imageio::Channel& c, double cx, double cy, double ri, double ro, int stride,
                const std::vector<char>& masked, double clipLevel, std::vector<double>& dist,
                std::vector<double>& value);

// atan2 to about 1e-5 rad, enough to tell which ray a pixel belongs to: a
// polynomial for atan on [0, 1], folded into the octants.
inline double FastAtan2(double y, double x) {
  const double ax = std::abs(x), ay = std::abs(y);
  if (ax == 0 && ay == 0) return 0;
  const bool swap = ay > ax;
  const double t = swap ? ax / ay : ay / ax;
  const double t2 = t * t;
  double a = t * (0.99997726 + t2 * (-0.33262347 + t2 * (0.19354346 + t2 * (-0.11643287 + t2 * (0.05265332 +
                                                                                          t2 * -0.01172120)))));
  if (swap) a = std::numbers::pi / 2 - a;
  if (x < 0) a = std::numbers::pi - a;
  return y < 0 ? -a : a;
}

// A dark region inside a Sun, as first seen on a grid.
struct DarkRegion {
  double X = 0, Y = 0;  // centroid of the deficit
  double Volume = 0;    // px^2 of full deficit
  double Peak = 0;      // deepest fractional deficit seen
};

// What is known about one fitted Sun disc: its circle, limb, the brightness
// over its face, and (once asked) the dark regions on it.
struct SunModel {
  FitResult Result;
  LimbProfile Limb;
  double X = 0, Y = 0;  // centre
  bool Clipped = false;
  double ClipLevel = 0;  // samples at or above are overexposed
  // Brightness over the face: Limb.Value(r) times a quadratic in
  // ((x - X) / R, (y - Y) / R), fitted once dark regions are looked for.
  bool FaceFitted = false;
  double Face[6] = {1, 0, 0, 0, 0, 0};
  double Noise = 0;  // fractional, per pixel, on the face
  bool DarkSearched = false;
  std::vector<DarkRegion> Dark;

  // Expected brightness without planet or spots at (x, y): the light on
  // the sensor, and that as recorded (at most the overexposed top level).
  double Light(double x, double y) const;
  double Background(double x, double y) const;
  // Gaussian sigma of PSF and pixel together, px: of the whole PSF, its
  // wing included, where one width stands for it (its second moment).
  double EffectiveSigma() const { return std::sqrt(Limb.PsfVariance() + 1.0 / 12); }
  // The PSF's core and wing with the pixel, px, and the wing's share.
  double CoreSigma() const { return std::sqrt(Limb.Sigma * Limb.Sigma + 1.0 / 12); }
  double WingSigma() const { return std::sqrt(Limb.WingSigma * Limb.WingSigma + 1.0 / 12); }
  double Wing() const { return Limb.WingSigma > 0 ? Limb.Wing : 0.0; }
};

// The dark regions on a Sun whose face is fitted, on a grid fine enough for
// the smallest planet and clear of the limb. The search passes over bright
// stretches of a row whole; FindDarkRegionsPlain judges every sample alone
// and gives the same regions.
std::vector<DarkRegion> FindDarkRegions(const imageio::Channel& c, const SunModel& s);
std::vector<DarkRegion> FindDarkRegionsPlain(const imageio::Channel& c, const SunModel& s);

// Fits disc `index` of `search`, the others masked out.
SunModel FitSunDisc(const imageio::Channel& c, const DiscSearch& search, std::size_t index);

// Finds and fits the planet on `sun` nearest (x, y); fills the model's face
// and dark regions on first use.
FitResult FitPlanetOn(const imageio::Channel& c, SunModel& sun, double x, double y, PlanetKind kind);

}  // namespace measure::fitdetail
