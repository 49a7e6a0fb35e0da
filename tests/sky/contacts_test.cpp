#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "sky/sky.h"

namespace {

struct Published {
  const char* what;
  sky::Planet planet;
  const char* date;
  std::optional<double> planet_radius;  // arcseconds at 1 au
  std::optional<double> delta_t;        // the source's TT - UT, seconds
  const char* contacts[5];              // I, II, greatest, III, IV (UT)
  double minimum_separation;            // arcseconds
  double sun_semidiameter;              // arcseconds; 0: not published
  double position_angles[5];            // degrees; -1: not published
  double time_tolerance;                // seconds
  double separation_tolerance;          // arcseconds
};

const sky::Contact& Get(const sky::Transit& t, int k) {
  const std::optional<sky::Contact>* all[5] = {&t.I, &t.II, &t.greatest, &t.III, &t.IV};
  EXPECT_TRUE(all[k]->has_value()) << "contact " << k;
  return **all[k];
}

// IMCCE's 2012 table (Venus 6051.8 km) in UTC: its Delta T of 66.6 s is
// TT - UT1, and UT1 - UTC was -0.42 s before that month's leap second, so
// the leap-second table's TT - UTC of 66.184 s is the same time scale; and
// Espenak's 2016 table (Mercury 3.36"), which Swiss Ephemeris puts 1.0-1.8 s
// earlier (Delta T or the ephemeris of the source).
TEST(SkyContacts, GeocentricContactsMatchPublishedPredictions) {
  const Published cases[] = {
      {"Venus 2012 (IMCCE)",
       sky::Planet::Venus,
       "2012-06-06",
       8.344,
       std::nullopt,
       {"2012-06-05T22:09:42Z", "2012-06-05T22:27:30Z", "2012-06-06T01:29:37Z", "2012-06-06T04:31:44Z",
        "2012-06-06T04:49:32Z"},
       554.4,
       945.7,
       {-1, -1, -1, -1, -1},
       1.0,
       0.05},
      {"Mercury 2016 (Espenak)",
       sky::Planet::Mercury,
       "2016-05-09",
       std::nullopt,
       std::nullopt,
       {"2016-05-09T11:12:19Z", "2016-05-09T11:15:31Z", "2016-05-09T14:57:26Z", "2016-05-09T18:39:14Z",
        "2016-05-09T18:42:26Z"},
       318.5,
       0,
       {83.2, 83.5, 153.8, 224.1, 224.4},
       2.0,
       0.06},
  };
  for (const Published& c : cases) {
    SCOPED_TRACE(c.what);
    sky::Conventions conventions;
    conventions.planet_radius = c.planet_radius;
    conventions.delta_t = c.delta_t;
    const sky::Transit t = sky::FindContacts(c.planet, sky::ParseDate(c.date), std::nullopt, conventions);
    for (int k = 0; k < 5; ++k) {
      const sky::Contact& got = Get(t, k);
      EXPECT_NEAR(got.utc, sky::ParseUtc(c.contacts[k]), c.time_tolerance)
          << "contact " << k << ": " << sky::FormatUtc(got.utc) << " against " << c.contacts[k];
      EXPECT_TRUE(std::isnan(got.sun_altitude));
      if (c.position_angles[k] >= 0) {
        EXPECT_NEAR(got.position_angle, c.position_angles[k], 0.06) << "contact " << k;
      }
    }
    EXPECT_NEAR(t.minimum_separation, c.minimum_separation, c.separation_tolerance);
    if (c.sun_semidiameter > 0) {
      EXPECT_NEAR(t.sun_semidiameter, c.sun_semidiameter, 0.05);
    }
  }
}

// Contacts I and IV move one way and II and III the other by about 4.4 s
// when Venus shrinks from 8.41" to 8.344"; greatest transit does not move.
TEST(SkyContacts, PlanetRadiusMovesTheContactsAsPublished) {
  const double date = sky::ParseDate("2012-06-06");
  sky::Conventions small;
  small.planet_radius = 8.344;
  const sky::Transit nasa = sky::FindContacts(sky::Planet::Venus, date, std::nullopt);
  const sky::Transit imcce = sky::FindContacts(sky::Planet::Venus, date, std::nullopt, small);
  EXPECT_NEAR(imcce.I->utc - nasa.I->utc, 4.4, 0.3);
  EXPECT_NEAR(imcce.IV->utc - nasa.IV->utc, -4.4, 0.3);
  EXPECT_NEAR(imcce.II->utc - nasa.II->utc, -4.5, 0.3);
  EXPECT_NEAR(imcce.III->utc - nasa.III->utc, 4.5, 0.3);
  EXPECT_NEAR(imcce.greatest->utc, nasa.greatest->utc, 0.01);
}

TEST(SkyContacts, DatesWithoutATransitSaySo) {
  struct Case {
    sky::Planet planet;
    const char* date;
    const char* message_part;
  } cases[] = {
      {sky::Planet::Venus, "2012-06-05", "greatest transit falls on 2012-06-06"},
      {sky::Planet::Venus, "2013-06-06", "no transit of Venus on 2013-06-06"},
      {sky::Planet::Mercury, "2012-06-06", "no transit of Mercury on 2012-06-06"},
  };
  for (const Case& c : cases) {
    try {
      sky::FindContacts(c.planet, sky::ParseDate(c.date), std::nullopt);
      ADD_FAILURE() << c.date << " has no transit";
    } catch (const sky::NoTransit& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

}  // namespace
