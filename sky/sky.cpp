// Apparent places of the Sun and the planet, geocentric or for a site.
#include "sky/sky.h"

#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

#include <erfa.h>
#include <swephexp.h>

#include "sky/detail.h"

namespace sky {

namespace detail {

std::mutex& EphemerisLock() {
  static std::mutex lock;
  // Before the first call into Swiss Ephemeris, whichever it is.
  static const bool path_set = [] {
    swe_set_ephe_path(const_cast<char*>("/usr/share/libswe/ephe"));
    return true;
  }();
  (void)path_set;
  return lock;
}

double Refraction(double altitude, double pressure, double temperature) {
  // Saemundsson's formula (true to apparent altitude), good to about 0.1'
  // down to the horizon and smooth, so the disc's flattening follows from
  // it; the constant makes it vanish at the zenith. Below the horizon the
  // formula has no meaning.
  if (altitude < -1.0) return 0.0;
  const double arcmin = 1.02 / std::tan((altitude + 10.3 / (altitude + 5.11)) * Deg) + 0.0019279;
  return arcmin / 60.0 * (pressure / 1010.0) * (283.0 / (273.0 + temperature));
}

double SiderealDegrees(double utc, double tt_minus_utc) {
  std::lock_guard<std::mutex> lock(EphemerisLock());
  swe_set_delta_t_userdef(tt_minus_utc / 86400.0);
  const double degrees = swe_sidtime(JulianDate(utc)) * 15.0;
  swe_set_delta_t_userdef(SE_DELTAT_AUTOMATIC);
  return degrees;
}

}  // namespace detail

using namespace detail;

const char* PlanetName(Planet planet) { return planet == Planet::Venus ? "venus" : "mercury"; }

std::optional<Planet> ParsePlanet(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "venus") return Planet::Venus;
  if (lower == "mercury") return Planet::Mercury;
  return std::nullopt;
}

double PlanetRadius(Planet planet, const Conventions& conventions) {
  if (conventions.planet_radius) return *conventions.planet_radius;
  return planet == Planet::Venus ? 8.41 : 3.36;
}

double SitePressure(const Site& site) {
  if (site.pressure) return *site.pressure;
  // International standard atmosphere (troposphere).
  return 1013.25 * std::pow(1.0 - 2.25577e-5 * site.height, 5.25588);
}

double SiteTemperature(const Site& site) {
  if (site.temperature) return *site.temperature;
  return 15.0 - 0.0065 * site.height;
}

namespace {

// The years sepl_18.se1 covers.
constexpr double FirstJd = 2378496.5;  // 1800-01-01
constexpr double LastJd = 2597641.5;   // 2400-01-01

void CheckSite(const Site& site) {
  if (!(std::fabs(site.latitude) <= 90.0) || !std::isfinite(site.longitude) || !(std::fabs(site.longitude) <= 360.0) ||
      !(site.height > -1000.0 && site.height < 20000.0))
    throw std::invalid_argument("not a site on the Earth: latitude " + std::to_string(site.latitude) +
                                ", longitude " + std::to_string(site.longitude) + ", height " +
                                std::to_string(site.height));
  if (!(SitePressure(site) > 0.0) || !(SiteTemperature(site) > -100.0 && SiteTemperature(site) < 70.0))
    throw std::invalid_argument("the air at the site is impossible (pressure " + std::to_string(SitePressure(site)) +
                                " hPa, temperature " + std::to_string(SiteTemperature(site)) + " °C)");
}

// Apparent right ascension, declination (degrees) and distance (au).
void Calc(double jd_ut, int body, int flags, double out[3]) {
  double xx[6];
  char error[AS_MAXCH] = "";
  const int got = swe_calc_ut(jd_ut, body, flags, xx, error);
  if (got < 0) throw std::runtime_error(std::string("Swiss Ephemeris: ") + error);
  // Without its files Swiss Ephemeris falls back to a coarser model and
  // says so only in the returned flags.
  if (!(got & SEFLG_SWIEPH))
    throw std::runtime_error(
        "the Swiss Ephemeris planetary files (sepl_18.se1) are missing from /usr/share/libswe/ephe "
        "(Debian package swe-basic-data)");
  out[0] = xx[0];
  out[1] = xx[1];
  out[2] = xx[2];
}

Place MakePlace(const double v[3], double radius_1au) {
  Place p;
  p.right_ascension = v[0];
  p.declination = v[1];
  p.distance = v[2];
  p.semidiameter = radius_1au / v[2];
  return p;
}

}  // namespace

Observation Observe(Planet planet, const std::optional<Site>& site, double utc, const Conventions& conventions) {
  const double jd = JulianDate(utc);
  if (!std::isfinite(utc) || jd < FirstJd || jd >= LastJd)
    throw std::invalid_argument("the instant " + (std::isfinite(utc) ? FormatUtc(utc) : std::string("(not finite)")) +
                                " lies outside the ephemeris (1800-2399)");
  if (site) CheckSite(*site);
  const double dt = TtMinusUtc(utc, conventions);
  const int body = planet == Planet::Venus ? SE_VENUS : SE_MERCURY;
  const int flags = SEFLG_SWIEPH | SEFLG_EQUATORIAL;

  Observation o;
  o.utc = utc;
  o.topocentric = site.has_value();
  double sun_geo[3], planet_geo[3], sun_topo[3], planet_topo[3], sidereal = 0.0;
  {
    std::lock_guard<std::mutex> lock(EphemerisLock());
    // UT1 is taken for UTC; Swiss Ephemeris then reaches TT through this.
    swe_set_delta_t_userdef(dt / 86400.0);
    Calc(jd, SE_SUN, flags, sun_geo);
    Calc(jd, body, flags, planet_geo);
    if (site) {
      swe_set_topo(site->longitude, site->latitude, site->height);
      Calc(jd, SE_SUN, flags | SEFLG_TOPOCTR, sun_topo);
      Calc(jd, body, flags | SEFLG_TOPOCTR, planet_topo);
      sidereal = swe_sidtime(jd) * 15.0;
    }
    swe_set_delta_t_userdef(SE_DELTAT_AUTOMATIC);
  }

  const double planet_1au = PlanetRadius(planet, conventions);
  if (!site) {
    o.sun = MakePlace(sun_geo, conventions.sun_radius);
    o.planet = MakePlace(planet_geo, planet_1au);
  } else {
    o.sun = MakePlace(sun_topo, conventions.sun_radius);
    o.planet = MakePlace(planet_topo, planet_1au);
    if (conventions.parallax_scale != 1.0) {
      // Scale the parallax of the planet's offset from the Sun, in the
      // tangent planes at the geocentric and topocentric Sun.
      double xg, yg, xt, yt;
      eraTpxes(planet_geo[0] * Deg, planet_geo[1] * Deg, sun_geo[0] * Deg, sun_geo[1] * Deg, &xg, &yg);
      eraTpxes(planet_topo[0] * Deg, planet_topo[1] * Deg, sun_topo[0] * Deg, sun_topo[1] * Deg, &xt, &yt);
      const double k = conventions.parallax_scale;
      double a, b;
      eraTpsts(xg + k * (xt - xg), yg + k * (yt - yg), sun_topo[0] * Deg, sun_topo[1] * Deg, &a, &b);
      o.planet.right_ascension = eraAnp(a) / Deg;
      o.planet.declination = b / Deg;
    }
  }

  const double sa = o.sun.right_ascension * Deg, sd = o.sun.declination * Deg;
  const double pa = o.planet.right_ascension * Deg, pd = o.planet.declination * Deg;
  o.separation = eraSeps(sa, sd, pa, pd) / ArcsecToRad;
  o.position_angle = eraAnp(eraPas(sa, sd, pa, pd)) / Deg;
  double xi, eta;
  eraTpxes(pa, pd, sa, sd, &xi, &eta);
  o.east = xi / ArcsecToRad;
  o.north = eta / ArcsecToRad;

  if (site) {
    const double phi = site->latitude * Deg;
    const double ha = (sidereal + site->longitude) * Deg - sa;
    double az, el;
    eraHd2ae(ha, sd, phi, &az, &el);
    double altitude = el / Deg;
    if (conventions.refraction) altitude += Refraction(altitude, SitePressure(*site), SiteTemperature(*site));
    o.sun_altitude = altitude;
    o.sun_azimuth = az / Deg;
    o.parallactic_angle = eraHd2pa(ha, sd, phi) / Deg;
  } else {
    o.sun_altitude = o.sun_azimuth = o.parallactic_angle = std::nan("");
  }
  return o;
}

}  // namespace sky
