#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <erfa.h>
#include <erfam.h>

#include "sky/sky.h"

namespace {

constexpr double Deg = 3.14159265358979323846 / 180.0;
constexpr double Arcsec = Deg / 3600.0;

// ERFA's own apparent place of date: Earth from eraEpv00, the planet from
// eraPlan94 at the light-time-retarded instant, light deflection by the
// Sun, annual aberration, then IAU 2006/2000A precession-nutation.
struct ErfaPlace {
  double ra, dec, distance, heliocentric;
};

ErfaPlace ErfaApparent(int np, double tt) {
  double pvh[2][3], pvb[2][3];
  eraEpv00(tt, 0.0, pvh, pvb);
  double p[3] = {-pvh[0][0], -pvh[0][1], -pvh[0][2]};
  double q[3] = {0, 0, 0};
  double heliocentric = 0.0;
  if (np > 0) {
    double tau = 0.0;
    for (int i = 0; i < 4; ++i) {
      double pv[2][3];
      eraPlan94(tt - tau, 0.0, np, pv);
      for (int k = 0; k < 3; ++k) {
        p[k] = pv[0][k] - pvh[0][k];
        q[k] = pv[0][k];
      }
      tau = eraPm(p) * ERFA_AULT / ERFA_DAYSEC;
    }
    heliocentric = eraPm(q);
  }
  const double distance = eraPm(p);
  double pn[3], e[3], qn[3], deflected[3], aberrated[3], ofdate[3];
  eraSxp(1.0 / distance, p, pn);
  const double em = eraPm(pvh[0]);
  eraSxp(1.0 / em, pvh[0], e);
  if (np > 0) {
    eraSxp(1.0 / heliocentric, q, qn);
    eraLd(1.0, pn, qn, e, em, 1e-9, deflected);
  } else {
    eraCp(pn, deflected);
  }
  double v[3];
  eraSxp(ERFA_AULT / ERFA_DAYSEC, pvb[1], v);
  eraAb(deflected, v, em, std::sqrt(1.0 - eraPm(v) * eraPm(v)), aberrated);
  double npb[3][3];
  eraPnm06a(tt, 0.0, npb);
  eraRxp(npb, aberrated, ofdate);
  double ra, dec;
  eraC2s(ofdate, &ra, &dec);
  return {eraAnp(ra), dec, distance, heliocentric};
}

// eraPlan94 is good to 5-7" heliocentric for the inner planets, which the
// planet's geocentric distance magnifies; the Sun rests on eraEpv00 (a few
// km) and the same apparent-place chain, so it must agree closely.
TEST(SkyPlaces, SunAndPlanetAgreeWithErfasOwnModel) {
  struct Case {
    sky::Planet planet;
    int np;
    const char* utc;
  } cases[] = {
      {sky::Planet::Venus, 2, "2012-06-06T01:29:37Z"},
      {sky::Planet::Venus, 2, "2004-06-08T08:20:00Z"},
      {sky::Planet::Mercury, 1, "2016-05-09T14:57:00Z"},
      {sky::Planet::Mercury, 1, "2019-11-11T15:20:00Z"},
      {sky::Planet::Venus, 2, "2020-03-24T12:00:00Z"},  // far from the Sun
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utc);
    const double utc = sky::ParseUtc(c.utc);
    const sky::Observation o = sky::Observe(c.planet, std::nullopt, utc);
    const double tt = utc / 86400.0 + 2440587.5 + sky::TtMinusUtc(utc) / 86400.0;
    const ErfaPlace sun = ErfaApparent(0, tt);
    const ErfaPlace planet = ErfaApparent(c.np, tt);
    EXPECT_LT(eraSeps(sun.ra, sun.dec, o.sun.right_ascension * Deg, o.sun.declination * Deg) / Arcsec, 0.05);
    EXPECT_NEAR(o.sun.distance, sun.distance, 1e-7);
    const double allowed = 7.0 * planet.heliocentric / planet.distance;
    EXPECT_LT(eraSeps(planet.ra, planet.dec, o.planet.right_ascension * Deg, o.planet.declination * Deg) / Arcsec,
              allowed);
    EXPECT_NEAR(o.planet.distance, planet.distance, 1e-5);
    EXPECT_NEAR(o.sun.semidiameter, 959.63 / o.sun.distance, 1e-9);
  }
}

// The site's parallax worked out independently: the WGS84 site from
// eraGd2gc turned by ERFA's sidereal time, subtracted from the geocentric
// places. Diurnal aberration, which this leaves out, moves the Sun and the
// planet alike.
struct Independent {
  sky::Site site;
  double separation(double utc, double& sum, double& difference) const {
    const sky::Observation o = sky::Observe(sky::Planet::Venus, std::nullopt, utc);
    double xyz[3];
    eraGd2gc(1, site.longitude * Deg, site.latitude * Deg, site.height, xyz);
    const double jd = utc / 86400.0 + 2440587.5;
    const double g = eraGst06a(jd, 0.0, jd, sky::TtMinusUtc(utc) / 86400.0);
    double observer[3] = {(xyz[0] * std::cos(g) - xyz[1] * std::sin(g)) / ERFA_DAU,
                                (xyz[0] * std::sin(g) + xyz[1] * std::cos(g)) / ERFA_DAU, xyz[2] / ERFA_DAU};
    double s[3], v[3];
    eraS2p(o.sun.right_ascension * Deg, o.sun.declination * Deg, o.sun.distance, s);
    eraS2p(o.planet.right_ascension * Deg, o.planet.declination * Deg, o.planet.distance, v);
    eraPmp(s, observer, s);
    eraPmp(v, observer, v);
    const double rs = 959.63 / eraPm(s), rv = 8.41 / eraPm(v);
    sum = rs + rv;
    difference = rs - rv;
    return eraSepp(s, v) / Arcsec;
  }
  // The instant near `guess` where the separation equals the sum (outer)
  // or the difference (inner) of the semi-diameters.
  double Contact(double guess, bool outer) const {
    const auto f = [&](double t) {
      double sum, difference;
      const double sep = separation(t, sum, difference);
      return sep - (outer ? sum : difference);
    };
    double a = guess - 60, b = guess + 60;
    const bool rising = f(b) > f(a);
    while (b - a > 1e-3) {
      const double m = (a + b) / 2;
      ((f(m) > 0) == rising ? b : a) = m;
    }
    return (a + b) / 2;
  }
};

TEST(SkyPlaces, TopocentricContactsAgreeWithAnIndependentParallax) {
  const sky::Site sites[] = {{-33.87, 151.21, 58.0, {}, {}}, {61.22, -149.90, 30.0, {}, {}}};
  const double date = sky::ParseDate("2012-06-06");
  const sky::Transit geocentric = sky::FindContacts(sky::Planet::Venus, date, std::nullopt);
  for (const sky::Site& site : sites) {
    SCOPED_TRACE(site.latitude);
    const sky::Transit t = sky::FindContacts(sky::Planet::Venus, date, site);
    const Independent check{site};
    const std::optional<sky::Contact>* contacts[4] = {&t.I, &t.II, &t.III, &t.IV};
    const bool outer[4] = {true, false, false, true};
    for (int k = 0; k < 4; ++k) {
      ASSERT_TRUE(contacts[k]->has_value());
      const double ours = (*contacts[k])->utc;
      EXPECT_NEAR(ours, check.Contact(ours, outer[k]), 0.2) << "contact " << k;
    }
    // The parallax moves the contacts by minutes, not hours.
    EXPECT_GT(std::fabs(t.I->utc - geocentric.I->utc), 10.0);
    EXPECT_LT(std::fabs(t.I->utc - geocentric.I->utc), 600.0);
    EXPECT_FALSE(std::isnan(t.I->sun_altitude));
  }
}

// Sydney and Anchorage see the tracks about 35" apart at greatest transit.
TEST(SkyPlaces, ParallaxScaleMultipliesThePlanetsParallaxFromTheSun) {
  const double utc = sky::ParseUtc("2012-06-06T01:29:37Z");
  const sky::Site sydney{-33.87, 151.21, 58.0, {}, {}}, anchorage{61.22, -149.90, 30.0, {}, {}};
  const sky::Observation geo = sky::Observe(sky::Planet::Venus, std::nullopt, utc);
  const sky::Observation a = sky::Observe(sky::Planet::Venus, sydney, utc);
  const sky::Observation b = sky::Observe(sky::Planet::Venus, anchorage, utc);
  EXPECT_NEAR(std::hypot(a.east - b.east, a.north - b.north), 34.7, 0.3);
  for (double k : {0.0, 0.5, 2.0}) {
    sky::Conventions scaled;
    scaled.parallax_scale = k;
    const sky::Observation s = sky::Observe(sky::Planet::Venus, sydney, utc, scaled);
    EXPECT_NEAR(s.east - geo.east, k * (a.east - geo.east), 0.01) << k;
    EXPECT_NEAR(s.north - geo.north, k * (a.north - geo.north), 0.01) << k;
    EXPECT_NEAR(s.sun.right_ascension, a.sun.right_ascension, 1e-12) << "the Sun keeps its own parallax";
  }
}

TEST(SkyPlaces, SunCulminatesDueSouthAtTheExpectedAltitude) {
  const sky::Site greenwich{51.4769, 0.0, 46.0, {}, {}};
  // Local noon within a quarter of an hour of 12:00 UTC in June.
  double best = 0, best_altitude = -90;
  for (double t = sky::ParseUtc("2012-06-06T11:45:00Z"); t <= sky::ParseUtc("2012-06-06T12:15:00Z"); t += 1.0) {
    const sky::Observation o = sky::Observe(sky::Planet::Venus, greenwich, t);
    if (o.sun_altitude > best_altitude) {
      best_altitude = o.sun_altitude;
      best = t;
    }
  }
  const sky::Observation o = sky::Observe(sky::Planet::Venus, greenwich, best);
  EXPECT_NEAR(o.sun_azimuth, 180.0, 0.05);
  EXPECT_NEAR(o.parallactic_angle, 0.0, 0.05);
  // 90° - latitude + declination, raised by about 0.5' of refraction.
  const double geometric = 90.0 - greenwich.latitude + o.sun.declination;
  EXPECT_NEAR(best_altitude - geometric, 0.52 / 60, 0.1 / 60);
  sky::Conventions airless;
  airless.refraction = false;
  EXPECT_NEAR(sky::Observe(sky::Planet::Venus, greenwich, best, airless).sun_altitude, geometric, 0.01 / 60);
}

TEST(SkyPlaces, BadInputIsRefused) {
  EXPECT_THROW(sky::Observe(sky::Planet::Venus, std::nullopt, sky::ParseUtc("2500-01-01T00:00:00Z")),
               std::invalid_argument);
  EXPECT_THROW(sky::Observe(sky::Planet::Venus, sky::Site{95.0, 0.0, 0.0, {}, {}}, 0.0), std::invalid_argument);
  EXPECT_THROW(sky::Observe(sky::Planet::Venus, sky::Site{10.0, 0.0, 0.0, -5.0, {}}, 0.0), std::invalid_argument);
  EXPECT_EQ(sky::ParsePlanet("Venus"), sky::Planet::Venus);
  EXPECT_EQ(sky::ParsePlanet("MERCURY"), sky::Planet::Mercury);
  EXPECT_FALSE(sky::ParsePlanet("mars").has_value());
}

}  // namespace
