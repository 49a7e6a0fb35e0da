// Accuracy of the automatic fit against the truth of generated photographs:
// many scenes drawn with fixed seeds across blur, JPEG quality, Sun size,
// position of the planet, overexposure, vignetting, sunspots, Venus and
// Mercury, single and double exposures. Prints the RMS and worst error of
// each result and how often the stated 1-sigma holds.
//
//   bench_accuracy [--cases N] [--case K] [--verbose]
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imageio/photograph.h"
#include "measure/fit.h"
#include "measure/measurement.h"
#include "measure/sigmas.h"
#include "tools/scene.h"

namespace {

constexpr double Pi = std::numbers::pi;

struct Case {
  scene::Scene Scene;
  bool Jpeg = true;
  int Quality = 85;
  std::string Label;
};

// The conditions of case k, drawn from its own seed.
Case MakeCase(int k) {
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
  c.Jpeg = u(rng) < 0.8;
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
                s.PsfSigma, c.Jpeg ? ("q" + std::to_string(c.Quality)).c_str() : "16bit", red ? " 617nm" : "",
                clipped ? " clip" : "",
                s.Vignetting > 0 ? " vign" : "", s.Spots.empty() ? "" : " spots", mercury ? " Mercury" : " Venus",
                rho);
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
  void Print() const {
    if (Errors.empty()) {
      std::printf("%-24s   (no cases)\n", Name.c_str());
      return;
    }
    double sum = 0, worst = 0;
    for (double e : Errors) {
      sum += e * e;
      worst = std::max(worst, std::abs(e));
    }
    const double rms = std::sqrt(sum / Errors.size());
    std::string honest = "";
    if (Sigmas.size() == Errors.size()) {
      int within = 0;
      for (std::size_t i = 0; i < Errors.size(); ++i) within += std::abs(Errors[i]) <= 1.5 * Sigmas[i];
      char b[64];
      std::snprintf(b, sizeof b, "%5.1f %%", 100.0 * within / Errors.size());
      honest = b;
    }
    std::printf("%-24s %10.4g %10.4g %10.4g  %-6s %4zu  %s %s\n", Name.c_str(), rms * Scale, worst * Scale,
                Target * Scale, Unit.c_str(), Errors.size(), honest.c_str(),
                rms <= Target ? "" : "  ** above target");
  }
};

double Wrap(double degrees) { return std::remainder(degrees, 360.0); }

}  // namespace

int main(int argc, char** argv) {
  int cases = 64, only = -1;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--cases") && i + 1 < argc)
      cases = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--case") && i + 1 < argc)
      only = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--verbose"))
      verbose = true;
    else {
      std::fprintf(stderr, "usage: bench_accuracy [--cases N] [--case K] [--verbose]\n");
      return 2;
    }
  }
  Stat sunCentre{"Sun centre (per axis)", "px", 1, 0.05};
  Stat sunRadius{"Sun radius", "px", 1, 0.1};
  Stat venusCentre{"Venus centre (per axis)", "px", 1, 0.05};
  Stat mercuryCentre{"Mercury centre (per axis)", "px", 1, 0.05};
  Stat rhoStat{"rho'", "1e-4", 1e4, 2e-4};
  Stat thetaStat{"theta' (rho' >= 0.2)", "deg", 1, 0.03};
  Stat angularStat{"angular radius", "%", 100, 0.0005};
  int failures = 0;
  double fitSeconds = 0;
  int fits = 0;
  for (int k = 0; k < cases; ++k) {
    if (only >= 0 && k != only) continue;
    const Case c = MakeCase(k);
    const scene::Scene& s = c.Scene;
    const imageio::Channel channel =
        c.Jpeg ? imageio::Photograph::FromMemory(scene::Jpeg(s, c.Quality), "case.jpg").Luminance() : scene::Linear16(s);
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
    if (!ok) {
      ++failures;
      std::printf("case %2d %-60s FAILED: %zu discs%s%s\n", k, c.Label.c_str(), discs.size(),
                  suns.empty() || suns.back().Found ? "" : (", Sun: " + suns.back().Reason).c_str(),
                  planets.empty() || planets.back().Found ? "" : (", planet: " + planets.back().Reason).c_str());
      continue;
    }
    fitSeconds += seconds;
    ++fits;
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
      sunCentre.Add(sc.X - s.Suns[i].X, sc.XSigma);
      sunCentre.Add(sc.Y - s.Suns[i].Y, sc.YSigma);
      sunRadius.Add(sc.R - s.Suns[i].R, sc.RSigma);
      Stat& planet = s.Planet == scene::PlanetName::Venus ? venusCentre : mercuryCentre;
      planet.Add(pc.X - s.Planets[i].X, pc.XSigma);
      planet.Add(pc.Y - s.Planets[i].Y, pc.YSigma);
      if (verbose || only >= 0)
        std::printf(
            "  sun %zu: dx %+.4f dy %+.4f dr %+.4f (sig %.4f %.4f %.4f) blur %.3f bias %+.3f pts %d rms %.3f%s\n"
            "  planet: dx %+.4f dy %+.4f dr %+.3f (sig %.4f %.4f) %s pts %d\n",
            i + 1, sc.X - s.Suns[i].X, sc.Y - s.Suns[i].Y, sc.R - s.Suns[i].R, sc.XSigma, sc.YSigma, sc.RSigma,
            suns[i].EdgeBlur, suns[i].RadiusBias, suns[i].Points, suns[i].RmsResidual,
            suns[i].Clipped ? " clipped" : "", pc.X - s.Planets[i].X, pc.Y - s.Planets[i].Y,
            pc.R - s.Planets[i].R, pc.XSigma, pc.YSigma, planets[i].Centroid ? "centroid" : "edge",
            planets[i].Points);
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
      rhoStat.Add(got.Planets[i].Rho - truth.Planets[i].Rho, e.Planet[i].RhoSigma);
      if (truth.Planets[i].Rho >= 0.2)
        thetaStat.Add(Wrap(got.Planets[i].Theta - truth.Planets[i].Theta), e.Planet[i].ThetaSigma);
    }
    if (s.Suns.size() == 2)
      angularStat.Add(got.AngularRadius / truth.AngularRadius - 1, e.SunAngularRadiusSigma / truth.AngularRadius);
    std::printf("case %2d %-60s %6.0f ms  rho' %+.1e\n", k, c.Label.c_str(), seconds * 1000,
                got.Planets[0].Rho - truth.Planets[0].Rho);
    std::fflush(stdout);
  }
  std::printf("\n%-24s %10s %10s %10s  %-6s %4s  %s\n", "", "RMS", "worst", "target", "unit", "n",
              "within 1.5 sigma");
  for (const Stat* st : {&sunCentre, &sunRadius, &venusCentre, &mercuryCentre, &rhoStat, &thetaStat, &angularStat})
    st->Print();
  std::printf("\n%d photographs fitted, %d failed; mean processor time of the whole fit %.1f ms\n", fits, failures,
              fits ? fitSeconds / fits * 1000 : 0.0);
  return failures == 0 ? 0 : 1;
}
