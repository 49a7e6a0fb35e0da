#pragma once
// The sky as a transit observer sees it: apparent places of the Sun and of
// Venus or Mercury from Swiss Ephemeris (JPL-derived files), time scales,
// the site and refraction from ERFA, the contacts of a transit, and what a
// camera photographs of it in venusfit's own frame.
//
// Units at this interface: instants are UTC as POSIX seconds (leap seconds
// not counted); large angles are degrees, small ones (offsets,
// semi-diameters, separations) arcseconds. Swiss Ephemeris keeps global
// state, so every call into it is serialised inside this library; the
// functions here may be called from any thread.
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sky {

enum class Planet { Venus, Mercury };

// "venus" or "mercury".
const char* PlanetName(Planet planet);
// Accepts "venus" and "mercury" in any case; nothing otherwise.
std::optional<Planet> ParsePlanet(std::string_view text);

// An observer on the WGS84 ellipsoid.
struct Site {
  double latitude = 0.0;   // degrees, geodetic, north positive
  double longitude = 0.0;  // degrees, east positive
  double height = 0.0;     // metres above the ellipsoid
  // Air at the site for refraction; without them a standard atmosphere at
  // the height (1013.25 hPa and 15 °C at sea level).
  std::optional<double> pressure;     // hPa
  std::optional<double> temperature;  // °C
};

// The pressure (hPa) and temperature (°C) refraction uses at the site.
double SitePressure(const Site& site);
double SiteTemperature(const Site& site);

struct Conventions {
  // Semi-diameters at 1 au in arcseconds: NASA's transit tables by default
  // (Sun 959.63", Venus 8.41", Mercury 3.36"); a planet radius unset takes
  // the planet's default.
  double sun_radius = 959.63;
  std::optional<double> planet_radius;
  // Multiplies the planet's topocentric parallax relative to the Sun
  // (topocentric minus geocentric offset from the Sun's centre): what a
  // different astronomical unit would show. 1 is the sky as it is.
  double parallax_scale = 1.0;
  // TT - UTC in seconds, overriding the leap-second table and the forecast
  // (for comparing with tables computed under a given Delta T).
  std::optional<double> delta_t;
  // Refraction in the camera model and the Sun's altitude; off shows the
  // geometric sky (for checks).
  bool refraction = true;
};

// The planet's semi-diameter at 1 au under the conventions, arcseconds.
double PlanetRadius(Planet planet, const Conventions& conventions);

// ---- Time ------------------------------------------------------------------

// "YYYY-MM-DDTHH:MM:SS[.s...]Z" (the Z may be left out) to POSIX seconds;
// std::invalid_argument for anything else, with the text in the message.
double ParseUtc(std::string_view text);
// POSIX seconds to "YYYY-MM-DDTHH:MM:SS.ssZ", rounded to hundredths.
std::string FormatUtc(double utc);
// "YYYY-MM-DD" to the POSIX seconds of its 00:00 UTC; std::invalid_argument
// for an impossible date.
double ParseDate(std::string_view text);

// TT - UTC in seconds at a UTC instant: 32.184 s plus the leap seconds of
// ERFA's table (eraDat) where the table is valid; beyond it, where the
// leap seconds are not yet known, Swiss Ephemeris's Delta T forecast
// (swe_deltat), with UT1 taken for UTC. Conventions::delta_t overrides both.
double TtMinusUtc(double utc, const Conventions& conventions = {});
// Whether TtMinusUtc at this instant comes from the forecast.
bool UsesDeltaTForecast(double utc);
// The sentence a report prints about the time scale at this instant.
std::string TimeScaleNote(double utc, const Conventions& conventions = {});

// ---- Places ----------------------------------------------------------------

// An apparent place of date (true equator and equinox): light time,
// aberration and light deflection included.
struct Place {
  double right_ascension = 0.0;  // degrees, [0, 360)
  double declination = 0.0;      // degrees
  double distance = 0.0;         // au
  double semidiameter = 0.0;     // arcseconds, at this distance
};

struct Observation {
  double utc = 0.0;
  bool topocentric = false;
  Place sun;
  // Topocentric with the parallax relative to the Sun scaled by
  // Conventions::parallax_scale.
  Place planet;
  // The planet's centre from the Sun's centre, unrefracted.
  double separation = 0.0;      // arcseconds
  double position_angle = 0.0;  // degrees from north through east, [0, 360)
  double east = 0.0;            // arcseconds, gnomonic tangent plane at the Sun
  double north = 0.0;           // arcseconds
  // Topocentric only (NaN without a site): the Sun's centre, refracted
  // unless Conventions::refraction is off; azimuth from north through east;
  // the parallactic angle at the Sun (from north to the zenith, through
  // east positive), degrees.
  double sun_altitude = 0.0;
  double sun_azimuth = 0.0;
  double parallactic_angle = 0.0;
};

// Geocentric without a site, topocentric with one. std::invalid_argument
// for an instant outside the ephemeris files (1800-2400) or a bad site;
// std::runtime_error if the ephemeris files cannot be read.
Observation Observe(Planet planet, const std::optional<Site>& site, double utc, const Conventions& conventions = {});

// ---- Contacts --------------------------------------------------------------

struct Contact {
  double utc = 0.0;
  double separation = 0.0;      // arcseconds
  double position_angle = 0.0;  // degrees
  double sun_altitude = 0.0;    // degrees, refracted; NaN without a site
};

// I: external ingress (separation = R_Sun + r_planet), II: internal ingress
// (R_Sun - r_planet), greatest: minimum separation, III: internal egress,
// IV: external egress. A grazing transit lacks II and III.
struct Transit {
  Planet planet = Planet::Venus;
  std::optional<Site> site;
  std::optional<Contact> I, II, greatest, III, IV;
  double minimum_separation = 0.0;   // arcseconds
  double sun_semidiameter = 0.0;     // arcseconds, at greatest
  double planet_semidiameter = 0.0;  // arcseconds, at greatest
};

// Raised when the planet does not cross the Sun on the date asked for.
class NoTransit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The transit whose geocentric greatest falls on `date` (POSIX seconds of
// 00:00 UTC of the day, as ParseDate gives it), geocentric or for the site.
// Contact times are found to a millisecond. NoTransit if there is none.
Transit FindContacts(Planet planet, double date, const std::optional<Site>& site,
                     const Conventions& conventions = {});

// A time of day (seconds after 00:00) on the transit's date as the instant
// within 12 hours of `greatest`.
double InstantNear(double greatest, double seconds_of_day);

// ---- The camera ------------------------------------------------------------

// A camera fixed on its mount at the site. Double exposure (interval > 0):
// the camera is level (picture up = towards the zenith) and the picture's
// content is turned by `rotation` counter-clockwise (the camera turned
// clockwise); the two exposures at `utc` and `utc + interval` each show the
// Sun and the planet. Each exposure's theta' counts from the straight line
// Sun 1 -> Sun 2, which leaves the Sun's curved diurnal path by
// (dH/2) sin(declination) at either end (about 0.12° over 150 s in June):
// the model includes it, as it includes refraction. Single exposure
// (interval 0): the picture is turned so that x' (the Sun's apparent
// diurnal drift at that instant, i.e. west) points `rotation` degrees
// counter-clockwise from the picture's x axis, the angle `venusfit measure`
// is given. A mirrored picture is flipped east-west before the turn.
struct Camera {
  Site site;
  double utc = 0.0;       // true UTC of the (first) exposure, mid-exposure
  double interval = 0.0;  // seconds to the second exposure; 0: single
  double rotation = 0.0;  // degrees, see above
  bool mirrored = false;
};

// One disc as the photograph shows it, in arcseconds on the picture plane
// from the camera's pointing (the Sun's refracted centre half-way through
// the exposures): x to the right, y DOWN as in the picture's pixels. The
// radius is the one a circle fitted to the refraction-flattened disc gives;
// the outline itself is, to a few hundredths of an arcsecond, an ellipse
// about (x, y) whose short axis points towards the zenith.
struct Disc {
  double x = 0.0;
  double y = 0.0;
  double radius = 0.0;
  double semi_major = 0.0;  // arcseconds
  double semi_minor = 0.0;  // arcseconds
  // The short axis's direction, degrees counter-clockwise from the
  // picture's x axis with y up, in [-90, 90].
  double minor_angle = 0.0;
};

// rho', theta', x', y' exactly as venusfit measure evaluates the circles.
struct FramePosition {
  double rho = 0.0;    // solar radii (the measured radius of its Sun image)
  double theta = 0.0;  // degrees counter-clockwise from x'
  double x = 0.0;      // solar radii along x'
  double y = 0.0;      // solar radii along y'
};

struct View {
  int sun_images = 1;          // 1 single, 2 double exposure
  std::array<double, 2> utc{};  // the true instants of the exposures
  std::array<Disc, 2> sun{};     // [1] only for a double exposure
  std::array<Disc, 2> planet{};
  std::array<FramePosition, 2> position{};
  // Double exposure: the direction of Sun 1 -> Sun 2, degrees
  // counter-clockwise from the picture's x axis with y up.
  double shift_angle = 0.0;
  std::array<Observation, 2> observation{};  // the sky at each exposure
};

// What the camera photographs. std::invalid_argument for a negative or
// non-finite interval or the Sun below the horizon.
View Photograph(Planet planet, const Camera& camera, const Conventions& conventions = {});

// The position in venusfit's frame predicted for an instant: with a site
// an upright, unmirrored single exposure at the instant (x' along the
// Sun's apparent drift, y' its left-hand normal); without one the
// equatorial frame (x' west along the parallel of declination, y' north,
// theta' = PA + 90°) with the geocentric semi-diameter.
FramePosition PredictFrame(Planet planet, const std::optional<Site>& site, double utc,
                           const Conventions& conventions = {});

}  // namespace sky
