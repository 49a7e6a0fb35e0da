/*
 * Predicts a transit for a place on Earth or for the Earth's centre, and writes the contact times
 * and the planet's positions. The words become one set of options, and checks between options wait
 * until all words are read. The contact search runs first, because its greatest instant gives a
 * date to the bare times of day from --at. Each such time becomes one position record, and the
 * same records then feed either the JSON or the text writer. Whether a site was given decides the
 * axes, the text columns and the closing note.
 */
#include "cli/predict_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "angles/angles.h"
#include "cli/options.h"
#include "sky/sky.h"

namespace cli {

// The default radii are quoted here as text, while the code takes them from sky::Conventions and
// sky::PlanetRadius, so a change there has to be copied here.
const char* const PredictUsage =
    "usage: venusfit predict --planet venus|mercury --date YYYY-MM-DD [--site LAT,LON[,HEIGHT]]\n"
    "                        [--at HH:MM:SS ...] [--sun-radius ARCSEC] [--planet-radius ARCSEC]\n"
    "                        [--pressure HPA] [--temperature CELSIUS] [--json]\n"
    "\n"
    "Predicts a transit of Venus or Mercury: the contact times I, II, greatest, III and IV\n"
    "in UTC, the minimum separation of the centres and the semi-diameters, and for each\n"
    "--at the planet's position as venusfit measures it.\n"
    "  --planet venus|mercury  the planet\n"
    "  --date YYYY-MM-DD       the transit's date as published (that of greatest transit, UTC)\n"
    "  --site LAT,LON[,HEIGHT] the observer: latitude and longitude in degrees (north and east\n"
    "                          positive), height in metres above the WGS84 ellipsoid (default 0);\n"
    "                          without it the prediction is geocentric\n"
    "  --at HH:MM:SS           a UTC time of day, taken within 12 hours of greatest transit;\n"
    "                          may be given more than once or followed by several times\n"
    "  --sun-radius ARCSEC     the Sun's semi-diameter at 1 au (default 959.63)\n"
    "  --planet-radius ARCSEC  the planet's semi-diameter at 1 au (default Venus 8.41,\n"
    "                          Mercury 3.36)\n"
    "  --pressure HPA          air pressure at the site for refraction (default: standard\n"
    "  --temperature CELSIUS   atmosphere at the site's height)\n"
    "  --json                  one JSON object instead of the text\n"
    "  --help                  show this text\n"
    "\n"
    "Positions: rho' in solar radii, theta' in degrees counter-clockwise from x', x' and y'\n"
    "in solar radii. With a site, x' points along the Sun's drift in a fixed camera and y'\n"
    "to its left on an upright picture (refraction included); without one, x' points west\n"
    "and y' north.\n";

namespace {

// planet and date hold placeholders until their options are seen; planet_given and a local flag in
// ParseOptions tell a real value from these. An empty site means a geocentric prediction. pressure
// and temperature are kept apart from site because they may be read before it.
struct Options {
  sky::Planet planet = sky::Planet::Venus;
  bool planet_given = false;
  std::string date_text;
  double date = 0.0;
  std::optional<sky::Site> site;
  std::optional<double> pressure, temperature;
  std::vector<double> at;  // seconds of the day
  sky::Conventions conventions;
  bool json = false;
  bool help = false;
};

sky::Site ParseSite(const std::string& text) {
  const std::optional<sky::Site> site = ReadSite(text);
  if (!site) throw UsageError{"--site wants LAT,LON[,HEIGHT] (degrees, degrees east, metres), not \"" + text + "\""};
  return *site;
}

// "HH:MM[:SS[.s]]" to seconds of the day.
double ParseTimeOfDay(const std::string& text) {
  const auto bad = [&] { return UsageError{"--at wants a UTC time of day HH:MM:SS, not \"" + text + "\""}; };
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() < 2 || parts.size() > 3) throw bad();
  double h, m, s = 0.0;
  // Lets only digits and points through, because ReadNumber would also take a sign or an exponent:
  // "-5" and "1e1" stop here, and no test for negative values is needed later.
  for (const std::string& p : parts)
    if (p.empty() || p.find_first_not_of("0123456789.") != std::string::npos) throw bad();
  // Hours and minutes must be whole and seconds below 60, so 23:59:60 is refused. The order of the
  // tests matters: h and m have no value until ReadNumber has succeeded.
  if (!ReadNumber(parts[0], h) || !ReadNumber(parts[1], m) || (parts.size() == 3 && !ReadNumber(parts[2], s)) ||
      h != std::floor(h) || m != std::floor(m) || h > 23 || m > 59 || s >= 60)
    throw bad();
  // 05:30:15.5 gives 18000 + 1800 + 15.5 = 19815.5.
  return h * 3600 + m * 60 + s;
}

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  bool date_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Bound to the option's own word, so the radius error still names the option after value() has
    // moved i on.
    const std::string& arg = args[i];
    const auto value = [&](const char* what) -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{arg + " needs " + what};
      return args[++i];
    };
    const auto radius = [&](const std::string& text) {
      double v;
      if (!ReadNumber(text, v) || v <= 0.0 || v > 5000.0)
        throw UsageError{arg + " wants a semi-diameter in arcseconds above 0, not \"" + text + "\""};
      return v;
    };
    if (arg == "--help") {
      o.help = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--planet") {
      const std::string& text = value("venus or mercury");
      const auto p = sky::ParsePlanet(text);
      if (!p) throw UsageError{"--planet wants venus or mercury, not \"" + text + "\""};
      o.planet = *p;
      o.planet_given = true;
    } else if (arg == "--date") {
      o.date_text = value("a date YYYY-MM-DD");
      // ParseDate reports bad text as std::invalid_argument, which the handler around ParseOptions
      // does not catch. As a UsageError it ends with status 2 and the usage text.
      try {
        o.date = sky::ParseDate(o.date_text);
      } catch (const std::invalid_argument&) {
        throw UsageError{"--date wants a date YYYY-MM-DD, not \"" + o.date_text + "\""};
      }
      date_given = true;
    } else if (arg == "--site") {
      o.site = ParseSite(value("LAT,LON[,HEIGHT]"));
    } else if (arg == "--at") {
      // One --at may head several times: the loop below takes words until one starts with "--", so
      // "--at 05:00:00 06:00:00 --json" gives two times and leaves --json to be read next. A word
      // such as "-5" is taken as a time and refused.
      o.at.push_back(ParseTimeOfDay(value("a time of day HH:MM:SS")));
      while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o.at.push_back(ParseTimeOfDay(args[++i]));
    } else if (arg == "--sun-radius") {
      o.conventions.sun_radius = radius(value("a semi-diameter in arcseconds"));
    } else if (arg == "--planet-radius") {
      o.conventions.planet_radius = radius(value("a semi-diameter in arcseconds"));
    } else if (arg == "--pressure") {
      const std::string& text = value("a pressure in hPa");
      double v;
      if (!ReadNumber(text, v) || v < 0.0 || v > 1200.0)
        throw UsageError{"--pressure wants hPa from 0 to 1200, not \"" + text + "\""};
      o.pressure = v;
    } else if (arg == "--temperature") {
      const std::string& text = value("a temperature in °C");
      double v;
      if (!ReadNumber(text, v) || v < -90.0 || v > 60.0)
        throw UsageError{"--temperature wants °C from -90 to 60, not \"" + text + "\""};
      o.temperature = v;
    } else {
      throw UsageError{"unknown option " + arg};
    }
  }
  if (o.help) return o;
  if (!o.planet_given) throw UsageError{"--planet is needed"};
  if (!date_given) throw UsageError{"--date is needed"};
  if ((o.pressure || o.temperature) && !o.site) throw UsageError{"--pressure and --temperature go with --site"};
  // Copied only now that all words are read, so --pressure may stand before --site and a second
  // --site does not lose it. A value not given stays empty in the site.
  if (o.site) {
    o.site->pressure = o.pressure;
    o.site->temperature = o.temperature;
  }
  return o;
}

// Characters on the screen: UTF-8 continuation bytes take no column.
std::size_t Width(const std::string& text) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx, which the mask picks out: "12.50°" has 7 bytes and
  // counts 6.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Pad(std::string text, std::size_t width) {
  const std::size_t w = Width(text);
  // A text as wide as the column or wider still gets one blank, so neighbouring columns do not run
  // together: "12.50°" padded to 9 gets three blanks, a text of 9 gets one.
  text.append(w < width ? width - w : 1, ' ');
  return text;
}

// JSON numbers rounded to what the prediction is good for.
double Round(double v, int decimals) {
  // 0.123456 to 4 decimals: 1234.56 rounds to 1235, which gives 0.1235. Halves go away from zero,
  // and NaN stays NaN.
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

struct Position {
  double utc;
  sky::Observation sky;
  std::optional<sky::FramePosition> frame;  // none with the Sun below the horizon
};

// The same keys are written whatever the options, with null where there is no value, so a reader
// of the JSON can rely on the names.
void WriteJson(const Options& o, const sky::Transit& t, const std::vector<Position>& positions, std::ostream& out) {
  nlohmann::ordered_json j;
  j["planet"] = sky::PlanetName(o.planet);
  j["date"] = o.date_text;
  if (o.site)
    j["site"] = {{"latitude", o.site->latitude}, {"longitude", o.site->longitude}, {"height", o.site->height}};
  else
    j["site"] = nullptr;
  nlohmann::ordered_json contacts;
  // Pointers to the optionals, so *c is the optional and (*c)-> reaches the contact. A contact
  // that does not occur, such as II and III when the planet only grazes the limb, becomes null.
  const std::pair<const char*, const std::optional<sky::Contact>*> all[] = {
      {"I", &t.I}, {"II", &t.II}, {"greatest", &t.greatest}, {"III", &t.III}, {"IV", &t.IV}};
  for (const auto& [name, c] : all) contacts[name] = *c ? nlohmann::ordered_json(sky::FormatUtc((*c)->utc)) : nullptr;
  j["contacts"] = contacts;
  j["minimum_separation"] = Round(t.minimum_separation, 3);
  j["sun_semidiameter"] = Round(t.sun_semidiameter, 3);
  j["planet_semidiameter"] = Round(t.planet_semidiameter, 3);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Position& p : positions) {
    nlohmann::ordered_json e;
    e["ut"] = sky::FormatUtc(p.utc);
    e["separation"] = Round(p.sky.separation, 3);
    e["position_angle"] = Round(p.sky.position_angle, 4);
    // The arguments are worked out before this function can look at p.frame, which is why the
    // calls below pass 0 themselves when it is empty; reading through an empty optional would be
    // undefined.
    const auto frame = [&](double v, int decimals) {
      return p.frame ? nlohmann::ordered_json(Round(v, decimals)) : nlohmann::ordered_json(nullptr);
    };
    e["rho"] = frame(p.frame ? p.frame->rho : 0, 7);
    e["theta"] = frame(p.frame ? p.frame->theta : 0, 4);
    e["x"] = frame(p.frame ? p.frame->x : 0, 7);
    e["y"] = frame(p.frame ? p.frame->y : 0, 7);
    e["sun_altitude"] =
        std::isnan(p.sky.sun_altitude) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Round(p.sky.sun_altitude, 3));
    list.push_back(e);
  }
  j["positions"] = list;
  out << j.dump(2) << "\n";
}

void WriteText(const Options& o, const sky::Transit& t, const std::vector<Position>& positions, std::ostream& out) {
  const std::string name = o.planet == sky::Planet::Venus ? "Venus" : "Mercury";
  out << "Transit of " << name << ", " << o.date_text;
  if (o.site)
    out << ", seen from latitude " << Fixed(o.site->latitude, 4) << "°, longitude " << Fixed(o.site->longitude, 4)
        << "°, height " << Fixed(o.site->height, 0) << " m\n";
  else
    out << ", geocentric\n";
  out << "\n" << (o.site ? "Contact   UTC                       PA       Sun altitude\n"
                         : "Contact   UTC                       PA\n");
  const std::pair<const char*, const std::optional<sky::Contact>*> all[] = {
      {"I", &t.I}, {"II", &t.II}, {"greatest", &t.greatest}, {"III", &t.III}, {"IV", &t.IV}};
  for (const auto& [label, c] : all) {
    std::string line = label;
    line.resize(10, ' ');
    if (!*c) {
      out << line << "none\n";
      continue;
    }
    const std::string pa = Fixed((*c)->position_angle, 2) + "°";
    out << line << sky::FormatUtc((*c)->utc) << "   " << (o.site ? Pad(pa, 9) + Fixed((*c)->sun_altitude, 2) + "°" : pa)
        << "\n";
  }
  out << "\n" << Pad("Minimum separation", 23) << Fixed(t.minimum_separation, 3) << "\"\n";
  out << Pad("Sun semi-diameter", 23) << Fixed(t.sun_semidiameter, 3) << "\" (at greatest; "
      << Fixed(o.conventions.sun_radius, 2) << "\" at 1 au)\n";
  out << Pad(name + " semi-diameter", 23) << Fixed(t.planet_semidiameter, 3) << "\" (at greatest; "
      << Fixed(sky::PlanetRadius(o.planet, o.conventions), 3) << "\" at 1 au)\n";
  out << Pad("Time scale", 23) << sky::TimeScaleNote(t.greatest->utc, o.conventions) << "\n";
  // Without --at the note on the axes is left out too, as there are no x' and y' to explain.
  if (positions.empty()) return;
  out << "\nUTC                       separation  PA         rho'        theta'     x'          y'"
      << (o.site ? "          Sun altitude" : "") << "\n";
  for (const Position& p : positions) {
    std::string line = sky::FormatUtc(p.utc) + "   ";
    const auto column = [&](const std::string& text, std::size_t width) { line += Pad(text, width); };
    column(Fixed(p.sky.separation, 3) + "\"", 12);
    column(Fixed(p.sky.position_angle, 4) + "°", 11);
    if (p.frame) {
      column(Fixed(p.frame->rho, 7), 12);
      column(Fixed(p.frame->theta, 4) + "°", 11);
      column(Fixed(p.frame->x, 7), 12);
      column(Fixed(p.frame->y, 7), 12);
    } else {
      // 47 is the sum of the four columns this replaces (12 + 11 + 12 + 12), so the altitude stays
      // under its heading.
      column("(the Sun is below the horizon)", 47);
    }
    if (o.site) line += Fixed(p.sky.sun_altitude, 2) + "°";
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  if (o.site)
    out << "\nx' along the Sun's drift in a fixed camera, y' to its left on an upright picture; refraction included.\n";
  else
    out << "\nx' west, y' north (theta' = PA + 90°); geocentric, without refraction.\n";
}

}  // namespace

int PredictCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  try {
    o = ParseOptions(args);
  } catch (const UsageError& e) {
    err << "venusfit predict: " << e.Message << "\n" << PredictUsage;
    return 2;
  }
  // Answered before any ephemeris work, since planet and date may still be placeholders.
  if (o.help) {
    out << PredictUsage;
    return Finished(out, err, "predict", 0);
  }
  try {
    const sky::Transit t = sky::FindContacts(o.planet, o.date, o.site, o.conventions);
    std::vector<Position> positions;
    for (double seconds : o.at) {
      Position p;
      // Turns a time of day into the instant within 12 hours of greatest transit: with greatest at
      // 00:30, 23:50 falls on the day before.
      p.utc = sky::InstantNear(t.greatest->utc, seconds);
      p.sky = sky::Observe(o.planet, o.site, p.utc, o.conventions);
      // The frame is worked out for a geocentric view or a Sun strictly above the horizon. At an
      // altitude of -2° the separation and position angle are still given, but the writers show
      // null or a note in place of rho', theta', x' and y'.
      if (!o.site || p.sky.sun_altitude > 0.0) p.frame = sky::PredictFrame(o.planet, o.site, p.utc, o.conventions);
      positions.push_back(p);
    }
    if (o.json)
      WriteJson(o, t, positions, out);
    else
      WriteText(o, t, positions, out);
    return Finished(out, err, "predict", 0);
  } catch (const std::exception& e) {
    err << "venusfit predict: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace cli
