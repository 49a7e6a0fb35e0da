// Accuracy of the automatic fit against the truth of generated photographs,
// condition by condition. "mixed" is the table as it has always been: 64
// scenes drawn with fixed seeds across blur, JPEG quality, Sun size,
// position of the planet, overexposure, vignetting, sunspots, Venus and
// Mercury, single and double exposures. Each hard condition then draws a
// few scenes whose position, Sun radius (300-1800 px) and noise vary with
// the seed: the planet near the limb of a clipped soft Sun, at ingress or
// egress, a power-law limb, Moffat and two-Gaussian blurs, a hard edge,
// 16-bit PNG and TIFF holding linear or sRGB numbers without saying so or
// with an ICC profile, and a small Mercury. For every result it prints the RMS and worst error, how
// often the stated sigma covers the error at 1 and 2 sigma, and the worst
// error in sigmas; then a summary with one row per condition, and the
// coverage of each value's sigma per condition.
//
//   bench_accuracy [--condition NAME|all] [--seeds N] [--first-seed K] [--cases N] [--case K] [--verbose]
//
// --cases and --case choose among the mixed scenes, --seeds sets how many
// scenes each hard condition draws (8). --first-seed K draws other scenes
// for a check of what was tuned on the default ones: each hard condition's
// seeds from K, the mixed scenes from 8K (mixed draws eight a seed); 0, the
// default, is the table as it has always been.
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imageio/photograph.h"
#include "measure/batch.h"
#include "measure/fit.h"
#include "measure/measurement.h"
#include "measure/sigmas.h"
#include "tools/scene.h"
#include "tools/scene_files.h"

namespace {

constexpr double Pi = std::numbers::pi;

// How the scene reaches the fit.
enum class Encoding {
  Jpeg,         // an ordinary camera's 8-bit sRGB JPEG
  Raw,          // the raw camera's 16-bit linear channel, as it is
  PngLinear,    // 16-bit PNG of linear numbers
  PngSrgb,      // 16-bit PNG of sRGB-encoded numbers
  TiffLinear,   // the same as TIFF
  TiffSrgb,
};

struct Case {
  scene::Scene Scene;
  int Quality = 85;
  Encoding Coding = Encoding::Jpeg;
  // What a PNG or TIFF says of its curve.
  scene::Statement Stated = scene::Statement::None;
  std::string Label;
};

// Mixed conditions, as the table has always drawn them: case k from its
// own seed.
Case MakeMixed(int k) {
  std::mt19937 rng(1000 + k);
  std::uniform_real_distribution<double> u(0, 1);
  auto uniform = [&](double a, double b) { return a + (b - a) * u(rng); };
  Case c;
  scene::Scene& s = c.Scene;
  s.Seed = 77 + k;
  const bool two = u(rng) < 0.5;
  const double R = uniform(300, 1100);
  s.PsfSigma = uniform(0.7, 3.0);
  static const int qualities[] = {50, 60, 75, 85, 95};
  const bool jpeg = u(rng) < 0.8;
  c.Coding = jpeg ? Encoding::Jpeg : Encoding::Raw;
  c.Quality = qualities[static_cast<int>(u(rng) * 5) % 5];
  const bool clipped = u(rng) < 0.2;
  s.SunLevel = clipped ? 1.3 : uniform(0.5, 0.9);
  if (u(rng) < 0.4) {
    s.Vignetting = uniform(0.1, 0.3);
    s.Gradient = uniform(-0.08, 0.08);
    s.GradientAngle = uniform(0, 360);
  }
  // Sky, noise, colour and the limb's darkening vary too; a third of the
  // Suns darken as at 617 nm, not the 550 nm the fit assumes.
  s.SkyLevel = uniform(0.002, 0.03);
  s.FullWell = uniform(10000, 60000);
  s.Colour = {1.0, uniform(0.85, 1.0), uniform(0.65, 0.95)};
  const bool red = u(rng) < 0.33;
  if (red) {
    s.LimbU = 0.836;
    s.LimbV = -0.204;
  }
  const bool mercury = u(rng) < 0.3;
  s.Planet = mercury ? scene::PlanetName::Mercury : scene::PlanetName::Venus;
  const double ratio = mercury ? uniform(0.0052, 0.0064) : 0.0306;
  const double margin = uniform(60, 200);
  if (two) {
    const double gap = uniform(40, 300);
    const double tilt = uniform(-0.3, 0.3);
    const double shift = 2 * R + gap;
    const double sx = shift * std::cos(tilt), sy = shift * std::sin(tilt);
    s.Width = static_cast<int>(std::ceil(2 * R + sx + 2 * margin));
    s.Height = static_cast<int>(std::ceil(2 * R + std::abs(sy) + 2 * margin));
    const double x1 = margin + R, y1 = margin + R + std::max(0.0, -sy);
    s.Suns = {{x1 + uniform(0, 1), y1 + uniform(0, 1), R}, {x1 + sx, y1 + sy, R * (1 + uniform(-1e-4, 1e-4))}};
    s.TimeDifference = uniform(60, 300);
    s.DeclinationDeg = uniform(-23.4, 23.4);
  } else {
    s.Width = static_cast<int>(std::ceil(2 * R + 2 * margin + uniform(0, 300)));
    s.Height = static_cast<int>(std::ceil(2 * R + 2 * margin));
    s.Suns = {{s.Width / 2.0 + uniform(-50, 50), s.Height / 2.0 + uniform(-20, 20), R}};
    s.RotationDeg = uniform(-180, 180);
  }
  const double rho = uniform(0, 0.95), angle = uniform(0, 2 * Pi);
  for (std::size_t i = 0; i < s.Suns.size(); ++i) {
    const scene::Disc& sun = s.Suns[i];
    // The planet moves a little against the Sun between the exposures.
    const double dr = i == 0 ? 0 : uniform(-0.005, 0.005), da = i == 0 ? 0 : uniform(-0.01, 0.01);
    s.Planets.push_back({sun.X + (rho + dr) * R * std::cos(angle + da), sun.Y + (rho + dr) * R * std::sin(angle + da),
                         ratio * R});
  }
  if (u(rng) < 0.5) {
    const int spots = 1 + static_cast<int>(u(rng) * 3);
    for (int i = 0; i < spots; ++i) {
      scene::Spot sp;
      sp.R = uniform(0.01, 0.05) * R;
      sp.Shape = 5 + k * 7 + i;
      // Anywhere on the disc clear of the planet.
      for (int tries = 0; tries < 50; ++tries) {
        const double sr = std::sqrt(u(rng)) * 0.9 * R, sa = uniform(0, 2 * Pi);
        sp.DX = sr * std::cos(sa);
        sp.DY = sr * std::sin(sa);
        const double px = s.Planets[0].X - s.Suns[0].X, py = s.Planets[0].Y - s.Suns[0].Y;
        if (std::hypot(sp.DX - px, sp.DY - py) > s.Planets[0].R + 1.4 * sp.R + 20 &&
            std::hypot(sp.DX, sp.DY) + 1.4 * sp.R < R - 10)
          break;
      }
      s.Spots.push_back(sp);
    }
  }
  char label[200];
  std::snprintf(label, sizeof label, "%s R%4.0f psf%.2f %s%s%s%s%s%s rho%.2f", two ? "double" : "single", R,
                s.PsfSigma, jpeg ? ("q" + std::to_string(c.Quality)).c_str() : "16bit", red ? " 617nm" : "",
                clipped ? " clip" : "",
                s.Vignetting > 0 ? " vign" : "", s.Spots.empty() ? "" : " spots", mercury ? " Mercury" : " Venus",
                rho);
  c.Label = label;
  return c;
}

// A hard condition: its name, what it draws, and how it changes a plain
// scene (drawn by Base) for seed k.
struct Condition {
  const char* Name;
  const char* What;
  std::function<void(Case&, std::mt19937&)> Set;
};

double Uniform(std::mt19937& rng, double a, double b) {
  return a + (b - a) * std::uniform_real_distribution<double>(0, 1)(rng);
}

// The planet's distance from the Sun's centre against the radius, and the
// direction, the same on both exposures but for a small drift.
void PlacePlanets(scene::Scene& s, std::mt19937& rng, double rho, double ratio) {
  const double angle = Uniform(rng, 0, 2 * Pi);
  s.Planets.clear();
  for (std::size_t i = 0; i < s.Suns.size(); ++i) {
    const scene::Disc& sun = s.Suns[i];
    const double dr = i == 0 ? 0 : Uniform(rng, -0.002, 0.002), da = i == 0 ? 0 : Uniform(rng, -0.01, 0.01);
    s.Planets.push_back({sun.X + (rho + dr) * sun.R * std::cos(angle + da),
                         sun.Y + (rho + dr) * sun.R * std::sin(angle + da), ratio * sun.R});
  }
}

// A plain scene for seed k of condition `index`: the Sun's radius
// log-uniform in 300-1800 px (double exposures up to 1200 px, which keeps
// the pictures within 20 megapixels), Venus anywhere up to rho' 0.95, a
// Gaussian PSF, the quadratic limb, noise and exposure that vary, a JPEG
// of quality 75-95 or the raw 16-bit channel.
Case Base(int index, int k, std::mt19937& rng) {
  Case c;
  scene::Scene& s = c.Scene;
  s.Seed = 5000 + 100 * index + k;
  const double R = 300 * std::pow(6.0, Uniform(rng, 0, 1));
  const bool two = R < 1200 && Uniform(rng, 0, 1) < 0.6;
  s.PsfSigma = Uniform(rng, 0.8, 2.5);
  static const int qualities[] = {75, 85, 92, 95};
  c.Coding = Uniform(rng, 0, 1) < 0.7 ? Encoding::Jpeg : Encoding::Raw;
  c.Quality = qualities[static_cast<int>(Uniform(rng, 0, 4)) % 4];
  s.SunLevel = Uniform(rng, 0.5, 0.9);
  s.SkyLevel = Uniform(rng, 0.002, 0.03);
  s.FullWell = std::exp(Uniform(rng, std::log(5000.0), std::log(60000.0)));
  s.Colour = {1.0, Uniform(rng, 0.85, 1.0), Uniform(rng, 0.65, 0.95)};
  const double margin = Uniform(rng, 60, 200);
  if (two) {
    const double shift = 2 * R + Uniform(rng, 40, 300), tilt = Uniform(rng, -0.3, 0.3);
    const double sx = shift * std::cos(tilt), sy = shift * std::sin(tilt);
    s.Width = static_cast<int>(std::ceil(2 * R + sx + 2 * margin));
    s.Height = static_cast<int>(std::ceil(2 * R + std::abs(sy) + 2 * margin));
    const double x1 = margin + R + Uniform(rng, 0, 1), y1 = margin + R + std::max(0.0, -sy) + Uniform(rng, 0, 1);
    s.Suns = {{x1, y1, R}, {x1 + sx, y1 + sy, R * (1 + Uniform(rng, -1e-4, 1e-4))}};
    s.TimeDifference = Uniform(rng, 60, 300);
    s.DeclinationDeg = Uniform(rng, -23.4, 23.4);
  } else {
    s.Width = static_cast<int>(std::ceil(2 * R + 2 * margin + Uniform(rng, 0, 300)));
    s.Height = static_cast<int>(std::ceil(2 * R + 2 * margin));
    s.Suns = {{s.Width / 2.0 + Uniform(rng, -50, 50), s.Height / 2.0 + Uniform(rng, -20, 20), R}};
    s.RotationDeg = Uniform(rng, -180, 180);
  }
  PlacePlanets(s, rng, Uniform(rng, 0, 0.95), 0.0306);
  return c;
}

const Condition Conditions[] = {
    {"limb-clipped", "Venus at rho' 0.90-0.96 on a Sun clipped at 115-150 %, PSF 2.0-2.5 px, JPEG q75",
     [](Case& c, std::mt19937& rng) {
       c.Scene.SunLevel = Uniform(rng, 1.15, 1.5);
       c.Scene.PsfSigma = Uniform(rng, 2.0, 2.5);
       c.Coding = Encoding::Jpeg;
       c.Quality = 75;
       PlacePlanets(c.Scene, rng, Uniform(rng, 0.90, 0.96), 0.0306);
     }},
    {"ingress", "Venus across the limb (a notch), centre within 0.8 of its radius of the limb; a third clipped",
     [](Case& c, std::mt19937& rng) {
       if (Uniform(rng, 0, 1) < 0.33) c.Scene.SunLevel = 1.3;
       PlacePlanets(c.Scene, rng, 1 + 0.0306 * Uniform(rng, -0.8, 0.8), 0.0306);
     }},
    {"power-limb", "limb darkening mu^a, a 0.4-0.8", [](Case& c, std::mt19937& rng) {
       c.Scene.LimbPower = Uniform(rng, 0.4, 0.8);
     }},
    {"moffat", "Moffat PSF, FWHM 2-5 px, beta 2.5-4.5", [](Case& c, std::mt19937& rng) {
       c.Scene.MoffatFwhm = Uniform(rng, 2, 5);
       c.Scene.MoffatBeta = Uniform(rng, 2.5, 4.5);
     }},
    {"two-gauss", "two Gaussians: sigma 0.8-2 px, and 2.5-5 times that carrying 10-30 %",
     [](Case& c, std::mt19937& rng) {
       c.Scene.PsfSigma = Uniform(rng, 0.8, 2);
       c.Scene.PsfSigma2 = c.Scene.PsfSigma * Uniform(rng, 2.5, 5);
       c.Scene.PsfWeight2 = Uniform(rng, 0.1, 0.3);
     }},
    {"hard-edge", "no blur; a flat disc or the sample's linear darkening (u 0.6)", [](Case& c, std::mt19937& rng) {
       c.Scene.PsfSigma = 0;
       c.Scene.LimbU = Uniform(rng, 0, 1) < 0.5 ? 0 : 0.6;
       c.Scene.LimbV = 0;
     }},
    {"linear-16", "16-bit PNG or TIFF of linear numbers, the curve not stated", [](Case& c, std::mt19937& rng) {
       c.Coding = Uniform(rng, 0, 1) < 0.5 ? Encoding::PngLinear : Encoding::TiffLinear;
     }},
    {"srgb-16", "16-bit PNG or TIFF of sRGB-encoded numbers, the curve not stated", [](Case& c, std::mt19937& rng) {
       c.Coding = Uniform(rng, 0, 1) < 0.5 ? Encoding::PngSrgb : Encoding::TiffSrgb;
     }},
    {"icc-16", "16-bit PNG or TIFF of linear or sRGB numbers, the curve stated by an ICC grey profile",
     [](Case& c, std::mt19937& rng) {
       const bool png = Uniform(rng, 0, 1) < 0.5, linear = Uniform(rng, 0, 1) < 0.5;
       c.Coding = png ? (linear ? Encoding::PngLinear : Encoding::PngSrgb)
                      : (linear ? Encoding::TiffLinear : Encoding::TiffSrgb);
       c.Stated = scene::Statement::Icc;
     }},
    {"small-mercury", "Mercury of radius 1.5-2.6 px on a Sun of 300-450 px, PSF 1.0-1.6 px",
     [](Case& c, std::mt19937& rng) {
       // A small telescope's picture: the Sun drawn anew at its size.
       scene::Scene& s = c.Scene;
       const double scale = Uniform(rng, 300, 450) / s.Suns[0].R;
       for (scene::Disc& d : s.Suns) d.X *= scale, d.Y *= scale, d.R *= scale;
       s.Width = static_cast<int>(std::ceil(s.Width * scale)) + 40;
       s.Height = static_cast<int>(std::ceil(s.Height * scale)) + 40;
       for (scene::Disc& d : s.Suns) d.X += 20, d.Y += 20;
       s.Planet = scene::PlanetName::Mercury;
       s.PsfSigma = Uniform(rng, 1.0, 1.6);
       PlacePlanets(s, rng, Uniform(rng, 0, 0.9), Uniform(rng, 1.5, 2.6) / s.Suns[0].R);
     }},
};

const char* CodingName(const Case& c) {
  switch (c.Coding) {
    case Encoding::Jpeg: return "jpeg";
    case Encoding::Raw: return "16bit";
    case Encoding::PngLinear: return "png-lin";
    case Encoding::PngSrgb: return "png-srgb";
    case Encoding::TiffLinear: return "tif-lin";
    case Encoding::TiffSrgb: return "tif-srgb";
  }
  return "";
}

Case MakeHard(int index, int k) {
  std::mt19937 rng(20000 + 1000 * index + k);
  Case c = Base(index, k, rng);
  Conditions[index].Set(c, rng);
  const scene::Scene& s = c.Scene;
  const double rho = std::hypot(s.Planets[0].X - s.Suns[0].X, s.Planets[0].Y - s.Suns[0].Y) / s.Suns[0].R;
  char psf[64];
  if (s.MoffatFwhm > 0)
    std::snprintf(psf, sizeof psf, "moffat%.1f/%.1f", s.MoffatFwhm, s.MoffatBeta);
  else if (s.PsfSigma2 > 0)
    std::snprintf(psf, sizeof psf, "psf%.2f+%.1f@%.2f", s.PsfSigma, s.PsfSigma2, s.PsfWeight2);
  else
    std::snprintf(psf, sizeof psf, "psf%.2f", s.PsfSigma);
  char label[200];
  std::snprintf(label, sizeof label, "%s R%4.0f %s %s%s%s%s rho%.3f", s.Suns.size() == 2 ? "double" : "single",
                s.Suns[0].R, psf,
                c.Coding == Encoding::Jpeg ? ("q" + std::to_string(c.Quality)).c_str()
                : c.Stated == scene::Statement::Icc ? (CodingName(c) + std::string("-icc")).c_str()
                                                     : CodingName(c),
                s.LimbPower > 0 ? (" mu^" + std::to_string(s.LimbPower).substr(0, 4)).c_str() : "",
                s.SunLevel > 1 ? " clip" : "", s.Planet == scene::PlanetName::Mercury ? " Mercury" : " Venus", rho);
  c.Label = label;
  return c;
}

struct Stat {
  Stat(std::string name, std::string unit, double scale, double target)
      : Name(std::move(name)), Unit(std::move(unit)), Scale(scale), Target(target) {}
  std::string Name;
  std::string Unit;
  double Scale = 1;  // printed value = error * Scale
  double Target = 0;
  std::vector<double> Errors;
  std::vector<double> Sigmas;  // same length when sigmas are stated
  void Add(double e, double sigma = -1) {
    Errors.push_back(e);
    if (sigma >= 0) Sigmas.push_back(sigma);
  }
  void Merge(const Stat& o) {
    Errors.insert(Errors.end(), o.Errors.begin(), o.Errors.end());
    Sigmas.insert(Sigmas.end(), o.Sigmas.begin(), o.Sigmas.end());
  }
  double Rms() const {
    double sum = 0;
    for (double e : Errors) sum += e * e;
    return Errors.empty() ? 0 : std::sqrt(sum / Errors.size());
  }
  bool HasSigmas() const { return !Errors.empty() && Sigmas.size() == Errors.size(); }
  // The share of errors within k sigma.
  double Within(double k) const {
    int n = 0;
    for (std::size_t i = 0; i < Errors.size(); ++i) n += std::abs(Errors[i]) <= k * Sigmas[i];
    return static_cast<double>(n) / Errors.size();
  }
  double WorstInSigmas() const {
    double worst = 0;
    for (std::size_t i = 0; i < Errors.size(); ++i)
      worst = std::max(worst, Sigmas[i] > 0 ? std::abs(Errors[i]) / Sigmas[i] : INFINITY);
    return worst;
  }
  void Print() const {
    if (Errors.empty()) return;
    double worst = 0;
    for (double e : Errors) worst = std::max(worst, std::abs(e));
    const double rms = Rms();
    char honest[64] = "";
    if (HasSigmas())
      std::snprintf(honest, sizeof honest, "%5.1f %%  %5.1f %%  %6.1f", 100 * Within(1), 100 * Within(2),
                    WorstInSigmas());
    char target[16] = "-";
    if (Target > 0) std::snprintf(target, sizeof target, "%.4g", Target * Scale);
    std::printf("%-26s %10.4g %10.4g %10s  %-5s %4zu  %s%s\n", Name.c_str(), rms * Scale, worst * Scale, target,
                Unit.c_str(), Errors.size(), honest, Target <= 0 || rms <= Target ? "" : "  ** above target");
  }
};

double Wrap(double degrees) { return std::remainder(degrees, 360.0); }

// The results of one condition.
struct Table {
  std::string Name;
  Stat SunCentre{"Sun centre (per axis)", "px", 1, 0.02};
  Stat SunRadius{"Sun radius", "px", 1, 0.03};
  Stat VenusCentre{"Venus centre (per axis)", "px", 1, 0.03};
  Stat MercuryCentre{"Mercury centre (per axis)", "px", 1, 0.03};
  // The planet's size enters no position; its row shows whether its sigma
  // covers it, with no mark to meet.
  Stat PlanetRadius{"planet radius", "px", 1, 0};
  Stat Rho{"rho'", "1e-4", 1e4, 1e-4};
  Stat Theta{"theta' (rho' >= 0.2)", "deg", 1, 0.01};
  Stat Angular{"angular radius", "%", 100, 0.0001};
  int Fits = 0, Failures = 0;
  double Seconds = 0;  // processor time of the fits
  explicit Table(std::string name, double planetTarget = 0.03) : Name(std::move(name)) {
    VenusCentre.Target = MercuryCentre.Target = planetTarget;
  }
  std::vector<Stat*> All() {
    return {&SunCentre, &SunRadius, &VenusCentre, &MercuryCentre, &PlanetRadius, &Rho, &Theta, &Angular};
  }
  std::vector<const Stat*> All() const {
    return {&SunCentre, &SunRadius, &VenusCentre, &MercuryCentre, &PlanetRadius, &Rho, &Theta, &Angular};
  }
  void Print() const {
    std::printf("\n%-26s %10s %10s %10s  %-5s %4s  %s\n", Name.c_str(), "RMS", "worst", "target", "unit", "n",
                "<=1 sig  <=2 sig  worst/sig");
    for (const Stat* st : All()) st->Print();
    std::printf("%d photographs fitted, %d failed; mean processor time of the whole fit %.1f ms\n", Fits, Failures,
                Fits ? Seconds / Fits * 1000 : 0.0);
  }
};

// The file of a case as a camera, a raw converter or an astronomy program
// writes it, and its name.
std::pair<std::vector<std::uint8_t>, std::string> File(const Case& c) {
  const scene::Scene& s = c.Scene;
  switch (c.Coding) {
    case Encoding::Jpeg: return {scene::Jpeg(s, c.Quality), "case.jpg"};
    case Encoding::Raw: return {scene::Fits16(scene::Linear16(s)), "case.fits"};
    case Encoding::PngLinear:
    case Encoding::PngSrgb:
      return {scene::Png16(scene::Linear16(s),
                           c.Coding == Encoding::PngLinear ? scene::Curve::Linear : scene::Curve::Srgb, c.Stated),
              "case.png"};
    case Encoding::TiffLinear:
    case Encoding::TiffSrgb:
      return {scene::Tiff16(scene::Linear16(s),
                            c.Coding == Encoding::TiffLinear ? scene::Curve::Linear : scene::Curve::Srgb, c.Stated),
              "case.tif"};
  }
  return {};
}

// Fits case `c` (numbered k) and adds its errors to `t`.
void Run(int k, const Case& c, Table& t, bool verbose) {
  const scene::Scene& s = c.Scene;
  // Opened by its content and read under the curve the program decides,
  // as a photograph given to `venusfit measure` is.
  auto [bytes, name] = File(c);
  imageio::Photograph photo;
  measure::CurveChoice curve;
  const imageio::Channel* read = nullptr;
  try {
    photo = imageio::Photograph::FromMemory(std::move(bytes), name);
    read = &measure::LuminanceToFit(photo, std::nullopt, curve);
  } catch (const std::exception& e) {
    ++t.Failures;
    std::printf("case %2d %-64s FAILED: %s\n", k, c.Label.c_str(), e.what());
    return;
  }
  const imageio::Channel& channel = *read;
  const std::string curveText =
      curve.From == measure::CurveSource::Default ? "" : "  curve " + curve.Curve.Name() + " (" + curve.FromName() + ")";
  const std::clock_t t0 = std::clock();
  measure::DiscFitter fitter(channel);
  const std::vector<measure::CircleF> discs = fitter.SunDiscs();
  std::vector<measure::FitResult> suns, planets;
  bool ok = discs.size() == s.Suns.size();
  if (ok)
    for (const scene::Disc& truth : s.Suns) {
      suns.push_back(fitter.FitSun(truth.X, truth.Y));
      ok = ok && suns.back().Found;
      if (!ok) break;
      planets.push_back(fitter.FitPlanet(suns.back().Circle, suns.back().Circle.X, suns.back().Circle.Y,
                                         s.Planet == scene::PlanetName::Venus ? measure::PlanetKind::Venus
                                                                              : measure::PlanetKind::Mercury));
      ok = ok && planets.back().Found;
    }
  const double seconds = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
  // The Suns count even when a planet is not found.
  for (std::size_t i = 0; i < suns.size(); ++i) {
    if (!suns[i].Found) continue;
    const measure::CircleF& sc = suns[i].Circle;
    t.SunCentre.Add(sc.X - s.Suns[i].X, sc.XSigma);
    t.SunCentre.Add(sc.Y - s.Suns[i].Y, sc.YSigma);
    t.SunRadius.Add(sc.R - s.Suns[i].R, sc.RSigma);
  }
  if (!ok) {
    ++t.Failures;
    std::printf("case %2d %-64s FAILED: %zu discs%s%s\n", k, c.Label.c_str(), discs.size(),
                suns.empty() || suns.back().Found ? "" : (", Sun: " + suns.back().Reason).c_str(),
                planets.empty() || planets.back().Found ? "" : (", planet: " + planets.back().Reason).c_str());
    return;
  }
  t.Seconds += seconds;
  ++t.Fits;
  scene::Scene fitted = s;
  measure::Measurement m;
  m.SunImageCount = static_cast<int>(s.Suns.size());
  m.TimeDifference = static_cast<int>(s.TimeDifference);
  m.Declination = s.DeclinationDeg * Pi / 180;
  m.RotationAngle = s.RotationDeg * Pi / 180;
  for (std::size_t i = 0; i < s.Suns.size(); ++i) {
    const measure::CircleF& sc = suns[i].Circle;
    const measure::CircleF& pc = planets[i].Circle;
    fitted.Suns[i] = {sc.X, sc.Y, sc.R};
    fitted.Planets[i] = {pc.X, pc.Y, pc.R};
    m.Circles[i] = sc;
    m.Circles[s.Suns.size() == 2 ? 2 + i : 1] = pc;
    Stat& planet = s.Planet == scene::PlanetName::Venus ? t.VenusCentre : t.MercuryCentre;
    planet.Add(pc.X - s.Planets[i].X, pc.XSigma);
    planet.Add(pc.Y - s.Planets[i].Y, pc.YSigma);
    t.PlanetRadius.Add(pc.R - s.Planets[i].R, pc.RSigma);
    if (verbose)
      std::printf(
          "  sun %zu: dx %+.4f dy %+.4f dr %+.4f (sig %.4f %.4f %.4f) blur %.3f bias %+.3f pts %d rms %.3f%s\n"
          "  planet: dx %+.4f dy %+.4f dr %+.3f (sig %.4f %.4f %.4f) %s pts %d\n",
          i + 1, sc.X - s.Suns[i].X, sc.Y - s.Suns[i].Y, sc.R - s.Suns[i].R, sc.XSigma, sc.YSigma, sc.RSigma,
          suns[i].EdgeBlur, suns[i].RadiusBias, suns[i].Points, suns[i].RmsResidual, suns[i].Clipped ? " clipped" : "",
          pc.X - s.Planets[i].X, pc.Y - s.Planets[i].Y, pc.R - s.Planets[i].R, pc.XSigma, pc.YSigma, pc.RSigma,
          planets[i].Centroid ? "centroid" : "edge", planets[i].Points);
  }
  // Truth in the measurement's own frame, fitted and true (unrounded in
  // the double exposure's time difference).
  fitted.TimeDifference = m.TimeDifference;
  scene::Scene truthScene = s;
  truthScene.TimeDifference = m.TimeDifference;
  const scene::Truth truth = scene::Positions(truthScene), got = scene::Positions(fitted);
  measure::Evaluation e;
  measure::PropagateSigmas(m, e);
  for (std::size_t i = 0; i < truth.Planets.size(); ++i) {
    t.Rho.Add(got.Planets[i].Rho - truth.Planets[i].Rho, e.Planet[i].RhoSigma);
    if (truth.Planets[i].Rho >= 0.2)
      t.Theta.Add(Wrap(got.Planets[i].Theta - truth.Planets[i].Theta), e.Planet[i].ThetaSigma);
  }
  if (s.Suns.size() == 2)
    t.Angular.Add(got.AngularRadius / truth.AngularRadius - 1, e.SunAngularRadiusSigma / truth.AngularRadius);
  std::printf("case %2d %-64s %6.0f ms  rho' %+.1e%s\n", k, c.Label.c_str(), seconds * 1000,
              got.Planets[0].Rho - truth.Planets[0].Rho, curveText.c_str());
  std::fflush(stdout);
}

// One line per condition: the RMS of each result, and how often its sigma
// covers it over all of them.
void Summary(const std::vector<Table>& tables) {
  std::printf("\n%-14s %4s %4s %9s %9s %9s %9s %8s %8s %8s %7s %7s %7s\n", "condition", "fits", "fail", "Sun px",
              "radius px", "Venus px", "Mercury", "rho'e-4", "theta'", "ang. %", "<=1sig", "<=2sig", "worst");
  Table all("all");
  for (const Table& t : tables) {
    Stat pooled("", "", 1, 0);
    for (const Stat* st : t.All())
      if (st->HasSigmas())
        for (std::size_t i = 0; i < st->Errors.size(); ++i) pooled.Add(st->Errors[i] / st->Sigmas[i], 1);
    auto rms = [](const Stat& st, int width) {
      char b[32];
      if (st.Errors.empty())
        std::snprintf(b, sizeof b, "%*s", width, "-");
      else
        std::snprintf(b, sizeof b, "%*.4g", width, st.Rms() * st.Scale);
      return std::string(b);
    };
    std::printf("%-14s %4d %4d %s %s %s %s %s %s %s", t.Name.c_str(), t.Fits, t.Failures, rms(t.SunCentre, 9).c_str(),
                rms(t.SunRadius, 9).c_str(), rms(t.VenusCentre, 9).c_str(), rms(t.MercuryCentre, 9).c_str(),
                rms(t.Rho, 8).c_str(), rms(t.Theta, 8).c_str(), rms(t.Angular, 8).c_str());
    if (pooled.HasSigmas())
      std::printf(" %6.1f%% %6.1f%% %7.1f\n", 100 * pooled.Within(1), 100 * pooled.Within(2), pooled.WorstInSigmas());
    else
      std::printf("\n");
    for (std::size_t i = 0; i < all.All().size(); ++i) all.All()[i]->Merge(*t.All()[i]);
  }
  // Which value's sigma is dishonest where: per condition and value, the
  // share of errors within 1 and 2 sigma and the worst error in sigmas.
  std::printf("\ncoverage per value: %% within 1 sigma / 2 sigma, worst in sigmas\n%-14s", "condition");
  const char* heads[] = {"Sun x,y", "radius", "planet x,y", "planet r", "rho'", "theta'", "ang. radius"};
  for (const char* h : heads) std::printf(" %-15s", h);
  std::printf("\n");
  for (const Table& t : tables) {
    Stat planet = t.VenusCentre;
    planet.Merge(t.MercuryCentre);
    const Stat* values[] = {&t.SunCentre, &t.SunRadius, &planet, &t.PlanetRadius, &t.Rho, &t.Theta, &t.Angular};
    std::printf("%-14s", t.Name.c_str());
    for (const Stat* st : values) {
      char cell[32] = "-";
      if (st->HasSigmas())
        std::snprintf(cell, sizeof cell, "%3.0f/%3.0f %5.1f", 100 * st->Within(1), 100 * st->Within(2),
                      st->WorstInSigmas());
      std::printf(" %-15s", cell);
    }
    std::printf("\n");
  }
  std::printf("\nevery condition together: how often the stated sigma covers the error\n");
  std::printf("%-26s %10s %10s  %4s  %s\n", "", "<=1 sig", "<=2 sig", "n", "worst/sig");
  for (const Stat* st : all.All())
    if (st->HasSigmas())
      std::printf("%-26s %9.1f%% %9.1f%%  %4zu  %6.1f\n", st->Name.c_str(), 100 * st->Within(1), 100 * st->Within(2),
                  st->Errors.size(), st->WorstInSigmas());
}

}  // namespace

int main(int argc, char** argv) {
  int cases = 64, only = -1, seeds = 8, firstSeed = 0;
  std::string condition = "all";
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--cases") && i + 1 < argc)
      cases = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--case") && i + 1 < argc)
      only = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc)
      seeds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--first-seed") && i + 1 < argc)
      firstSeed = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--condition") && i + 1 < argc)
      condition = argv[++i];
    else if (!std::strcmp(argv[i], "--verbose"))
      verbose = true;
    else {
      std::fprintf(stderr,
                   "usage: bench_accuracy [--condition NAME|all] [--seeds N] [--first-seed K] [--cases N] [--case K]\n"
                   "                      [--verbose]\n"
                   "conditions: mixed");
      for (const Condition& c : Conditions) std::fprintf(stderr, " %s", c.Name);
      std::fprintf(stderr, "\n");
      return 2;
    }
  }
  bool known = condition == "all" || condition == "mixed";
  for (const Condition& c : Conditions) known = known || condition == c.Name;
  if (!known) {
    std::fprintf(stderr, "bench_accuracy: no condition \"%s\"\n", condition.c_str());
    return 2;
  }
  std::vector<Table> tables;
  const std::clock_t start = std::clock();
  if (condition == "all" || condition == "mixed") {
    // The scenes the table has always drawn.
    std::printf("== mixed: %d scenes of every ordinary condition\n", cases);
    Table t("mixed");
    const int firstCase = 8 * firstSeed;
    for (int k = firstCase; k < firstCase + cases; ++k)
      if (only < 0 || k == only) Run(k, MakeMixed(k), t, verbose || only >= 0);
    t.Print();
    tables.push_back(std::move(t));
  }
  for (int index = 0; index < static_cast<int>(std::size(Conditions)); ++index) {
    const Condition& c = Conditions[index];
    if (condition != "all" && condition != c.Name) continue;
    std::printf("\n== %s: %s\n", c.Name, c.What);
    // A notch at ingress is held to a looser mark than a whole disc.
    Table t(c.Name, std::string(c.Name) == "ingress" ? 0.1 : 0.03);
    for (int k = firstSeed; k < firstSeed + seeds; ++k) Run(k, MakeHard(index, k), t, verbose);
    t.Print();
    tables.push_back(std::move(t));
  }
  Summary(tables);
  int failures = 0;
  for (const Table& t : tables) failures += t.Failures;
  std::printf("\n%d failed; processor time of the whole run %.0f s\n", failures,
              static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  return failures == 0 ? 0 : 1;
}
