// transitgen: draws a synthetic transit photograph with known geometry and
// prints the true positions, so that a measurement can be checked against it.
//
// Every Sun image is a limb-darkened disc with a dark Venus disc on it; the
// background is a dark sky. A little noise keeps the picture from being
// unnaturally clean. The output is a JPEG (name ending in .jpg or .jpeg, any
// letter case) or a 24-bit BMP (anything else).
//
// Without options it draws the sample photograph examples/Ostel0800.jpg: a
// double exposure taken 150 s apart at declination 22.7 degrees, Sun radius
// 400 pixels, 2000 x 1500 pixels.
//
// With --realistic (or any option of the realistic model) it draws the way a
// camera sees the Sun instead (tools/scene.h): second-order or power-law
// limb darkening, a Gaussian, two-Gaussian or Moffat PSF (or a hard edge),
// shot noise, sunspots, vignetting, overexposure, Venus or Mercury anywhere
// on the disc or across its limb, the sRGB curve and a 4:2:0 JPEG. A name
// ending in .pgm, .png, .tif/.tiff or .fits/.fit/.fts gives the 16-bit
// linear channel of a raw camera instead, as a binary PGM, or as the PNG,
// TIFF and FITS files of tools/scene_files.h (PNG and TIFF linear or
// sRGB-encoded, their curve stated or not); such a name selects the
// realistic model.
//
// With --site, --date and --ut it draws one photograph of a station instead:
// the fixed camera's double or single exposure at that site and instant,
// from the ephemeris (refraction, light time and aberration included), with
// the realistic model, and prints its truth as one JSON object, with the
// options `venusfit measure` needs for the picture.
//
// Positions are in pixels of the full picture as the measurement counts them:
// the centre of pixel (i, j) is the point (i, j), y downwards.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <nlohmann/json.hpp>

#include "angles/numbers.h"
#include "sky/sky.h"
#include "tools/scene.h"
#include "tools/scene_files.h"

namespace {

struct Disc {
  double X = 0, Y = 0, R = 0;
  // A station's Sun as refraction flattens it (R is then the fitted
  // circle's radius): the semi-axes, and the short one's direction in
  // degrees counter-clockwise from x with y up. Minor 0: round.
  double Major = 0, Minor = 0, MinorAngle = 0;
};

struct Options {
  std::string Out = "Ostel0800.jpg";
  int Width = 2000;
  int Height = 1500;
  std::vector<Disc> Suns;
  std::vector<Disc> Venuses;
  double DeclinationDeg = 22.7;
  double TimeDifference = 150;
  double RotationDeg = 0;
  int Quality = 85;
  unsigned Seed = 2012;
  double Noise = 2.0;

  // A station's photograph from the ephemeris.
  struct {
    bool On = false;
    std::string Planet = "venus", Date, Site, Ut;
    double Interval = 0;     // s; 0: a single exposure
    double ClockOffset = 0;  // camera time - UTC, s
    double Radius = 400;     // the Sun's radius, px
    double ParallaxScale = 1;
    bool Mirrored = false;
    bool SizeGiven = false;
  } Station;
  sky::View View;  // what the station's camera saw

  // The realistic model.
  bool Realistic = false;
  bool Mercury = false;
  scene::Scene Model;  // its conditions; geometry comes from the fields above
  // The 16-bit PNG or TIFF's curve and how it says so; unset: each format's
  // default (scene_files.h).
  std::optional<scene::Curve> FileCurve;
  std::optional<scene::Statement> FileStatement;
};

constexpr double DegreesPerRadian = 1.0 / 0.017453292519943295769;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "transitgen: %s\n", message.c_str());
  std::exit(2);
}

void Usage() {
  std::puts(
      "usage: transitgen [options]\n"
      "  --out FILE           output picture (.jpg/.jpeg: JPEG, else BMP)\n"
      "  --size WxH           picture size in pixels\n"
      "  --sun X,Y,R          a Sun image (give one or two; the first clears the defaults)\n"
      "  --venus X,Y,R        the Venus disc on the Sun image of the same order (across its limb: a notch)\n"
      "  --declination DEG    declination of the Sun, for the angular radius\n"
      "  --dt SECONDS         time between the two exposures\n"
      "  --rotation DEG       direction of the x' axis for a single exposure\n"
      "  --quality Q          JPEG quality (1-100)\n"
      "  --noise SIGMA        standard deviation of the noise in grey levels\n"
      "  --seed N             seed of the noise\n"
      "realistic model (any of these selects it, and so does a 16-bit output name:\n"
      "  .pgm 16-bit linear PGM, .png .tif .tiff .fits .fit .fts 16-bit files):\n"
      "  --realistic          the realistic model with its defaults\n"
      "  --mercury X,Y,R      a Mercury disc instead of Venus (like --venus)\n"
      "  --psf SIGMA          Gaussian PSF in pixels (default 1.5)\n"
      "  --psf2 S1,S2,W       two Gaussian PSFs, sigma S1 and S2 px, S2 carrying the fraction W\n"
      "  --moffat FWHM,BETA   Moffat PSF (1+r^2/a^2)^-BETA of that full width in px, BETA 2-20\n"
      "  --limb U,V           limb darkening 1-u(1-mu)-v(1-mu^2) (default 0.914,-0.215)\n"
      "  --limb-power A       limb darkening mu^A instead (A 0.4-0.8 from blue to near infrared)\n"
      "  --hard-edge          no limb darkening and no blur (later options may add them)\n"
      "  --curve C            16-bit .png/.tif samples linear or srgb (default: PNG linear, TIFF srgb)\n"
      "  --metadata M         how that file states its curve: none, tag (PNG gAMA/sRGB, TIFF\n"
      "                       TransferFunction) or icc (a grey ICC profile) (default: PNG tag, TIFF none)\n"
      "  --level L            disc centre against full scale; above 1 overexposes (0.8)\n"
      "  --sky L              sky level against full scale (0.01)\n"
      "  --full-well E        photo-electrons at full scale, for shot noise; 0: none (20000)\n"
      "  --read-noise F       read noise against full scale (0.0002)\n"
      "  --vignetting V       fraction of light lost at the corners (0)\n"
      "  --gradient G,DEG     brightness change G across the width towards DEG (0)\n"
      "  --spot DX,DY,R       a sunspot at (DX, DY) from each Sun centre, penumbra radius R\n"
      "a station's photograph from the ephemeris (realistic model; truth as JSON):\n"
      "  --planet P           venus (default) or mercury\n"
      "  --date YYYY-MM-DD    the transit's date\n"
      "  --site LAT,LON[,H]   the observer: degrees (east positive), metres\n"
      "  --ut T               true UTC of the (first) exposure: HH:MM:SS[.s] or YYYY-MM-DDTHH:MM:SSZ\n"
      "  --interval S         seconds to the second exposure; without it a single exposure\n"
      "  --clock-offset S     the camera clock's error, camera time - UTC (for the --time it prints)\n"
      "  --mirrored           flipped east-west, as by a star diagonal\n"
      "  --rotation A         the camera's turn; on a single exposure the direction of x' (degrees)\n"
      "  --radius PX          the Sun's radius in pixels (default 400)\n"
      "  --parallax-scale K   the planet's parallax against the Sun times K (default 1)\n"
      "  --size WxH           the picture's size; without it the discs and a margin decide");
}

// `count` decimal numbers separated by commas, and nothing else: no
// blanks, no hexadecimal, nothing after the last; false for anything else.
bool ReadNumbers(const std::string& text, std::size_t count, double* values) {
  std::size_t start = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t comma = text.find(',', start);
    if ((comma == std::string::npos) != (k + 1 == count)) return false;
    const std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int errorPos = 0;
    ParseReal(field, values[k], errorPos);
    if (errorPos != 0 || !IsPlainNumberText(field)) return false;
    start = comma + 1;
  }
  return true;
}

Disc ParseDisc(const char* text) {
  Disc d;
  double v[3];
  if (!ReadNumbers(text, 3, v) || !(v[2] > 0)) Fail(std::string("expected X,Y,R with R > 0, got \"") + text + "\"");
  d.X = v[0], d.Y = v[1], d.R = v[2];
  return d;
}

double ParseNumber(const char* text) {
  double v = 0;
  if (!ReadNumbers(text, 1, &v)) Fail(std::string("not a number: \"") + text + "\"");
  return v;
}

int ParseWhole(const char* text, int lo, int hi, const char* what) {
  int v = 0, errorPos = 0;
  ParseDecimalInteger(text, v, errorPos);
  if (errorPos != 0 || v < lo || v > hi) Fail(std::string("bad ") + what + " \"" + text + "\"");
  return v;
}

// The sample: Sun 1 drifts 874 px right and 80 px up to Sun 2 in 150 s (a
// slightly tilted camera); Venus moves 5 px right and 1 px down against the Sun
// meanwhile. With 15"/s x cos(22.7 deg) the shift gives an angular radius of
// the Sun of about 15.77'.
void SetSampleDefaults(Options& o) {
  o.Suns = {{532, 968, 400}, {532 + 874, 968 - 80, 400}};
  o.Venuses = {{532 - 150, 968 + 160, 13}, {532 + 874 - 145, 968 - 80 + 161, 13}};
}

double ParsePair(const char* text, double& b) {
  double v[2];
  if (!ReadNumbers(text, 2, v)) Fail(std::string("expected A,B, got \"") + text + "\"");
  b = v[1];
  return v[0];
}

double ParseFraction(const char* text, double lo, double hi, const char* what) {
  const double v = ParseNumber(text);
  if (!(v >= lo && v <= hi)) Fail(std::string(what) + " out of range: \"" + text + "\"");
  return v;
}

// The options of the realistic model; false for any other.
bool ParseRealistic(Options& o, const std::string& a, const char* v, bool& planetsGiven) {
  scene::Scene& m = o.Model;
  if (a == "--mercury") {
    if (!planetsGiven) o.Venuses.clear();
    planetsGiven = true;
    o.Mercury = true;
    o.Venuses.push_back(ParseDisc(v));
  } else if (a == "--psf") {
    m.PsfSigma = ParseFraction(v, 0, 50, "PSF");
    m.PsfSigma2 = m.PsfWeight2 = m.MoffatFwhm = 0;
  } else if (a == "--psf2") {
    double n[3];
    if (!ReadNumbers(v, 3, n) || !(n[0] >= 0 && n[0] <= 50) || !(n[1] > 0 && n[1] <= 50) || !(n[2] >= 0 && n[2] <= 1))
      Fail(std::string("expected S1,S2,W with sigmas 0 to 50 px and the weight of S2 0 to 1, got \"") + v + "\"");
    m.PsfSigma = n[0], m.PsfSigma2 = n[1], m.PsfWeight2 = n[2];
    m.MoffatFwhm = 0;
  } else if (a == "--moffat") {
    double n[2];
    if (!ReadNumbers(v, 2, n) || !(n[0] > 0 && n[0] <= 50) || !(n[1] >= 2 && n[1] <= 20))
      Fail(std::string("expected FWHM,BETA with FWHM 0 to 50 px and BETA 2 to 20, got \"") + v + "\"");
    m.MoffatFwhm = n[0], m.MoffatBeta = n[1];
  } else if (a == "--limb") {
    m.LimbU = ParsePair(v, m.LimbV);
    m.LimbPower = 0;
  } else if (a == "--limb-power") {
    m.LimbPower = ParseFraction(v, 0, 10, "limb power");
    if (!(m.LimbPower > 0)) Fail(std::string("the limb power lies above 0, not \"") + v + "\"");
  } else if (a == "--curve") {
    const std::string c = v;
    if (c != "linear" && c != "srgb") Fail("--curve is linear or srgb, not \"" + c + "\"");
    o.FileCurve = c == "linear" ? scene::Curve::Linear : scene::Curve::Srgb;
  } else if (a == "--metadata") {
    const std::string c = v;
    if (c != "none" && c != "tag" && c != "icc") Fail("--metadata is none, tag or icc, not \"" + c + "\"");
    o.FileStatement = c == "none" ? scene::Statement::None : c == "tag" ? scene::Statement::Tag : scene::Statement::Icc;
  } else if (a == "--level") {
    m.SunLevel = ParseFraction(v, 0, 100, "level");
  } else if (a == "--sky") {
    m.SkyLevel = ParseFraction(v, 0, 1, "sky level");
  } else if (a == "--full-well") {
    m.FullWell = ParseFraction(v, 0, 1e9, "full well");
  } else if (a == "--read-noise") {
    m.ReadNoise = ParseFraction(v, 0, 1, "read noise");
  } else if (a == "--vignetting") {
    m.Vignetting = ParseFraction(v, 0, 1, "vignetting");
  } else if (a == "--gradient") {
    m.Gradient = ParsePair(v, m.GradientAngle);
    if (!(std::abs(m.Gradient) < 2)) Fail(std::string("gradient out of range: \"") + v + "\"");
  } else if (a == "--spot") {
    scene::Spot sp;
    double n[3];
    if (!ReadNumbers(v, 3, n) || !(n[2] > 0)) Fail(std::string("expected DX,DY,R with R > 0, got \"") + v + "\"");
    sp.DX = n[0], sp.DY = n[1], sp.R = n[2];
    sp.Shape = static_cast<unsigned>(m.Spots.size() + 1);
    m.Spots.push_back(sp);
  } else {
    return false;
  }
  return true;
}

// Whether `name` ends in one of the lower-case `tails`, in any letter case.
bool EndsWithAny(const std::string& name, std::initializer_list<const char*> tails) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string tail : tails)
    if (lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0) return true;
  return false;
}

// Names of the 16-bit files, which only the realistic model draws; any
// letter case.
bool SixteenBitName(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string tail : {".pgm", ".png", ".tif", ".tiff", ".fits", ".fit", ".fts"})
    if (lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0) return true;
  return false;
}


// "LAT,LON[,H]" in degrees and metres.
sky::Site ParseSite(const std::string& text) {
  sky::Site site;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "%lf,%lf,%lf%c", &site.latitude, &site.longitude, &site.height, &tail);
  if ((n != 2 && n != 3) || !(std::abs(site.latitude) <= 90) || !(std::abs(site.longitude) <= 360))
    Fail("the site \"" + text + "\" is not LAT,LON[,HEIGHT] in degrees and metres");
  return site;
}

// The instant of --ut: a full UTC text, or a time of day taken within 12
// hours of the transit's greatest.
double StationInstant(const std::string& text, sky::Planet planet, double date, const sky::Conventions& c) {
  if (text.find('T') != std::string::npos) return sky::ParseUtc(text);
  double h = 0, m = 0, sec = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%lf:%lf:%lf%c", &h, &m, &sec, &tail) != 3 || h < 0 || h >= 24 || m < 0 || m >= 60 ||
      sec < 0 || sec >= 60)
    Fail("--ut wants HH:MM:SS or YYYY-MM-DDTHH:MM:SSZ, not \"" + text + "\"");
  const sky::Transit t = sky::FindContacts(planet, date, std::nullopt, c);
  return sky::InstantNear(t.greatest->utc, h * 3600 + m * 60 + sec);
}

sky::Conventions StationConventions(const Options& o) {
  sky::Conventions c;
  c.parallax_scale = o.Station.ParallaxScale;
  return c;
}

sky::Planet StationPlanet(const Options& o) {
  const auto planet = sky::ParsePlanet(o.Station.Planet);
  if (!planet) Fail("unknown planet \"" + o.Station.Planet + "\" (venus or mercury)");
  return *planet;
}

// The discs of the station's photograph in pixels: the Sun at --radius, the
// picture just large enough for the discs and a margin, or --size with the
// discs in its middle.
void PlaceStation(Options& o) {
  if (o.Station.Date.empty() || o.Station.Site.empty() || o.Station.Ut.empty())
    Fail("a station's photograph needs --date, --site and --ut");
  try {
    const sky::Planet planet = StationPlanet(o);
    const sky::Conventions conventions = StationConventions(o);
    sky::Camera camera;
    camera.site = ParseSite(o.Station.Site);
    camera.utc = StationInstant(o.Station.Ut, planet, sky::ParseDate(o.Station.Date), conventions);
    camera.interval = o.Station.Interval;
    camera.rotation = o.RotationDeg;
    camera.mirrored = o.Station.Mirrored;
    o.View = sky::Photograph(planet, camera, conventions);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  const sky::View& v = o.View;
  const double scale = o.Station.Radius / v.sun[0].radius;  // px per arcsec
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int k = 0; k < v.sun_images; ++k) {
    x0 = std::min(x0, (v.sun[k].x - v.sun[k].radius) * scale);
    x1 = std::max(x1, (v.sun[k].x + v.sun[k].radius) * scale);
    y0 = std::min(y0, (v.sun[k].y - v.sun[k].radius) * scale);
    y1 = std::max(y1, (v.sun[k].y + v.sun[k].radius) * scale);
  }
  if (!o.Station.SizeGiven) {
    const double margin = std::max(30.0, 0.1 * o.Station.Radius);
    o.Width = static_cast<int>(std::ceil(x1 - x0 + 2 * margin));
    o.Height = static_cast<int>(std::ceil(y1 - y0 + 2 * margin));
    if (o.Width > 20000 || o.Height > 20000) Fail("the picture would be larger than 20000 pixels: a smaller --radius");
  }
  // The discs' box in the middle of the picture.
  const double ox = (o.Width - 1) / 2.0 - (x0 + x1) / 2, oy = (o.Height - 1) / 2.0 - (y0 + y1) / 2;
  o.Suns.clear();
  o.Venuses.clear();
  for (int k = 0; k < v.sun_images; ++k) {
    const sky::Disc& sun = v.sun[k];
    o.Suns.push_back({ox + sun.x * scale, oy + sun.y * scale, sun.radius * scale, sun.semi_major * scale,
                      sun.semi_minor * scale, sun.minor_angle});
    o.Venuses.push_back({ox + v.planet[k].x * scale, oy + v.planet[k].y * scale, v.planet[k].radius * scale});
  }
  o.Mercury = StationPlanet(o) == sky::Planet::Mercury;
  o.Realistic = true;
  o.TimeDifference = o.Station.Interval;
  o.DeclinationDeg = v.observation[0].sun.declination;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  SetSampleDefaults(o);
  bool sunsGiven = false, venusesGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage();
      std::exit(0);
    }
    if (a == "--realistic") {
      o.Realistic = true;
      continue;
    }
    if (a == "--mirrored") {
      o.Station.Mirrored = true;
      continue;
    }
    if (a == "--hard-edge") {
      // A flat disc with a sharp rim, as the sample's; later options may
      // darken or blur it again.
      scene::Scene& m = o.Model;
      m.PsfSigma = m.PsfSigma2 = m.PsfWeight2 = m.MoffatFwhm = 0;
      m.LimbU = m.LimbV = m.LimbPower = 0;
      o.Realistic = true;
      continue;
    }
    if (i + 1 >= argc) Fail("option " + a + " needs a value");
    const char* v = argv[++i];
    if (a == "--out") {
      o.Out = v;
    } else if (a == "--size") {
      const std::string size = v;
      const std::size_t x = size.find('x');
      int widthError = 1, heightError = 1;
      if (x != std::string::npos) {
        ParseDecimalInteger(size.substr(0, x), o.Width, widthError);
        ParseDecimalInteger(size.substr(x + 1), o.Height, heightError);
      }
      if (widthError != 0 || heightError != 0 || o.Width < 1 || o.Height < 1 || o.Width > 20000 || o.Height > 20000)
        Fail(std::string("bad size \"") + v + "\"");
      o.Station.SizeGiven = true;
    } else if (a == "--sun") {
      if (!sunsGiven) o.Suns.clear();
      sunsGiven = true;
      o.Suns.push_back(ParseDisc(v));
    } else if (a == "--venus") {
      if (!venusesGiven) o.Venuses.clear();
      venusesGiven = true;
      o.Venuses.push_back(ParseDisc(v));
    } else if (a == "--declination") {
      o.DeclinationDeg = ParseNumber(v);
    } else if (a == "--dt") {
      o.TimeDifference = ParseNumber(v);
    } else if (a == "--rotation") {
      o.RotationDeg = ParseNumber(v);
    } else if (a == "--quality") {
      o.Quality = ParseWhole(v, 1, 100, "quality (1 to 100)");
    } else if (a == "--noise") {
      o.Noise = ParseNumber(v);
    } else if (a == "--seed") {
      o.Seed = static_cast<unsigned>(ParseWhole(v, 0, INT_MAX, "seed"));
    } else if (a == "--planet") {
      o.Station.Planet = v;
    } else if (a == "--date") {
      o.Station.Date = v;
      o.Station.On = true;
    } else if (a == "--site") {
      o.Station.Site = v;
      o.Station.On = true;
    } else if (a == "--ut") {
      o.Station.Ut = v;
      o.Station.On = true;
    } else if (a == "--interval") {
      o.Station.Interval = ParseFraction(v, 0, 3600, "interval");
    } else if (a == "--clock-offset") {
      o.Station.ClockOffset = ParseFraction(v, -86400, 86400, "clock offset");
    } else if (a == "--radius") {
      o.Station.Radius = ParseFraction(v, 20, 5000, "radius");
    } else if (a == "--parallax-scale") {
      o.Station.ParallaxScale = ParseFraction(v, -100, 100, "parallax scale");
    } else if (ParseRealistic(o, a, v, venusesGiven)) {
      o.Realistic = true;
    } else {
      Fail("unknown option " + a + " (--help lists them)");
    }
  }
  if (SixteenBitName(o.Out)) o.Realistic = true;
  if ((o.FileCurve || o.FileStatement) && !EndsWithAny(o.Out, {".png", ".tif", ".tiff"}))
    Fail("--curve and --metadata are for 16-bit .png and .tif output");
  if (o.Station.On) {
    if (sunsGiven || venusesGiven) Fail("a station's photograph takes its discs from the ephemeris, not --sun or --venus");
    PlaceStation(o);
  }
  if (o.Suns.empty() || o.Suns.size() > 2) Fail("give one or two Sun images");
  if (o.Venuses.size() != o.Suns.size()) Fail(o.Mercury ? "give one Mercury per Sun image" : "give one Venus per Sun image");
  if (o.Realistic) {
    scene::Scene& m = o.Model;
    m.Width = o.Width;
    m.Height = o.Height;
    m.Suns.clear();
    m.Planets.clear();
    for (const Disc& d : o.Suns)
      m.Suns.push_back(d.Minor > 0 ? scene::Disc{d.X, d.Y, d.Major, d.Minor, d.MinorAngle} : scene::Disc{d.X, d.Y, d.R});
    for (const Disc& d : o.Venuses) m.Planets.push_back({d.X, d.Y, d.R});
    m.Planet = o.Mercury ? scene::PlanetName::Mercury : scene::PlanetName::Venus;
    m.Seed = o.Seed;
    m.DeclinationDeg = o.DeclinationDeg;
    m.TimeDifference = o.TimeDifference;
    m.RotationDeg = o.RotationDeg;
  }
  return o;
}

// Fraction of the pixel (i, j) covered by the disc, from 4 x 4 samples near
// the rim and exact inside and outside.
double Coverage(const Disc& d, int i, int j) {
  double cx = i - d.X, cy = j - d.Y;
  double dist = std::sqrt(cx * cx + cy * cy);
  if (dist <= d.R - 0.75) return 1.0;
  if (dist >= d.R + 0.75) return 0.0;
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      double px = i + (sx + 0.5) / 4 - 0.5 - d.X, py = j + (sy + 0.5) / 4 - 0.5 - d.Y;
      if (px * px + py * py <= d.R * d.R) ++inside;
    }
  return inside / 16.0;
}

// Brightness of the photosphere at a point of the disc (linear limb darkening).
double LimbDarkening(const Disc& d, double x, double y) {
  double rr = ((x - d.X) * (x - d.X) + (y - d.Y) * (y - d.Y)) / (d.R * d.R);
  double mu = rr >= 1 ? 0 : std::sqrt(1 - rr);
  constexpr double u = 0.6;
  return 1 - u * (1 - mu);
}

std::vector<std::uint8_t> Render(const Options& o) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(o.Width) * o.Height * 3);
  std::mt19937 rng(o.Seed);
  std::normal_distribution<double> noise(0.0, o.Noise);
  const double sun[3] = {255, 196, 92};
  const double sky[3] = {6, 6, 10};
  const double venus[3] = {14, 10, 8};
  for (int j = 0; j < o.Height; ++j) {
    for (int i = 0; i < o.Width; ++i) {
      double c[3] = {sky[0], sky[1], sky[2]};
      for (std::size_t k = 0; k < o.Suns.size(); ++k) {
        const Disc& s = o.Suns[k];
        double cs = Coverage(s, i, j);
        if (cs <= 0) continue;
        double b = LimbDarkening(s, i, j);
        double cv = Coverage(o.Venuses[k], i, j);
        for (int ch = 0; ch < 3; ++ch) {
          double disc = sun[ch] * b * (1 - cv) + venus[ch] * cv;
          c[ch] = c[ch] * (1 - cs) + disc * cs;
        }
      }
      double n = o.Noise > 0 ? noise(rng) : 0;
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(j) * o.Width + i) * 3];
      for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, c[ch] + n))));
    }
  }
  return rgb;
}

bool IsJpegName(const std::string& name) {
  std::string up;
  for (char ch : name) up += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return up.find(".JPG") != std::string::npos || up.find(".JPEG") != std::string::npos;
}

void WriteJpeg(const Options& o, const std::vector<std::uint8_t>& rgb) {
  FILE* f = std::fopen(o.Out.c_str(), "wb");
  if (!f) Fail(o.Out + ": " + std::strerror(errno));
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(o.Width);
  cinfo.image_height = static_cast<JDIMENSION>(o.Height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, o.Quality, TRUE);
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(cinfo.next_scanline) * o.Width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  if (std::fclose(f) != 0) Fail(o.Out + ": " + std::strerror(errno));
}

void Put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& b, unsigned v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// 24-bit bottom-up Windows BMP.
void WriteBmp(const Options& o, const std::vector<std::uint8_t>& rgb) {
  unsigned stride = (static_cast<unsigned>(o.Width) * 3 + 3) & ~3u;
  unsigned imageSize = stride * static_cast<unsigned>(o.Height);
  std::vector<std::uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, 54 + imageSize);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, static_cast<unsigned>(o.Width));
  Put32(b, static_cast<unsigned>(o.Height));
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  Put32(b, imageSize);
  Put32(b, 3780);
  Put32(b, 3780);
  Put32(b, 0);
  Put32(b, 0);
  for (int j = o.Height - 1; j >= 0; --j) {
    std::size_t start = b.size();
    for (int i = 0; i < o.Width; ++i) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(j) * o.Width + i) * 3];
      b.push_back(p[2]);
      b.push_back(p[1]);
      b.push_back(p[0]);
    }
    while (b.size() - start < stride) b.push_back(0);
  }
  FILE* f = std::fopen(o.Out.c_str(), "wb");
  if (!f) Fail(o.Out + ": " + std::strerror(errno));
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  if (std::fclose(f) != 0 || !ok) Fail(o.Out + ": " + std::strerror(errno));
}

double Direction(double y, double x) { return (x == 0 && y == 0) ? 0 : std::atan2(y, x); }

// The truth, in the frame the measurement uses: y counted upwards, angles
// counter-clockwise; theta' from the Sun's shift (double exposure) or from the
// rotation angle (single exposure).
const char* PlanetName(const Options& o) { return o.Mercury ? "Mercury" : "Venus"; }

void PrintTruth(const Options& o) {
  std::printf("picture %s %d x %d\n", o.Out.c_str(), o.Width, o.Height);
  if (o.Realistic) {
    const scene::Scene& m = o.Model;
    char psf[120], limb[80];
    if (m.MoffatFwhm > 0)
      std::snprintf(psf, sizeof psf, "Moffat fwhm %.3f px beta %.3f", m.MoffatFwhm, m.MoffatBeta);
    else if (m.PsfSigma2 > 0 && m.PsfWeight2 > 0)
      std::snprintf(psf, sizeof psf, "%.3f px + %.3f px at %.3f", m.PsfSigma, m.PsfSigma2, m.PsfWeight2);
    else
      std::snprintf(psf, sizeof psf, "%.3f px", m.PsfSigma);
    if (m.LimbPower > 0)
      std::snprintf(limb, sizeof limb, "mu^%.3f", m.LimbPower);
    else
      std::snprintf(limb, sizeof limb, "%.3f %.3f", m.LimbU, m.LimbV);
    std::printf("conditions: psf %s, limb %s, level %.3f, sky %.4f, full well %.0f, read noise %.5f, "
                "vignetting %.3f, gradient %.3f towards %.1f deg, %zu spot(s), seed %u\n",
                psf, limb, m.SunLevel, m.SkyLevel, m.FullWell, m.ReadNoise, m.Vignetting, m.Gradient,
                m.GradientAngle, m.Spots.size(), m.Seed);
    if (o.FileCurve || o.FileStatement) {
      const bool png = EndsWithAny(o.Out, {".png"});
      const scene::Curve c = o.FileCurve.value_or(png ? scene::Curve::Linear : scene::Curve::Srgb);
      const scene::Statement st = o.FileStatement.value_or(png ? scene::Statement::Tag : scene::Statement::None);
      std::printf("file: %s samples, %s\n", c == scene::Curve::Linear ? "linear" : "sRGB",
                  st == scene::Statement::None  ? "curve not stated"
                  : st == scene::Statement::Tag ? (png ? "stated by gAMA/sRGB chunk" : "stated by TransferFunction")
                                                : "stated by an ICC profile");
    }
  }
  const bool two = o.Suns.size() == 2;
  for (std::size_t k = 0; k < o.Suns.size(); ++k) {
    const Disc& s = o.Suns[k];
    const Disc& v = o.Venuses[k];
    std::string n = two ? " " + std::to_string(k + 1) : "";
    if (o.Realistic) {
      // Sub-pixel truth needs more digits than the hand measurement.
      std::printf("Sun%s:   x %.4f  y %.4f  r %.4f\n", n.c_str(), s.X, s.Y, s.R);
      std::printf("%s%s: x %.4f  y %.4f  r %.4f\n", PlanetName(o), n.c_str(), v.X, v.Y, v.R);
    } else {
      std::printf("Sun%s:   x %.2f  y %.2f  r %.2f\n", n.c_str(), s.X, s.Y, s.R);
      std::printf("Venus%s: x %.2f  y %.2f  r %.2f\n", n.c_str(), v.X, v.Y, v.R);
    }
  }
  double reference;
  if (two) {
    double sx = o.Suns[1].X - o.Suns[0].X, sy = o.Suns[1].Y - o.Suns[0].Y;
    double shift = std::hypot(sx, sy);
    reference = Direction(-sy, sx);
    std::printf("shift: %.4f px, angle of displacement %.4f deg\n", shift, reference * DegreesPerRadian);
    double radius = std::cos(o.DeclinationDeg / DegreesPerRadian) * 15 * o.TimeDifference / 60 / shift *
                    0.5 * (o.Suns[0].R + o.Suns[1].R);
    std::printf("angular radius of the Sun: %.4f' (declination %.4f deg, %.1f s apart)\n", radius,
                o.DeclinationDeg, o.TimeDifference);
  } else {
    reference = o.RotationDeg / DegreesPerRadian;
    std::printf("rotation angle %.4f deg\n", o.RotationDeg);
  }
  for (std::size_t k = 0; k < o.Suns.size(); ++k) {
    const Disc& s = o.Suns[k];
    const Disc& v = o.Venuses[k];
    double dx = v.X - s.X, dy = s.Y - v.Y;
    double rho = std::hypot(dx, dy) / s.R;
    double theta = Direction(dy, dx) - reference;
    double thetaDeg = theta * DegreesPerRadian;
    if (!two) thetaDeg = Direction(std::sin(theta), std::cos(theta)) * DegreesPerRadian;
    std::string n = two ? std::to_string(k + 1) : "";
    std::printf("%s%s: rho%s' %.6f  theta%s' %.4f deg  x%s' %.6f  y%s' %.6f\n", PlanetName(o), n.c_str(), n.c_str(), rho,
                n.c_str(), thetaDeg, n.c_str(), rho * std::cos(theta), n.c_str(), rho * std::sin(theta));
  }
}


// A time of day as the camera's clock shows it: hh:mm:ss.sss.
std::string ClockText(double utc) {
  double day = std::fmod(utc, 86400.0);
  if (day < 0) day += 86400;
  long long ms = std::llround(day * 1000.0) % 86'400'000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60,
                ms % 1000);
  return text;
}

// The station's truth: the circles in picture pixels, the true instants,
// rho' and theta', the transit as the site sees it, and the options of
// `venusfit measure` for the picture.
void PrintStationTruth(const Options& o) {
  using nlohmann::ordered_json;
  const sky::View& v = o.View;
  ordered_json j;
  j["picture"] = o.Out;
  j["width"] = o.Width;
  j["height"] = o.Height;
  j["planet"] = sky::PlanetName(StationPlanet(o));
  ordered_json suns = ordered_json::array(), planets = ordered_json::array(), utc = ordered_json::array(),
               positions = ordered_json::array();
  for (int k = 0; k < v.sun_images; ++k) {
    const Disc& sun = o.Suns[k];
    suns.push_back({{"x", sun.X},
                    {"y", sun.Y},
                    {"r", sun.R},
                    {"semi_major", sun.Major},
                    {"semi_minor", sun.Minor},
                    {"minor_angle", sun.MinorAngle}});
    planets.push_back({{"x", o.Venuses[k].X}, {"y", o.Venuses[k].Y}, {"r", o.Venuses[k].R}});
    utc.push_back(sky::FormatUtc(v.utc[k]));
    positions.push_back({{"rho", v.position[k].rho},
                         {"theta", v.position[k].theta},
                         {"x", v.position[k].x},
                         {"y", v.position[k].y},
                         {"sun_altitude", v.observation[k].sun_altitude}});
  }
  j["suns"] = suns;
  j["planets"] = planets;
  j["utc"] = utc;
  j["utc_seconds"] = v.utc[0];
  j["clock_offset"] = o.Station.ClockOffset;
  j["mirrored"] = o.Station.Mirrored;
  j["positions"] = positions;
  ordered_json transit;
  try {
    const sky::Planet planet = StationPlanet(o);
    const sky::Transit t = sky::FindContacts(planet, sky::ParseDate(o.Station.Date), ParseSite(o.Station.Site),
                                             StationConventions(o));
    ordered_json contacts = ordered_json::object();
    const std::pair<const char*, const std::optional<sky::Contact>*> list[] = {
        {"I", &t.I}, {"II", &t.II}, {"greatest", &t.greatest}, {"III", &t.III}, {"IV", &t.IV}};
    for (const auto& [name, c] : list)
      if (*c) contacts[name] = sky::FormatUtc((*c)->utc);
    transit["contacts"] = contacts;
    transit["minimum_separation"] = t.minimum_separation;
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  j["transit"] = transit;
  ordered_json measure = ordered_json::array({"--time", ClockText(v.utc[0] + o.Station.ClockOffset)});
  if (v.sun_images == 2) {
    char number[32];
    std::snprintf(number, sizeof number, "%g", o.Station.Interval);
    measure.push_back("--interval");
    measure.push_back(number);
    std::snprintf(number, sizeof number, "%.6f", o.DeclinationDeg);
    measure.push_back("--declination");
    measure.push_back(number);
    const double dx = o.Suns[1].X - o.Suns[0].X, dy = o.Suns[1].Y - o.Suns[0].Y;
    measure.push_back("--first");
    measure.push_back(std::abs(dx) >= std::abs(dy) ? (dx > 0 ? "left" : "right") : (dy > 0 ? "top" : "bottom"));
  } else {
    char number[32];
    std::snprintf(number, sizeof number, "%.6f", o.RotationDeg);
    measure.push_back("--rotation");
    measure.push_back(number);
  }
  measure.push_back("--planet");
  measure.push_back(sky::PlanetName(StationPlanet(o)));
  j["measure"] = measure;
  std::printf("%s\n", j.dump().c_str());
}

}  // namespace

bool EndsWith(const std::string& name, const std::string& tail) {
  if (name.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail(path + ": " + std::strerror(errno));
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) Fail(path + ": " + std::strerror(errno));
}

// 16-bit binary PGM, most significant byte first.
void WritePgm(const std::string& path, const imageio::Channel& c) {
  const std::string header = "P5\n" + std::to_string(c.Width) + " " + std::to_string(c.Height) + "\n65535\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.reserve(bytes.size() + c.Samples.size() * 2);
  for (std::uint16_t v : c.Samples) {
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
  }
  WriteBytes(path, bytes);
}

void WriteRealistic(const Options& o) {
  try {
    if (EndsWith(o.Out, ".pgm"))
      WritePgm(o.Out, scene::Linear16(o.Model));
    else if (EndsWith(o.Out, ".png"))
      WriteBytes(o.Out, scene::Png16(scene::Linear16(o.Model), o.FileCurve.value_or(scene::Curve::Linear),
                                     o.FileStatement.value_or(scene::Statement::Tag)));
    else if (EndsWith(o.Out, ".tif") || EndsWith(o.Out, ".tiff"))
      WriteBytes(o.Out, scene::Tiff16(scene::Linear16(o.Model), o.FileCurve.value_or(scene::Curve::Srgb),
                                      o.FileStatement.value_or(scene::Statement::None)));
    else if (EndsWith(o.Out, ".fits") || EndsWith(o.Out, ".fit") || EndsWith(o.Out, ".fts"))
      WriteBytes(o.Out, scene::Fits16(scene::Linear16(o.Model)));
    else if (IsJpegName(o.Out))
      WriteBytes(o.Out, scene::Jpeg(o.Model, o.Quality));
    else
      WriteBmp(o, scene::Srgb8(o.Model));
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

int main(int argc, char** argv) {
  Options parsed = ParseOptions(argc, argv);
  if (parsed.Realistic) {
    WriteRealistic(parsed);
    if (parsed.Station.On)
      PrintStationTruth(parsed);
    else
      PrintTruth(parsed);
    return 0;
  }
  std::vector<std::uint8_t> rgb = Render(parsed);
  if (IsJpegName(parsed.Out))
    WriteJpeg(parsed, rgb);
  else
    WriteBmp(parsed, rgb);
  PrintTruth(parsed);
  return 0;
}
