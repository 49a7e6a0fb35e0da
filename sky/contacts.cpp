// The contacts of a transit: where the separation of the centres equals
// the sum or difference of the semi-diameters.
#include <cmath>
#include <functional>

#include "sky/detail.h"
#include "sky/search.h"
#include "sky/sky.h"

namespace sky {

// Sampling picks the dip, and golden section refines it within one step either side, clipped to
// [a, b]. This assumes a single dip in that bracket; one narrower than `step` can slip between
// samples unnoticed.
double Minimise(const std::function<double(double)>& f, double a, double b, double step, double tolerance) {
  double best = a, best_value = f(a);
  for (double t = a + step; t <= b + 1e-9; t += step) {
    const double v = f(t);
    if (v < best_value) {
      best = t;
      best_value = v;
    }
  }
  double lo = std::max(a, best - step), hi = std::min(b, best + step);
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double f1 = f(x1), f2 = f(x2);
  // Each round keeps g = 0.618 of the bracket. Because g * g = 1 - g, one old probe lands where a
  // new one is needed, so f is evaluated once a round. A 3600 s bracket reaches 1e-3 s in 32
  // rounds.
  while (hi - lo > tolerance) {
    if (f1 < f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - g * (hi - lo);
      f1 = f(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + g * (hi - lo);
      f2 = f(x2);
    }
  }
  return (lo + hi) / 2.0;
}

namespace {

// The root of f between `from` (where f < 0) and the first point outward
// in `direction` where f >= 0, within `reach` seconds; to a millisecond.
std::optional<double> RootOutward(const std::function<double(double)>& f, double from, double direction,
                                  double reach) {
  const double step = 600.0;
  double inside = from;
  for (double s = step; s <= reach + step / 2; s += step) {
    const double t = from + direction * s;
    if (f(t) >= 0.0) {
      // a keeps f < 0 and b keeps f >= 0 whichever way time runs, hence the fabs. The 600 s
      // bracket falls below a millisecond after 20 halvings.
      double a = inside, b = t;
      while (std::fabs(b - a) > 1e-3) {
        const double m = (a + b) / 2.0;
        (f(m) < 0.0 ? a : b) = m;
      }
      return (a + b) / 2.0;
    }
    inside = t;
  }
  return std::nullopt;
}

std::string DateText(double utc) { return FormatUtc(utc).substr(0, 10); }

}  // namespace

Transit FindContacts(Planet planet, double date, const std::optional<Site>& site, const Conventions& conventions) {
  const auto outer = [&](const std::optional<Site>& where) {
    return [&, where](double t) {
      const Observation o = Observe(planet, where, t, conventions);
      return o.separation - o.sun.semidiameter - o.planet.semidiameter;
    };
  };
  const std::optional<Site> geocentre;
  const std::string name = planet == Planet::Venus ? "Venus" : "Mercury";

  const auto separation = [&](const std::optional<Site>& where) {
    return [&, where](double t) { return Observe(planet, where, t, conventions).separation; };
  };
  // The date is that of the geocentric greatest transit.
  const auto geo = outer(geocentre);
  // The window overlaps the neighbouring days by six hours, so a minimum close to midnight lies
  // inside it rather than at its edge.
  const double geo_greatest = Minimise(separation(geocentre), date - 6 * 3600.0, date + 30 * 3600.0, 1800.0, 1e-3);
  const bool crosses = geo(geo_greatest) < 0.0;
  // The second of slack absorbs the search's error at midnight; a greatest at 23:59:59.5 is
  // therefore accepted for the following date too.
  if (!crosses || geo_greatest < date - 1.0 || geo_greatest >= date + 86400.0 + 1.0) {
    if (crosses)
      throw NoTransit("no transit of " + name + " on " + DateText(date) + ": its greatest transit falls on " +
                      DateText(geo_greatest) + " (UTC)");
    throw NoTransit("no transit of " + name + " on " + DateText(date));
  }

  Transit transit;
  transit.planet = planet;
  transit.site = site;
  const auto f_outer = outer(site);
  double greatest = geo_greatest;
  if (site) greatest = Minimise(separation(site), geo_greatest - 3 * 3600.0, geo_greatest + 3 * 3600.0, 600.0, 1e-3);

  const auto contact = [&](double t) {
    const Observation o = Observe(planet, site, t, conventions);
    return Contact{t, o.separation, o.position_angle, o.sun_altitude};
  };
  const Observation at = Observe(planet, site, greatest, conventions);
  transit.greatest = contact(greatest);
  transit.minimum_separation = at.separation;
  transit.sun_semidiameter = at.sun.semidiameter;
  transit.planet_semidiameter = at.planet.semidiameter;

  if (f_outer(greatest) >= 0.0) return transit;  // seen from the site, the planet misses the Sun
  const double reach = 12 * 3600.0;
  if (const auto t = RootOutward(f_outer, greatest, -1, reach)) transit.I = contact(*t);
  if (const auto t = RootOutward(f_outer, greatest, +1, reach)) transit.IV = contact(*t);
  const auto f_inner = [&](double t) {
    const Observation o = Observe(planet, site, t, conventions);
    return o.separation - o.sun.semidiameter + o.planet.semidiameter;
  };
  if (f_inner(greatest) < 0.0) {
    if (const auto t = RootOutward(f_inner, greatest, -1, reach)) transit.II = contact(*t);
    if (const auto t = RootOutward(f_inner, greatest, +1, reach)) transit.III = contact(*t);
  }
  return transit;
}

}  // namespace sky
