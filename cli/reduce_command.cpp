/*
 * Reduces the logs of one station from the command line: words become Options, logs become
 * observations, observations become one fitted result, and that is printed as text or JSON and
 * drawn if asked. ReduceCommand runs these steps in a fixed order, because the instant of greatest
 * transit, found from planet, date and site, anchors both the ephemeris and the reading of the
 * logs. Nothing of the result is printed before every log has been read and the fit has succeeded.
 * Faults in the command line end with status 2 and the usage text, other exceptions with status 1.
 */
#include "cli/reduce_command.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "reduce/log.h"
#include "reduce/plot.h"
#include "reduce/sky_ephemeris.h"
#include "reduce/station.h"
#include "sky/sky.h"

namespace cli {

// A const object at namespace scope is local to its source file unless declared extern first; the
// declaration in the header gives this one external linkage.
const char* const ReduceUsage =
    "usage: venusfit reduce --planet venus|mercury --date YYYY-MM-DD --site LAT,LON[,HEIGHT]\n"
    "                       [--json] [--plot FILE] [--mirrored|--upright] LOG...\n"
    "\n"
    "Compares every position measured at one station with the ephemeris for the site\n"
    "and fits the station's unknowns: the camera clock's offset (camera time - UTC),\n"
    "whether the picture is mirrored, the orientation of single exposures, and the\n"
    "track's offset across its direction, from which follow the minimum separation and\n"
    "the contact times within an hour of the photographs. Positions more than 5 sigma\n"
    "off the rest are named and left out of the fit.\n"
    "\n"
    "  LOG                 a <base>Fit.csv results file, or the CSV or JSON Lines that\n"
    "                      venusfit measure prints; - reads standard input\n"
    "  --planet P          venus or mercury\n"
    "  --date YYYY-MM-DD   the transit's date (of greatest transit, UTC)\n"
    "  --site LAT,LON[,H]  geodetic latitude and longitude (degrees, east positive) and\n"
    "                      height (metres)\n"
    "  --pressure HPA, --temperature C\n"
    "                      the air for refraction (default: a standard atmosphere)\n"
    "  --mirrored          the pictures are mirrored (a star diagonal); --upright: they\n"
    "                      are not; without either the data decide\n"
    "  --json              one JSON object instead of the text\n"
    "  --plot FILE         draw the track and O-C as PNG, SVG or PDF (by the extension)\n";

namespace {

// What Parse hands to ReduceCommand. Planet and Site are optional, and Date and Logs start empty,
// so that Parse can tell a missing word from a given one.
struct Options {
  std::optional<sky::Planet> Planet;
  std::string Date;
  std::optional<sky::Site> Site;
  bool Json = false;
  // Empty means that no plot is drawn.
  std::string Plot;
  // FromData also tells Parse that neither --mirrored nor --upright has been seen yet.
  reduce::MirrorChoice Mirror = reduce::MirrorChoice::FromData;
  std::vector<std::string> Logs;
};

// Walks the words once from left to right and throws UsageError at the first fault. A repeated
// option overwrites its earlier value, while logs add up. `help` is only ever set to true, so the
// caller must start it at false, and must test it before using the result, which may then lack
// planet, date, site and logs.
Options Parse(const std::vector<std::string>& args, bool& help) {
  Options o;
  // Held back until the loop is over: --pressure may stand before --site, and --site replaces the
  // whole Site.
  std::optional<double> pressure, temperature;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next word as the option's value and advances the loop's own i, so the loop does
    // not read that word as an option. With "--date D" at 0 and 1, i goes to 1 here and to 2 in
    // the loop. The word may begin with a dash, which a southern latitude needs. `arg` still names
    // the option afterwards, as it stays bound to the old element.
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
    } else if (arg == "--site") {
      const std::string v = value("LAT,LON[,HEIGHT]");
      o.Site = ReadSite(v);
      if (!o.Site) throw UsageError{"the site \"" + v + "\" is not LAT,LON[,HEIGHT] in degrees and metres"};
    } else if (arg == "--pressure" || arg == "--temperature") {
      double x = 0;
      const std::string v = value("a number");
      if (!ReadNumber(v, x)) throw UsageError{arg + " needs a number, not \"" + v + "\""};
      (arg == "--pressure" ? pressure : temperature) = x;
    } else if (arg == "--json") {
      o.Json = true;
    } else if (arg == "--plot") {
      o.Plot = value("a file name");
      if (!reduce::PlotFormatKnown(o.Plot)) throw UsageError{"the plot's name must end in .png, .svg or .pdf"};
    } else if (arg == "--mirrored" || arg == "--upright") {
      const auto choice = arg == "--mirrored" ? reduce::MirrorChoice::Mirrored : reduce::MirrorChoice::Upright;
      // Giving the same flag twice is accepted; only the opposite one is refused. After
      // --mirrored, --upright finds Mirror set to Mirrored and differing from its own choice.
      if (o.Mirror != reduce::MirrorChoice::FromData && o.Mirror != choice)
        throw UsageError{"--mirrored and --upright exclude each other"};
      o.Mirror = choice;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      // A lone "-" is not caught here but goes on to the logs, where it stands for standard input.
      // A log whose name starts with a dash has to be written with a directory, as in ./-name.
      throw UsageError{"unknown option " + arg};
    } else {
      o.Logs.push_back(arg);
    }
  }
  // Leaves before the checks for required options, so that --help works alone. The loop has run to
  // its end by now, so a faulty word before or after --help is still an error.
  if (help) return o;
  if (!o.Planet) throw UsageError{"--planet is needed"};
  if (o.Date.empty()) throw UsageError{"--date is needed"};
  if (!o.Site) throw UsageError{"--site is needed"};
  if (o.Logs.empty()) throw UsageError{"no measurements to reduce"};
  // Site is known to be set from the check above. An option that was not given passes on an empty
  // optional.
  o.Site->pressure = pressure;
  o.Site->temperature = temperature;
  return o;
}

// Dereferences o.Site and o.Planet unchecked, relying on Parse to have refused options without
// them.
void PrintText(std::ostream& out, const Options& o, const reduce::StationResult& r,
               const std::vector<std::string>& skipped) {
  out << "Station " << Fixed(o.Site->latitude, 4) << ", " << Fixed(o.Site->longitude, 4) << ", "
      << Fixed(o.Site->height, 0) << " m; " << sky::PlanetName(*o.Planet) << " " << o.Date << "\n\n";
  out << "photo                        img  ut            rho'      rho'_c    theta'     theta'_c    "
         "O-C along \"       across \"       along R     across R\n";
  for (const reduce::PhotoResult& p : r.Photos) {
    std::string name = p.Obs.Photo;
    // The table shows the file name without its directories, at most 28 bytes wide: a name of 40
    // keeps its last 25 behind "...", which makes 28 and keeps the columns aligned.
    if (const std::size_t slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
    if (name.size() > 28) name = "..." + name.substr(name.size() - 25);
    char line[400];
    // The last column holds one remark, and the outlier mark wins over the guessed sigma. snprintf
    // cuts a line that outgrows the buffer instead of writing past it.
    std::snprintf(line, sizeof line, "%-28s %3d  %-12s %9.6f %9.6f %10.5f %10.5f %+7.3f ±%5.3f %+7.3f ±%5.3f %+9.2e %+9.2e%s\n",
                  name.c_str(), p.Obs.Image, p.Obs.Ut.c_str(), p.Obs.Rho, p.RhoC, p.Obs.Theta, p.ThetaC,
                  p.AlongArcsec, p.AlongSigmaArcsec, p.AcrossArcsec, p.AcrossSigmaArcsec, p.Along, p.Across,
                  p.Outlier ? "  OUTLIER" : p.Guessed ? "  (no sigma: 1 px taken)" : "");
    out << line;
  }
  out << "\n";
  out << "Clock offset (camera - UTC): " << Fixed(r.ClockOffset, 2, true) << " ± " << Fixed(r.ClockOffsetSigma, 2)
      << " s\n";
  out << "Picture: " << (r.Mirrored ? "mirrored" : "upright");
  // A forced choice has no rival fit to report. Otherwise the chi-square difference shows how
  // firmly the data decided: 24 is marked as weak, 25 is not.
  if (r.MirrorForced)
    out << " (as given)\n";
  else
    out << " (from the data: the other choice fits worse by chi-square " << Fixed(r.MirrorChi2Difference, 1)
        << (r.MirrorChi2Difference < 25 ? "; weakly decided" : "") << ")\n";
  if (r.HasOrientation)
    out << "Single exposures' orientation (theta' measured - computed): " << Fixed(r.Orientation, 4, true) << " ± "
        << Fixed(r.OrientationSigma, 4) << " deg\n";
  out << "O-C about the fitted track, rms: along " << Fixed(r.RmsAlong, 3) << "\", across " << Fixed(r.RmsAcross, 3)
      << "\"; the measurements' sigmas say " << Fixed(r.MeanSigma, 3) << "\"\n";
  out << "Chi-square " << Fixed(r.Chi2, 1) << " for " << r.Dof << " degrees of freedom\n";
  out << "Track offset across (measured - computed): " << Fixed(r.TrackOffset, 3, true) << " ± "
      << Fixed(r.TrackOffsetSigma, 3) << "\"\n";
  out << "Minimum separation: " << Fixed(r.MinimumSeparation, 3) << " ± " << Fixed(r.MinimumSeparationSigma, 3)
      << "\"\n";
  out << "Contacts from the fitted track (UTC):\n";
  bool any = false;
  // Contacts, ContactNames and ContactSigmas share the index k, so their orders must agree. An
  // empty contact is skipped before it is dereferenced.
  for (int k = 0; k < reduce::ContactCount; ++k) {
    if (!r.Contacts[k]) continue;
    any = true;
    char line[160];
    std::snprintf(line, sizeof line, "  %-9s %s ± %.2f s\n", reduce::ContactNames[k],
                  sky::FormatUtc(*r.Contacts[k]).c_str(), r.ContactSigmas[k]);
    out << line;
  }
  if (!any) out << "  none within an hour of the photographs\n";
  // Repeats the outliers with the photograph's full path, which the table above shortens.
  for (const reduce::PhotoResult& p : r.Photos)
    if (p.Outlier)
      out << "Outlier, left out of the fit: " << p.Obs.Photo << " image " << p.Obs.Image << " at " << p.Obs.Ut
          << " (O-C " << Fixed(p.AlongArcsec, 3, true) << "\" along, " << Fixed(p.AcrossArcsec, 3, true)
          << "\" across)\n";
  for (const std::string& s : skipped) out << "Not measured, left out: " << s << "\n";
}

// Writes a smaller set of results than PrintText: orientation, chi-square, rms and track offset
// are not in it. "along" and "across" are the values in arcseconds, not the table's last two
// columns in R. The ordered type keeps the keys in the order of insertion.
void PrintJson(std::ostream& out, const reduce::StationResult& r) {
  using nlohmann::ordered_json;
  ordered_json j;
  ordered_json photos = ordered_json::array();
  for (const reduce::PhotoResult& p : r.Photos)
    photos.push_back(ordered_json{{"photo", p.Obs.Photo},
                                  {"ut", p.Obs.Ut},
                                  {"image", p.Obs.Image},
                                  {"rho", p.Obs.Rho},
                                  {"theta", p.Obs.Theta},
                                  {"rho_c", p.RhoC},
                                  {"theta_c", p.ThetaC},
                                  {"along", p.AlongArcsec},
                                  {"across", p.AcrossArcsec},
                                  {"along_sigma", p.AlongSigmaArcsec},
                                  {"across_sigma", p.AcrossSigmaArcsec},
                                  {"outlier", p.Outlier}});
  j["photos"] = photos;
  j["clock_offset"] = r.ClockOffset;
  j["clock_offset_sigma"] = r.ClockOffsetSigma;
  j["mirrored"] = r.Mirrored;
  j["minimum_separation"] = r.MinimumSeparation;
  j["minimum_separation_sigma"] = r.MinimumSeparationSigma;
  // Started as objects, so that without contacts they print as {} and not as null. A contact
  // without a time has no key in either.
  ordered_json contacts = ordered_json::object(), sigmas = ordered_json::object();
  for (int k = 0; k < reduce::ContactCount; ++k) {
    if (!r.Contacts[k]) continue;
    contacts[reduce::ContactNames[k]] = sky::FormatUtc(*r.Contacts[k]);
    sigmas[reduce::ContactNames[k]] = r.ContactSigmas[k];
  }
  j["contacts"] = contacts;
  j["contacts_sigma"] = sigmas;
  // UTF-8 is written as it is, not escaped. A photograph's name may hold bytes that are not valid
  // UTF-8; the replace handler puts U+FFFD for them, where the default would throw.
  out << j.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace

int ReduceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  try {
    bool help = false;
    o = Parse(args, help);
    if (help) {
      out << ReduceUsage;
      return Finished(out, err, "reduce", 0);
    }
  } catch (const UsageError& e) {
    err << "venusfit reduce: " << e.Message << "\n" << ReduceUsage;
    return 2;
  }
  try {
    double date = 0;
    try {
      // Parse checks only that the date is not empty. The inner try makes a malformed date a usage
      // error with status 2; the outer catch would turn it into status 1.
      date = sky::ParseDate(o.Date);
    } catch (const std::invalid_argument&) {
      err << "venusfit reduce: \"" << o.Date << "\" is not a date YYYY-MM-DD\n" << ReduceUsage;
      return 2;
    }
    const sky::Transit transit = sky::FindContacts(*o.Planet, date, *o.Site);
    // The instant is dereferenced from here on, so its absence must stop the run; the catch below
    // reports it with status 1.
    if (!transit.greatest) throw reduce::ReduceError("the ephemeris gives no greatest transit");
    const reduce::SkyEphemeris ephemeris(*o.Planet, *o.Site, transit.greatest->utc);
    // Places a clock reading near greatest transit and gives the Sun's declination then. It holds
    // references to locals, so it must not be kept beyond this block.
    auto declination = [&](double clock) {
      return ephemeris.SunDeclination(sky::InstantNear(transit.greatest->utc, clock));
    };
    std::vector<reduce::Observation> all;
    std::vector<std::string> skipped;
    // The logs are pooled in the order given and fitted as one station. `skipped` lives outside
    // the loop so that it gathers the entries of all logs.
    for (const std::string& log : o.Logs) {
      std::vector<reduce::Observation> part = reduce::ReadLog(ReadInput(log), log, declination, skipped);
      all.insert(all.end(), part.begin(), part.end());
    }
    const reduce::StationResult result = reduce::Reduce(all, ephemeris, o.Mirror);
    if (o.Json)
      PrintJson(out, result);
    else
      PrintText(out, o, result, skipped);
    // Drawn after the result is printed: if the plot fails, the result has already gone to `out`,
    // though the status is 1.
    if (!o.Plot.empty()) reduce::WritePlot(o.Plot, ephemeris, result, sky::PlanetName(*o.Planet), o.Date);
    // PrintText has listed these already. With --json they go to `err`, so that `out` holds
    // nothing but the one object.
    for (const std::string& s : skipped)
      if (o.Json) err << "venusfit reduce: not measured, left out: " << s << "\n";
    return Finished(out, err, "reduce", 0);
  } catch (const std::exception& e) {
    err << "venusfit reduce: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace cli
