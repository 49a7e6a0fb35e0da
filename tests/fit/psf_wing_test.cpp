// A PSF with wings (seeing's Moffat profile, a halo about a sharp core) on
// generated photographs: the limb's model takes a wing where the limb shows
// one, and only there, so that the radius stays within a few hundredths of
// a pixel and the planet near the limb is still found under the halo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure/fit.h"
#include "measure/fit_detail.h"
#include "tools/scene.h"

namespace {

scene::Scene Sun(double R, double rho) {
  scene::Scene s;
  s.Width = static_cast<int>(2 * R + 140);
  s.Height = static_cast<int>(2 * R + 120);
  s.Suns = {{R + 70.4, R + 60.7, R}};
  s.Planets = {{R + 70.4 + rho * R * 0.8, R + 60.7 - rho * R * 0.6, 0.0306 * R}};
  s.PsfSigma = 1.5;
  s.Seed = 31;
  return s;
}

scene::Scene Moffat(scene::Scene s, double fwhm, double beta) {
  s.MoffatFwhm = fwhm;
  s.MoffatBeta = beta;
  return s;
}

scene::Scene TwoGaussians(scene::Scene s, double core, double wide, double share) {
  s.PsfSigma = core;
  s.PsfSigma2 = wide;
  s.PsfWeight2 = share;
  return s;
}

imageio::Channel Channel(const scene::Scene& s, int quality) {
  return quality == 0 ? scene::Linear16(s)
                      : imageio::Photograph::FromMemory(scene::Jpeg(s, quality), "winged.jpg").Luminance();
}

struct Case {
  std::string Name;
  scene::Scene Scene;
  int Quality;  // 0: 16-bit linear
  bool Wing;    // the limb shows a wing
};

TEST(WingedBlur, SunAndPlanetMeasuredAndTheWingTakenOnlyWhereItIs) {
  const std::vector<Case> cases = {
      {"Moffat 4.5 px, beta 2.7, 16-bit", Moffat(Sun(420, 0.5), 4.5, 2.7), 0, true},
      {"Moffat 3 px, beta 3.5, JPEG q92", Moffat(Sun(600, 0.3), 3, 3.5), 92, true},
      {"two Gaussians 1.2 + 4.8 px at 25 %, 16-bit", TwoGaussians(Sun(450, 0.6), 1.2, 4.8, 0.25), 0, true},
      {"two Gaussians 1.6 + 6 px at 20 %, JPEG q85", TwoGaussians(Sun(380, 0.2), 1.6, 6, 0.2), 85, true},
      // A halo of 29 % about a planet close to the limb.
      {"two Gaussians 1.9 + 6.8 px at 29 %, JPEG q75, planet at rho' 0.93",
       TwoGaussians(Sun(700, 0.93), 1.9, 6.8, 0.29), 75, true},
      // One Gaussian through coarse JPEG compression and a sharp one on a
      // raw channel: their structure about the edge is no wing.
      {"one Gaussian 1.5 px, JPEG q60", Sun(500, 0.4), 60, false},
      {"one Gaussian 0.75 px, 16-bit", [] {
         scene::Scene s = Sun(540, 0.1);
         s.PsfSigma = 0.75;
         return s;
       }(), 0, false},
  };
  for (const Case& c : cases) {
    const imageio::Channel channel = Channel(c.Scene, c.Quality);
    const measure::fitdetail::DiscSearch search = measure::fitdetail::FindDiscs(channel);
    ASSERT_EQ(search.Discs.size(), 1u) << c.Name;
    const measure::fitdetail::SunModel model = measure::fitdetail::FitSunDisc(channel, search, 0);
    ASSERT_TRUE(model.Result.Found) << c.Name;
    if (c.Wing) {
      EXPECT_GT(model.Limb.Wing, 0.03) << c.Name;
      EXPECT_GT(model.Limb.WingSigma, 1.4 * model.Limb.Sigma) << c.Name;
    } else {
      EXPECT_EQ(model.Limb.Wing, 0) << c.Name;
    }

    measure::DiscFitter fitter(channel);
    const measure::FitResult sun = fitter.FitSun(c.Scene.Suns[0].X, c.Scene.Suns[0].Y);
    ASSERT_TRUE(sun.Found) << c.Name << ": " << sun.Reason;
    const double dr = sun.Circle.R - c.Scene.Suns[0].R;
    EXPECT_LE(std::abs(dr), 0.03) << c.Name << ": radius off by " << dr;
    EXPECT_LE(std::abs(dr), 3 * sun.Circle.RSigma) << c.Name << ": radius off by " << dr;
    const measure::FitResult planet =
        fitter.FitPlanet(sun.Circle, c.Scene.Planets[0].X, c.Scene.Planets[0].Y, measure::PlanetKind::Venus);
    ASSERT_TRUE(planet.Found) << c.Name << ": " << planet.Reason;
    EXPECT_NEAR(planet.Circle.X, c.Scene.Planets[0].X, 0.05) << c.Name;
    EXPECT_NEAR(planet.Circle.Y, c.Scene.Planets[0].Y, 0.05) << c.Name;
  }
}

}  // namespace

// A planet's edge seen through a blur unlike the model's (a Moffat's, which
// the Sun's limb takes as a core and a wing) leaves a ring in the residuals,
// the same all round the planet: the ring moves its radius, not its centre,
// so the centre's sigma grows less than the ring's share of the scatter.
TEST(WingedBlur, ARingLeftAboutThePlanetWidensItsCentreLess) {
  const Case cases[] = {{"Moffat 4.5 px, beta 2.7, 16-bit", Moffat(Sun(420, 0.5), 4.5, 2.7), 0, true},
                        {"Gaussian 1.5 px, 16-bit", Sun(420, 0.5), 0, false}};
  double sigma[2] = {};
  for (int k = 0; k < 2; ++k) {
    const Case& c = cases[k];
    const imageio::Channel channel = Channel(c.Scene, c.Quality);
    measure::DiscFitter fitter(channel);
    const measure::FitResult sun = fitter.FitSun(c.Scene.Suns[0].X, c.Scene.Suns[0].Y);
    ASSERT_TRUE(sun.Found) << c.Name;
    const measure::FitResult p =
        fitter.FitPlanet(sun.Circle, sun.Circle.X, sun.Circle.Y, measure::PlanetKind::Venus);
    ASSERT_TRUE(p.Found) << c.Name;
    const scene::Disc& truth = c.Scene.Planets[0];
    EXPECT_LE(std::abs(p.Circle.X - truth.X), 3 * p.Circle.XSigma) << c.Name;
    EXPECT_LE(std::abs(p.Circle.Y - truth.Y), 3 * p.Circle.YSigma) << c.Name;
    sigma[k] = std::hypot(p.Circle.XSigma, p.Circle.YSigma);
  }
  // With the ring counted whole, 1.6 times the Gaussian's.
  EXPECT_LT(sigma[0], 1.52 * sigma[1]);
}

// The planet hides the Sun's light, not the sky's: the sky's scattered
// light lies in front of it. Taken for black, the planet was fitted small
// by half the sky's share of its radius (a tenth of a pixel on a Venus of
// 13 px under a sky at 1 % of the Sun), many times its sigma; and the
// radius's sigma must cover what a blur unlike the model's leaves.
TEST(WingedBlur, PlanetsRadiusUnderTheSkysLightAndAnyBlur) {
  auto sky = [](scene::Scene s, double level) {
    s.SkyLevel = level;
    return s;
  };
  const Case cases[] = {
      {"Gaussian 1.5 px, no sky, 16-bit", sky(Sun(420, 0.5), 0), 0, false},
      {"Gaussian 1.5 px, sky 1 %, 16-bit", sky(Sun(420, 0.5), 0.01), 0, false},
      {"Gaussian 1.5 px, sky 4 %, 16-bit", sky(Sun(420, 0.5), 0.04), 0, false},
      {"Gaussian 1.5 px, sky 2 %, JPEG q92", sky(Sun(600, 0.3), 0.02), 92, false},
      {"Moffat 4.5 px, beta 2.7, sky 1 %, 16-bit", Moffat(sky(Sun(420, 0.5), 0.01), 4.5, 2.7), 0, true},
      {"two Gaussians 1.2 + 4.8 px at 25 %, sky 1 %, 16-bit", TwoGaussians(sky(Sun(450, 0.6), 0.01), 1.2, 4.8, 0.25),
       0, true},
      // Overexposed: the light about the planet is the model's, carried past
      // the clipping; the planet is taken for black there and comes out
      // small by about half the sky's share, which its sigma covers.
      {"Gaussian 2.3 px, overexposed 130 %, sky 2 %, JPEG q75", [&] {
         scene::Scene s = sky(Sun(500, 0.4), 0.02);
         s.SunLevel = 1.3;
         s.PsfSigma = 2.3;
         return s;
       }(), 75, false},
  };
  for (const Case& c : cases) {
    const imageio::Channel channel = Channel(c.Scene, c.Quality);
    measure::DiscFitter fitter(channel);
    const measure::FitResult sun = fitter.FitSun(c.Scene.Suns[0].X, c.Scene.Suns[0].Y);
    ASSERT_TRUE(sun.Found) << c.Name;
    const measure::FitResult p = fitter.FitPlanet(sun.Circle, sun.Circle.X, sun.Circle.Y, measure::PlanetKind::Venus);
    ASSERT_TRUE(p.Found) << c.Name;
    const double dr = p.Circle.R - c.Scene.Planets[0].R;
    // A Moffat's far wing, beyond the core and wing the limb gives, still
    // takes a few hundredths.
    EXPECT_LE(std::abs(dr), c.Scene.SunLevel > 1 ? 0.25 : c.Wing ? 0.05 : 0.02) << c.Name << ": radius off by " << dr;
    EXPECT_LE(std::abs(dr), 3 * p.Circle.RSigma) << c.Name << ": radius off by " << dr << ", sigma " << p.Circle.RSigma;
    // The centre too, the slope under the planet taken on the light it hides.
    EXPECT_LE(std::abs(p.Circle.X - c.Scene.Planets[0].X), 3 * p.Circle.XSigma) << c.Name;
    EXPECT_LE(std::abs(p.Circle.Y - c.Scene.Planets[0].Y), 3 * p.Circle.YSigma) << c.Name;
  }
}
