/*
 * Combines the transit logs of several stations into one parallax scale and reports it as text or
 * JSON, with an optional plot. The arguments are checked before an ephemeris or a log is touched.
 * For each station the greatest transit at its site is found first, since it turns clock readings
 * into instants; the observations of the stations then go into a single fit. Stations, fit results
 * and plot labels are matched by index alone, so they must stay in command-line order. A usage
 * error ends with status 2, other exceptions with 1.
 */
#include "cli/parallax_command.h"

#include "cli/options.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "reduce/log.h"
#include "reduce/parallax.h"
#include "reduce/parallax_plot.h"
#include "reduce/plot.h"
#include "reduce/sky_ephemeris.h"
#include "sky/sky.h"

namespace cli {

// The default interval sigma is quoted here as text, while the code takes it from
// reduce::IntervalTiming, so a change there has to be copied here.
const char* const ParallaxUsage =
    "usage: venusfit parallax --planet venus|mercury --date YYYY-MM-DD\n"
    "                         --station LAT,LON[,HEIGHT]:LOG[,LOG...] --station ... [--json] [--plot FILE]\n"
    "                         [--interval-sigma S]\n"
    "\n"
    "Reduces each station's positions as venusfit reduce does (its own clock offset,\n"
    "mirror and orientation), then fits the one unknown the stations share: the scale\n"
    "of the planet's parallax relative to the ephemeris's (1 = the IAU astronomical\n"
    "unit). The planet's track across its direction is taken as one for all stations,\n"
    "so the scale rests on how far apart the stations' tracks lie, which a clock error\n"
    "(along the track) cannot imitate. Prints the astronomical unit and the solar\n"
    "parallax that follow, and the error budget.\n"
    "\n"
    "  --planet P          venus or mercury\n"
    "  --date YYYY-MM-DD   the transit's date (of greatest transit, UTC)\n"
    "  --station LAT,LON[,H]:LOG[,LOG...]\n"
    "                      one station: its geodetic latitude and longitude (degrees,\n"
    "                      east positive), height (metres), and its logs (a\n"
    "                      <base>Fit.csv results file, or the CSV or JSON Lines that\n"
    "                      venusfit measure prints); two or more stations\n"
    "  --json              one JSON object instead of the text\n"
    "  --plot FILE         draw the tracks and their separation as PNG, SVG or PDF (by\n"
    "                      the extension)\n"
    "  --interval-sigma S  how finely the double exposures' intervals were timed, in\n"
    "                      seconds (default 0.01, an interval timer; about 0.3 for\n"
    "                      intervals from whole-second EXIF times): sets how far the\n"
    "                      Sun's radius measured by their drift is trusted\n";

namespace {

struct StationOption {
  std::string Text;  // LAT,LON[,H] as given
  sky::Site Site;
  std::vector<std::string> Logs;
};

// Planet is optional so that Parse can tell a missing --planet from a given one. Once Parse
// returns without help, Planet is set, Date is not empty and there are at least two stations,
// which is why later code dereferences Planet unchecked.
struct Options {
  std::optional<sky::Planet> Planet;
  std::string Date;
  std::vector<StationOption> Stations;
  bool Json = false;
  std::string Plot;
  double IntervalSigma = reduce::IntervalTiming;
};

// The first colon ends the site, so a log's path may hold further colons, but not a comma.
// "48.2,16.4,200:a.csv,,b.csv" gives the site text "48.2,16.4,200" and two logs, as empty names
// are dropped. Nothing is returned for a missing colon, a bad site or no log name.
std::optional<StationOption> ParseStation(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  StationOption s;
  s.Text = text.substr(0, colon);
  const std::optional<sky::Site> site = ReadSite(s.Text);
  if (!site) return std::nullopt;
  s.Site = *site;
  for (const std::string& log : Split(text.substr(colon + 1), ','))
    if (!log.empty()) s.Logs.push_back(log);
  if (s.Logs.empty()) return std::nullopt;
  return s;
}

// Walks the words once, left to right. A repeated --station adds a station, while a repeated
// --planet, --date, --plot or --interval-sigma replaces the earlier value. What is missing is
// judged only after the loop, so the options may come in any order.
Options Parse(const std::vector<std::string>& args, bool& help) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const char* what) {
      if (i + 1 >= args.size()) throw UsageError{arg + " needs " + what};
      return args[++i];
    };
    if (arg == "--help") {
      help = true;
    } else if (arg == "--planet") {
      const std::string v = value("venus or mercury");
      o.Planet = sky::ParsePlanet(v);
      if (!o.Planet) throw UsageError{"unknown planet \"" + v + "\" (venus or mercury)"};
    } else if (arg == "--date") {
      o.Date = value("a date YYYY-MM-DD");
    } else if (arg == "--station") {
      const std::string v = value("LAT,LON[,HEIGHT]:LOG[,LOG...]");
      const std::optional<StationOption> s = ParseStation(v);
      if (!s)
        throw UsageError{"the station \"" + v +
                         "\" is not LAT,LON[,HEIGHT]:LOG[,LOG...] in degrees and metres with a log"};
      o.Stations.push_back(*s);
    } else if (arg == "--interval-sigma") {
      const std::string v = value("seconds");
      if (!ReadNumber(v, o.IntervalSigma) || !(o.IntervalSigma > 0) || o.IntervalSigma > 60)
        throw UsageError{"--interval-sigma needs seconds above 0 and up to 60, not \"" + v + "\""};
    } else if (arg == "--json") {
      o.Json = true;
    } else if (arg == "--plot") {
      o.Plot = value("a file name");
      // Checked here so that a bad extension is refused before the fit and not after it.
      if (!reduce::PlotFormatKnown(o.Plot)) throw UsageError{"the plot's name must end in .png, .svg or .pdf"};
    } else {
      throw UsageError{"unknown argument " + arg};
    }
  }
  // Help skips the checks for missing options, but a bad option anywhere among the words still
  // throws, as the loop has run to its end.
  if (help) return o;
  if (!o.Planet) throw UsageError{"--planet is needed"};
  if (o.Date.empty()) throw UsageError{"--date is needed"};
  // Each station supplies one offset across the track, and the fit has two unknowns to settle with
  // them, K and the shared offset.
  if (o.Stations.size() < 2) throw UsageError{"two stations or more are needed (--station)"};
  return o;
}

// Photographs, not images: a double exposure gives two positions.
std::size_t Photographs(const reduce::StationResult& st) {
  std::set<std::string> names;
  for (const reduce::PhotoResult& p : st.Photos) names.insert(p.Obs.Photo);
  return names.size();
}

// Row s joins o.Stations[s] with entry s of five lists in the result, so each of them needs an
// entry for every station.
void PrintText(std::ostream& out, const Options& o, const reduce::ParallaxResult& r) {
  out << sky::PlanetName(*o.Planet) << " " << o.Date << ": " << o.Stations.size() << " stations\n\n";
  out << "station                     photos  clock offset (s)   picture   offset across (\")   per unit of K (\")"
         "  sigma scale\n";
  for (std::size_t s = 0; s < o.Stations.size(); ++s) {
    const reduce::StationResult& st = r.Stations[s];
    char line[300];
    std::snprintf(line, sizeof line, "%-27s %6zu  %+7.2f ± %5.2f    %-8s  %+8.4f ± %6.4f   %+9.3f          %5.3f\n",
                  o.Stations[s].Text.c_str(), Photographs(st), st.ClockOffset, st.ClockOffsetSigma,
                  st.Mirrored ? "mirrored" : "upright", r.Offsets[s], r.OffsetSigmas[s], r.OffsetSlopes[s],
                  r.SigmaFactors[s]);
    out << line;
  }
  out << "\n";
  out << "Positions about the stations' tracks: chi-square " << Fixed(r.PositionsChi2, 2) << " for "
      << r.PositionsDof << " degrees of freedom with the measurements' sigmas;\n"
         "each station's sigmas scaled by its own scatter (sigma scale)\n";
  out << "Shared offset across the track: " << Fixed(r.SharedOffset, 3, true) << "\"; chi-square "
      << Fixed(r.Chi2, 2) << " for " << r.Dof << " degrees of freedom";
  // Two offsets less two unknowns leave nothing to test the fit with, so the chi-square carries no
  // information here.
  if (r.Dof == 0) out << " (two stations: their offsets fix K and the shared offset exactly)";
  out << "\n";
  out << "O-C about the stations' tracks, rms: " << Fixed(r.ResidualRms, 3) << "\"";
  if (r.Outliers > 0) out << "; " << r.Outliers << " outlier" << (r.Outliers > 1 ? "s" : "") << " left out";
  out << "\n\n";
  out << "Parallax scale K: " << Fixed(r.Scale, 5) << " ± " << Fixed(r.ScaleSigma, 5) << "\n";
  out << "Astronomical unit: " << Fixed(r.Au, 0) << " ± " << Fixed(r.AuSigma, 0) << " km (IAU: "
      << Fixed(reduce::AuKm, 1) << " km)\n";
  out << "Solar parallax: " << Fixed(r.SolarParallax, 5) << " ± " << Fixed(r.SolarParallaxSigma, 5)
      << "\" (IAU: " << Fixed(reduce::SolarParallaxArcsec, 6) << "\")\n\n";
  out << "Error budget of K (1 sigma):\n";
  // Takes a sigma in units of K and adds its share of K in percent: 0.0049 at K = 0.98 prints as
  // 0.00490 (0.500 %).
  auto budget = [&](const std::string& what, double sigma) {
    char line[200];
    std::snprintf(line, sizeof line, "  %-58s %.5f (%.3f %%)\n", what.c_str(), sigma, 100 * sigma / r.Scale);
    out << line;
  };
  budget("the positions through the fit", r.FitSigma);
  const reduce::DriftRadius& d = r.Radius;
  // The radius results are ratios to the conventional radius, so multiplying by it gives
  // arcseconds. K is proportional to the radius, so multiplying a ratio's sigma by K gives the
  // error of K: 0.002 at K = 1 is 0.00200.
  const double sun = reduce::ConventionalSunRadius;
  budget("the Sun's radius " + Fixed(sun * d.Ratio, 3) + " ± " + Fixed(sun * d.Sigma, 3) + "\" taken", r.RadiusSigma);
  // The indented rows explain the radius row and are not further terms of the total.
  if (d.Count > 0) {
    budget("  the drift of " + std::to_string(d.Count) + " double exposures: " + Fixed(sun * d.DriftRatio, 3) +
               " ± " + Fixed(sun * d.DriftSigma, 3) + "\"",
           r.Scale * d.DriftSigma);
    budget("    from their scatter", r.Scale * d.StatisticalSigma);
    budget("    from the intervals, timed to " + Fixed(o.IntervalSigma, 2) + " s", r.Scale * d.TimingSigma);
  }
  budget("  the conventional " + Fixed(sun, 2) + " ± " + Fixed(reduce::SunRadiusUncertainty, 1) +
             "\" (measured radii differ)",
         r.Scale * reduce::SunRadiusUncertainty / sun);
  budget("together", r.ScaleSigma);
  out << "The positions are measured in solar radii, so K follows the Sun's true radius\n"
         "in proportion. A double exposure measures that radius: its Sun drifts at the\n"
         "known rate over the interval, against the Sun's own size on the picture. The\n"
         "radius taken weighs the drifts' radius with the conventional one by their\n"
         "sigmas.";
  if (d.Count == 0) out << " Without double exposures the conventional radius stands.";
  out << "\n"
         "Each station's sigmas are scaled by its scatter about its track over its\n"
         "degrees of freedom, taken at one sigma above the scatter so that a small one\n"
         "found by luck does not narrow them (sigma scale). The clocks do not enter K:\n"
         "a clock error moves a track along itself.\n";
}

void PrintJson(std::ostream& out, const Options& o, const reduce::ParallaxResult& r) {
  using nlohmann::ordered_json;
  // ordered_json keeps the keys in the order they are added, where plain json would sort them.
  ordered_json j;
  ordered_json stations = ordered_json::array();
  for (std::size_t s = 0; s < o.Stations.size(); ++s) {
    const reduce::StationResult& st = r.Stations[s];
    stations.push_back(ordered_json{{"site", o.Stations[s].Text},
                                    {"photos", Photographs(st)},
                                    {"clock_offset", st.ClockOffset},
                                    {"clock_offset_sigma", st.ClockOffsetSigma},
                                    {"mirrored", st.Mirrored}});
  }
  j["stations"] = stations;
  j["parallax_scale"] = r.Scale;
  j["parallax_scale_sigma"] = r.ScaleSigma;
  j["au_km"] = r.Au;
  j["au_km_sigma"] = r.AuSigma;
  j["solar_parallax"] = r.SolarParallax;
  j["solar_parallax_sigma"] = r.SolarParallaxSigma;
  j["residual_rms"] = r.ResidualRms;
  j["outliers"] = r.Outliers;
  // The replace handler puts U+FFFD for bytes that are not UTF-8, where the default handler would
  // throw. Non-finite numbers come out as null.
  out << j.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace

int ParallaxCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  // UsageError does not derive from std::exception, so the second try block would not catch it:
  // whatever throws it has to stay inside this one.
  try {
    bool help = false;
    o = Parse(args, help);
    if (help) {
      out << ParallaxUsage;
      return Finished(out, err, "parallax", 0);
    }
  } catch (const UsageError& e) {
    err << "venusfit parallax: " << e.Message << "\n" << ParallaxUsage;
    return 2;
  }
  try {
    double date = 0;
    // The inner try gives a malformed date status 2 and the usage text; the outer handler would
    // make it status 1.
    try {
      date = sky::ParseDate(o.Date);
    } catch (const std::invalid_argument&) {
      err << "venusfit parallax: \"" << o.Date << "\" is not a date YYYY-MM-DD\n" << ParallaxUsage;
      return 2;
    }
    std::vector<reduce::ParallaxStation> stations;
    std::vector<std::string> skipped;
    for (const StationOption& so : o.Stations) {
      const sky::Transit transit = sky::FindContacts(*o.Planet, date, so.Site);
      if (!transit.greatest)
        throw reduce::ReduceError("the ephemeris gives no greatest transit for the station " + so.Text);
      reduce::ParallaxStation st;
      st.Site = so.Site;
      // Set before the ephemeris and the declination function are made, as both work from it.
      st.Greatest = transit.greatest->utc;
      const reduce::SkyEphemeris ephemeris(*o.Planet, so.Site, st.Greatest);
      // Gives the log reader the Sun's declination for a clock reading, which InstantNear first
      // turns into an instant by way of the greatest transit.
      auto declination = [&](double clock) {
        return ephemeris.SunDeclination(sky::InstantNear(st.Greatest, clock));
      };
      for (const std::string& log : so.Logs) {
        std::vector<reduce::Observation> part = reduce::ReadLog(ReadInput(log), log, declination, skipped);
        st.Observations.insert(st.Observations.end(), part.begin(), part.end());
      }
      stations.push_back(std::move(st));
    }
    const reduce::ParallaxResult result = reduce::FitParallax(*o.Planet, stations, o.IntervalSigma);
    if (o.Json)
      PrintJson(out, o, result);
    else
      PrintText(out, o, result);
    // The numbers are already written, so an exception from the plot gives status 1 after a
    // printed result.
    if (!o.Plot.empty()) {
      std::vector<reduce::ParallaxPlotStation> plotted;
      for (std::size_t s = 0; s < stations.size(); ++s)
        plotted.push_back({o.Stations[s].Text, stations[s].Site, stations[s].Greatest});
      reduce::WriteParallaxPlot(o.Plot, *o.Planet, plotted, result, o.Date);
    }
    // With --json these lines go to err, so that out holds one JSON object and nothing else; in
    // text they follow the result.
    for (const std::string& s : skipped) (o.Json ? err : out) << (o.Json ? "venusfit parallax: " : "") << "not measured, left out: " << s << "\n";
    return Finished(out, err, "parallax", 0);
  } catch (const std::exception& e) {
    err << "venusfit parallax: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace cli
