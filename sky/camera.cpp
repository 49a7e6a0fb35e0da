// What a fixed camera photographs: the refracted horizontal sky projected
// on the picture plane, and the positions venusfit measures from it.
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include <erfa.h>

#include "sky/detail.h"
#include "sky/sky.h"

namespace sky {

using namespace detail;

namespace {

struct Point {
  double x, y;
};

// A direction in the horizontal frame (x north, y east, z up).
struct Horizontal {
  double v[3];
};

class Scene {
 public:
  Scene(Planet planet, const Site& site, const Conventions& conventions)
      : planet_(planet), site_(site), conventions_(conventions) {}

  // The sky at an instant: the Sun's and the planet's limbs as directions,
  // refracted.
  struct Instant {
    Observation observation;
    std::array<Horizontal, 64> sun_limb;
    std::array<Horizontal, 32> planet_limb;
    Horizontal sun_centre;
  };

  Instant At(double utc) const {
    Instant in;
    in.observation = Observe(planet_, site_, utc, conventions_);
    const double lst = SiderealDegrees(utc, TtMinusUtc(utc, conventions_)) + site_.longitude;
    const Place& sun = in.observation.sun;
    const Place& body = in.observation.planet;
    in.sun_centre = ToHorizontal(sun.right_ascension, sun.declination, 0.0, 0.0, lst);
    for (std::size_t i = 0; i < in.sun_limb.size(); ++i) {
      const double phi = 2 * Pi * static_cast<double>(i) / static_cast<double>(in.sun_limb.size());
      in.sun_limb[i] = ToHorizontal(sun.right_ascension, sun.declination, sun.semidiameter, phi, lst);
    }
    for (std::size_t i = 0; i < in.planet_limb.size(); ++i) {
      const double phi = 2 * Pi * static_cast<double>(i) / static_cast<double>(in.planet_limb.size());
      in.planet_limb[i] = ToHorizontal(body.right_ascension, body.declination, body.semidiameter, phi, lst);
    }
    return in;
  }

 private:
  // The point `radius` arcseconds from (ra, dec) towards position angle
  // `phi`, as a refracted horizontal direction.
  Horizontal ToHorizontal(double ra, double dec, double radius, double phi, double lst) const {
    const double a = ra * Deg, d = dec * Deg, s = radius * ArcsecToRad;
    const double c[3] = {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
    const double east[3] = {-std::sin(a), std::cos(a), 0.0};
    const double north[3] = {-std::sin(d) * std::cos(a), -std::sin(d) * std::sin(a), std::cos(d)};
    double p[3];
    for (int k = 0; k < 3; ++k)
      p[k] = c[k] * std::cos(s) + (north[k] * std::cos(phi) + east[k] * std::sin(phi)) * std::sin(s);
    double pa, pd;
    eraC2s(p, &pa, &pd);
    double az, el;
    eraHd2ae(lst * Deg - pa, pd, site_.latitude * Deg, &az, &el);
    if (conventions_.refraction)
      el += Refraction(el / Deg, SitePressure(site_), SiteTemperature(site_)) * Deg;
    Horizontal h;
    h.v[0] = std::cos(el) * std::cos(az);
    h.v[1] = std::cos(el) * std::sin(az);
    h.v[2] = std::sin(el);
    return h;
  }

  Planet planet_;
  Site site_;
  Conventions conventions_;
};

// Gnomonic projection at a pointing, in arcseconds: x towards increasing
// azimuth (right for an observer facing the Sun), y towards the zenith.
class Projection {
 public:
  explicit Projection(const Horizontal& centre) {
    for (int k = 0; k < 3; ++k) p_[k] = centre.v[k];
    const double h = std::hypot(p_[0], p_[1]);
    right_[0] = -p_[1] / h;
    right_[1] = p_[0] / h;
    right_[2] = 0.0;
    up_[0] = p_[1] * right_[2] - p_[2] * right_[1];
    up_[1] = p_[2] * right_[0] - p_[0] * right_[2];
    up_[2] = p_[0] * right_[1] - p_[1] * right_[0];
  }
  Point operator()(const Horizontal& d) const {
    const double w = Dot(d.v, p_);
    return {Dot(d.v, right_) / w / ArcsecToRad, Dot(d.v, up_) / w / ArcsecToRad};
  }

 private:
  static double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
  double p_[3], right_[3], up_[3];
};

// The circle a least-squares fit lays through the limb points.
template <std::size_t N>
Disc FitCircle(const std::array<Point, N>& points) {
  double cx = 0, cy = 0;
  for (const Point& p : points) {
    cx += p.x;
    cy += p.y;
  }
  cx /= N;
  cy /= N;
  double r = 0;
  for (const Point& p : points) r += std::hypot(p.x - cx, p.y - cy);
  r /= N;
  for (int iteration = 0; iteration < 8; ++iteration) {
    double a[3][3] = {}, b[3] = {};
    for (const Point& p : points) {
      const double dx = p.x - cx, dy = p.y - cy, d = std::hypot(dx, dy);
      const double j[3] = {-dx / d, -dy / d, -1.0};
      const double res = d - r;
      for (int u = 0; u < 3; ++u) {
        b[u] -= j[u] * res;
        for (int v = 0; v < 3; ++v) a[u][v] += j[u] * j[v];
      }
    }
    // Cramer's rule on the 3x3 normal equations.
    const auto det3 = [](const double m[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double det = det3(a);
    double step[3];
    for (int c = 0; c < 3; ++c) {
      double m[3][3];
      for (int u = 0; u < 3; ++u)
        for (int v = 0; v < 3; ++v) m[u][v] = v == c ? b[u] : a[u][v];
      step[c] = det3(m) / det;
    }
    cx += step[0];
    cy += step[1];
    r += step[2];
  }
  Disc d;
  d.x = cx;
  d.y = cy;
  d.radius = r;
  return d;
}

double Degrees(double y, double x) { return std::atan2(y, x) / Deg; }

// The ellipse A u^2 + B uv + C v^2 = 1 about the disc's centre that fits
// the limb points best (algebraically, which is exact for an ellipse and
// good to far below a pixel for the refracted limb), as semi-axes and the
// short axis's direction.
template <std::size_t N>
void FitOutline(const std::array<Point, N>& points, Disc& d) {
  double m[3][3] = {}, b[3] = {};
  for (const Point& p : points) {
    const double u = p.x - d.x, v = p.y - d.y;
    const double row[3] = {u * u, u * v, v * v};
    for (int i = 0; i < 3; ++i) {
      b[i] += row[i];
      for (int j = 0; j < 3; ++j) m[i][j] += row[i] * row[j];
    }
  }
  const auto det3 = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double det = det3(m);
  double q[3];
  for (int c = 0; c < 3; ++c) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] = j == c ? b[i] : m[i][j];
    q[c] = det3(a) / det;
  }
  // Eigenvalues of [[A, B/2], [B/2, C]]: the larger one is the short axis.
  const double mean = (q[0] + q[2]) / 2, half = std::hypot((q[0] - q[2]) / 2, q[1] / 2);
  d.semi_major = 1.0 / std::sqrt(mean - half);
  d.semi_minor = 1.0 / std::sqrt(mean + half);
  d.minor_angle = Degrees(q[1], q[0] - q[2]) / 2;
}

// A disc from its limb directions, in the level frame, mirrored if asked.
template <std::size_t N>
Disc Image(const std::array<Horizontal, N>& limb, const Projection& projection, bool mirrored) {
  std::array<Point, N> points;
  for (std::size_t i = 0; i < N; ++i) {
    points[i] = projection(limb[i]);
    if (mirrored) points[i].x = -points[i].x;
  }
  Disc d = FitCircle(points);
  FitOutline(points, d);
  return d;
}

// Turns a level-frame disc by `angle` (radians, counter-clockwise with y
// up) and writes it with y down as the picture counts.
Disc OnPicture(const Disc& d, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  Disc p = d;
  p.x = c * d.x - s * d.y;
  p.y = -(s * d.x + c * d.y);
  p.minor_angle = std::remainder(d.minor_angle + angle / Deg, 180.0);
  return p;
}

void RequireDaylight(const Observation& o) {
  if (!(o.sun_altitude > 0.0))
    throw std::invalid_argument("the Sun stands " + std::to_string(o.sun_altitude) + "° high at " +
                                FormatUtc(o.utc) + ": below the horizon, no photograph");
}

}  // namespace

View Photograph(Planet planet, const Camera& camera, const Conventions& conventions) {
  if (!std::isfinite(camera.interval) || camera.interval < 0.0)
    throw std::invalid_argument("the interval between the exposures must be a finite number of seconds >= 0");
  if (!std::isfinite(camera.rotation) || !std::isfinite(camera.utc))
    throw std::invalid_argument("the camera's instant and rotation must be finite");
  const Scene scene(planet, camera.site, conventions);
  View view;
  const bool two = camera.interval > 0.0;
  view.sun_images = two ? 2 : 1;
  const double middle = camera.utc + camera.interval / 2.0;
  const Scene::Instant pointing = scene.At(middle);
  const Projection projection(pointing.sun_centre);

  std::array<Disc, 2> sun{}, body{};
  for (int k = 0; k < view.sun_images; ++k) {
    const double t = camera.utc + k * camera.interval;
    const Scene::Instant in = k == 0 && !two ? pointing : scene.At(t);
    RequireDaylight(in.observation);
    view.utc[k] = t;
    view.observation[k] = in.observation;
    sun[k] = Image(in.sun_limb, projection, camera.mirrored);
    body[k] = Image(in.planet_limb, projection, camera.mirrored);
  }

  double turn = camera.rotation * Deg;
  if (!two) {
    // x' is the Sun's drift at the instant: its images ten seconds apart.
    const Disc before = Image(scene.At(camera.utc - 5.0).sun_limb, projection, camera.mirrored);
    const Disc after = Image(scene.At(camera.utc + 5.0).sun_limb, projection, camera.mirrored);
    turn -= std::atan2(after.y - before.y, after.x - before.x);
  }
  for (int k = 0; k < view.sun_images; ++k) {
    view.sun[k] = OnPicture(sun[k], turn);
    view.planet[k] = OnPicture(body[k], turn);
  }

  // rho', theta', x', y' as venusfit measure evaluates the circles.
  if (!two) {
    const double dx = view.planet[0].x - view.sun[0].x, dy = view.sun[0].y - view.planet[0].y;
    const double a = camera.rotation * Deg;
    const double px = std::cos(a) * dx + std::sin(a) * dy, py = -std::sin(a) * dx + std::cos(a) * dy;
    const double r = view.sun[0].radius;
    view.position[0] = {std::hypot(px, py) / r, Degrees(py, px), px / r, py / r};
  } else {
    view.shift_angle = Degrees(-(view.sun[1].y - view.sun[0].y), view.sun[1].x - view.sun[0].x);
    for (int k = 0; k < 2; ++k) {
      const double dx = view.planet[k].x - view.sun[k].x, dy = view.sun[k].y - view.planet[k].y;
      const double d = std::hypot(dx, dy), r = view.sun[k].radius;
      const double theta = Degrees(dy, dx) - view.shift_angle;
      view.position[k] = {d / r, theta, std::cos(theta * Deg) * d / r, std::sin(theta * Deg) * d / r};
    }
  }
  return view;
}

FramePosition PredictFrame(Planet planet, const std::optional<Site>& site, double utc, const Conventions& conventions) {
  if (site) {
    Camera camera;
    camera.site = *site;
    camera.utc = utc;
    return Photograph(planet, camera, conventions).position[0];
  }
  const Observation o = Observe(planet, std::nullopt, utc, conventions);
  const double rho = o.separation / o.sun.semidiameter;
  const double theta = std::remainder(o.position_angle + 90.0, 360.0);
  return {rho, theta, rho * std::cos(theta * Deg), rho * std::sin(theta * Deg)};
}

}  // namespace sky
