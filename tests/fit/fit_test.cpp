// The automatic fit on small generated photographs with known geometry. The
// tolerances catch a broken fit, not the last digit: the accuracy over many
// photographs is measured by bench/bench_accuracy.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure/fit.h"
#include "measure/fit_detail.h"
#include "tools/scene.h"

namespace {

using measure::CircleF;
using measure::DiscFitter;
using measure::FitResult;
using measure::PlanetKind;

scene::Scene Single(double R, double planetRadius) {
  scene::Scene s;
  s.Width = static_cast<int>(2 * R + 120);
  s.Height = static_cast<int>(2 * R + 100);
  s.Suns = {{R + 60.3, R + 49.6, R}};
  s.Planets = {{R + 60.3 - 0.45 * R, R + 49.6 + 0.3 * R, planetRadius}};
  s.PsfSigma = 1.6;
  s.Seed = 11;
  return s;
}

// The luminance of the generated JPEG as the program reads it.
imageio::Channel Photo(const scene::Scene& s, int quality = 85) {
  return imageio::Photograph::FromMemory(scene::Jpeg(s, quality), "generated.jpg").Luminance();
}

void ExpectNear(const CircleF& got, const scene::Disc& truth, double centre, double radius, const std::string& what) {
  EXPECT_NEAR(got.X, truth.X, centre) << what;
  EXPECT_NEAR(got.Y, truth.Y, centre) << what;
  EXPECT_NEAR(got.R, truth.R, radius) << what;
  EXPECT_EQ(got.Method, measure::CircleMethod::Fit) << what;
  EXPECT_GT(got.XSigma, 0) << what;
  EXPECT_GT(got.YSigma, 0) << what;
  EXPECT_GT(got.RSigma, 0) << what;
}

TEST(DiscFitter, FitsSunAndPlanetOfGeneratedPhotographs) {
  struct Case {
    std::string Name;
    scene::Scene Scene;
    int Quality;  // 0: 16-bit linear
    bool Centroid;
    double PlanetTolerance;
  };
  std::vector<Case> cases;
  cases.push_back({"Venus, JPEG q85", Single(300, 9.2), 85, false, 0.1});
  {
    scene::Scene s = Single(300, 9.2);
    s.SunLevel = 1.3;  // overexposed, clipped
    s.PsfSigma = 2.5;
    s.Vignetting = 0.25;
    // A small blurred planet through JPEG blocks: a few tenths at worst.
    cases.push_back({"Venus, clipped, blurred, vignetted, JPEG q75", s, 75, false, 0.3});
  }
  {
    scene::Scene s = Single(260, 1.6);  // Mercury size
    s.Planet = scene::PlanetName::Mercury;
    cases.push_back({"Mercury, 16-bit", s, 0, true, 0.25});
  }
  for (const Case& c : cases) {
    const imageio::Channel channel = c.Quality == 0 ? scene::Linear16(c.Scene) : Photo(c.Scene, c.Quality);
    DiscFitter fitter(channel);
    ASSERT_EQ(fitter.SunDiscs().size(), 1u) << c.Name;
    const FitResult sun = fitter.FitSun(c.Scene.Suns[0].X + 40, c.Scene.Suns[0].Y - 25);
    ASSERT_TRUE(sun.Found) << c.Name << ": " << sun.Reason;
    EXPECT_TRUE(sun.Reason.empty());
    ExpectNear(sun.Circle, c.Scene.Suns[0], 0.1, 0.15, c.Name + ", Sun");
    EXPECT_NEAR(sun.EdgeBlur, c.Scene.PsfSigma, 0.3) << c.Name;
    EXPECT_EQ(sun.Clipped, c.Scene.SunLevel > 1) << c.Name;
    const PlanetKind kind = c.Centroid ? PlanetKind::Mercury : PlanetKind::Venus;
    const FitResult planet = fitter.FitPlanet(sun.Circle, sun.Circle.X, sun.Circle.Y, kind);
    ASSERT_TRUE(planet.Found) << c.Name << ": " << planet.Reason;
    EXPECT_EQ(planet.Centroid, c.Centroid) << c.Name;
    ExpectNear(planet.Circle, c.Scene.Planets[0], c.PlanetTolerance, c.Centroid ? 0.5 : 0.3, c.Name + ", planet");
    // Either size is taken where the planet is not known.
    const FitResult either = fitter.FitPlanet(sun.Circle, sun.Circle.X, sun.Circle.Y, PlanetKind::Either);
    ASSERT_TRUE(either.Found) << c.Name;
    EXPECT_NEAR(either.Circle.X, planet.Circle.X, 1e-9) << c.Name;
    // The wrong size finds nothing.
    const FitResult wrong = fitter.FitPlanet(sun.Circle, sun.Circle.X, sun.Circle.Y,
                                             c.Centroid ? PlanetKind::Venus : PlanetKind::Mercury);
    EXPECT_FALSE(wrong.Found) << c.Name;
  }
}

TEST(DiscFitter, DoubleExposureDiscsInOrderAndSunTwoExcludesSunOne) {
  scene::Scene s;
  s.Width = 1000;
  s.Height = 480;
  s.Suns = {{720.4, 250.2, 200}, {250.7, 230.9, 200}};
  s.Planets = {{660, 300, 6.1}, {190, 281, 6.1}};
  s.Seed = 5;
  const imageio::Channel channel = Photo(s);
  DiscFitter fitter(channel);
  const std::vector<CircleF>& discs = fitter.SunDiscs();
  ASSERT_EQ(discs.size(), 2u);
  EXPECT_LT(discs[0].X, discs[1].X);  // ordered by x
  EXPECT_NEAR(discs[0].X, 250.7, 3);
  EXPECT_NEAR(discs[1].R, 200, 4);
  // Sun 1 where the circle stands; Sun 2 from the same place, Sun 1 left out.
  const FitResult one = fitter.FitSun(700, 260);
  ASSERT_TRUE(one.Found);
  ExpectNear(one.Circle, s.Suns[0], 0.1, 0.15, "Sun 1");
  const FitResult two = fitter.FitSun(700, 260, {one.Circle});
  ASSERT_TRUE(two.Found);
  ExpectNear(two.Circle, s.Suns[1], 0.1, 0.15, "Sun 2");
  // With both confirmed there is nothing left.
  const FitResult none = fitter.FitSun(700, 260, {one.Circle, two.Circle});
  EXPECT_FALSE(none.Found);
  EXPECT_FALSE(none.Reason.empty());
  // Each planet on its own Sun.
  for (int k = 0; k < 2; ++k) {
    const FitResult sun = k == 0 ? one : two;
    const FitResult p = fitter.FitPlanet(sun.Circle, sun.Circle.X, sun.Circle.Y, PlanetKind::Venus);
    ASSERT_TRUE(p.Found) << p.Reason;
    ExpectNear(p.Circle, s.Planets[k], 0.15, 0.5, "planet " + std::to_string(k + 1));
  }
}

TEST(DiscFitter, GreySunspotLargerThanVenusIsNoPlanet) {
  scene::Scene s = Single(300, 9.2);
  scene::Spot spot;
  spot.DX = 120;
  spot.DY = -100;
  spot.R = 25;  // the penumbra far larger than Venus, the umbra too
  spot.UmbraFraction = 0.5;
  spot.UmbraLevel = 0.3;
  spot.PenumbraLevel = 0.75;
  s.Spots = {spot};
  const imageio::Channel channel = Photo(s);
  DiscFitter fitter(channel);
  const FitResult sun = fitter.FitSun(s.Suns[0].X, s.Suns[0].Y);
  ASSERT_TRUE(sun.Found);
  // Asked right on the spot, the fit still takes Venus.
  const double sx = s.Suns[0].X + spot.DX, sy = s.Suns[0].Y + spot.DY;
  for (PlanetKind kind : {PlanetKind::Venus, PlanetKind::Either}) {
    const FitResult p = fitter.FitPlanet(sun.Circle, sx, sy, kind);
    ASSERT_TRUE(p.Found) << p.Reason;
    EXPECT_NEAR(p.Circle.X, s.Planets[0].X, 0.2);
    EXPECT_NEAR(p.Circle.Y, s.Planets[0].Y, 0.2);
  }
  // Without Venus there is no planet at all: the spot is refused.
  s.Planets.clear();
  const imageio::Channel spotOnly = Photo(s);
  DiscFitter spotFitter(spotOnly);
  const FitResult spotSun = spotFitter.FitSun(s.Suns[0].X, s.Suns[0].Y);
  ASSERT_TRUE(spotSun.Found);
  const FitResult refused = spotFitter.FitPlanet(spotSun.Circle, sx, sy, PlanetKind::Either);
  EXPECT_FALSE(refused.Found);
  EXPECT_FALSE(refused.Reason.empty());
}

TEST(DiscFitter, DiscCutByThePicturesEdge) {
  scene::Scene s = Single(300, 9.2);
  // A quarter of the radius beyond the left edge, a little beyond the top.
  s.Suns[0].X = 225.3;
  s.Suns[0].Y = 290.2;
  s.Planets[0] = {330, 380, 9.2};
  const imageio::Channel channel = Photo(s);
  DiscFitter fitter(channel);
  ASSERT_EQ(fitter.SunDiscs().size(), 1u);
  const FitResult sun = fitter.FitSun(300, 300);
  ASSERT_TRUE(sun.Found) << sun.Reason;
  ExpectNear(sun.Circle, s.Suns[0], 0.1, 0.15, "cut Sun");
  const FitResult p = fitter.FitPlanet(sun.Circle, 330, 380, PlanetKind::Venus);
  ASSERT_TRUE(p.Found) << p.Reason;
  ExpectNear(p.Circle, s.Planets[0], 0.15, 0.5, "planet on the cut Sun");
}

TEST(DiscFitter, NothingToFindGivesAReasonNeverACircle) {
  using measure::FitRefusal;
  struct Case {
    std::string Name;
    imageio::Channel Channel;
    FitRefusal Sun = FitRefusal::NoSunDisc;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", imageio::Channel{}});
  cases.push_back({"3 x 3", imageio::Channel{3, 3, std::vector<std::uint16_t>(9, 30000)}});
  cases.push_back({"uniform", imageio::Channel{400, 300, std::vector<std::uint16_t>(400 * 300, 1200)}});
  {
    imageio::Channel noise{400, 300, std::vector<std::uint16_t>(400 * 300)};
    unsigned x = 1;
    for (auto& v : noise.Samples) v = static_cast<std::uint16_t>((x = x * 1103515245 + 12345) >> 16);
    cases.push_back({"noise", noise, FitRefusal::NoRoundSunDisc});
  }
  {
    // Most of the disc beyond the picture: too little limb to fit.
    scene::Scene s = Single(300, 9.2);
    s.Suns[0].X = -240;
    s.Planets.clear();
    cases.push_back({"sliver", Photo(s), FitRefusal::LimbOutsidePicture});
  }
  for (const Case& c : cases) {
    DiscFitter fitter(c.Channel);
    const FitResult sun = fitter.FitSun(200, 150);
    EXPECT_FALSE(sun.Found) << c.Name;
    EXPECT_EQ(sun.Refusal, c.Sun) << c.Name;
    EXPECT_EQ(sun.Reason, measure::FitRefusalText(c.Sun)) << c.Name;
    EXPECT_EQ(sun.Circle.R, 0) << c.Name;
    const FitResult planet = fitter.FitPlanet(CircleF{200, 150, 100}, 200, 150, PlanetKind::Either);
    EXPECT_FALSE(planet.Found) << c.Name;
    EXPECT_NE(planet.Refusal, FitRefusal::None) << c.Name;
    EXPECT_FALSE(planet.Reason.empty()) << c.Name;
  }
}

TEST(DiscFitter, RefusesOddRequestsOnARealSun) {
  scene::Scene s = Single(250, 7.6);
  s.Planets.clear();
  const imageio::Channel channel = Photo(s);
  DiscFitter fitter(channel);
  // Coordinates that are no numbers find nothing; a circle far off still
  // finds the only disc.
  EXPECT_EQ(fitter.FitSun(NAN, 10).Refusal, measure::FitRefusal::NoPosition);
  const FitResult sun = fitter.FitSun(s.Width * 5.0, -s.Height * 5.0);
  ASSERT_TRUE(sun.Found);
  EXPECT_NEAR(sun.Circle.X, s.Suns[0].X, 0.05);
  // A planet circle whose Sun circle stands on no disc, and a Sun with no planet.
  EXPECT_EQ(fitter.FitPlanet(CircleF{5000, 5000, 100}, 5000, 5000, PlanetKind::Either).Refusal,
            measure::FitRefusal::NoSunUnderCircle);
  EXPECT_EQ(fitter.FitPlanet(CircleF{NAN, 0, 100}, 0, 0, PlanetKind::Either).Refusal,
            measure::FitRefusal::NoSunUnderCircle);
  const FitResult none = fitter.FitPlanet(sun.Circle, sun.Circle.X, sun.Circle.Y, PlanetKind::Either);
  EXPECT_FALSE(none.Found);
  EXPECT_EQ(none.Refusal, measure::FitRefusal::NoPlanet);
  EXPECT_EQ(none.Reason, "no planet on this Sun");
}

// The window and the command line say a refusal from one table: each has
// its own sentence in either language, found fits none.
TEST(FitRefusal, EachHasItsOwnTextInEitherLanguage) {
  using measure::FitRefusal;
  using measure::FitRefusalText;
  using measure::TextLanguage;
  EXPECT_STREQ(FitRefusalText(FitRefusal::None), "");
  EXPECT_STREQ(FitRefusalText(FitRefusal::None, TextLanguage::German), "");
  std::vector<std::string> seen;
  for (int k = static_cast<int>(FitRefusal::NoSunDisc); k <= static_cast<int>(FitRefusal::PlanetEdgeNotFitted); ++k) {
    const std::string english = FitRefusalText(static_cast<FitRefusal>(k));
    const std::string german = FitRefusalText(static_cast<FitRefusal>(k), TextLanguage::German);
    EXPECT_FALSE(english.empty()) << k;
    EXPECT_FALSE(german.empty()) << k;
    EXPECT_NE(english, german) << k;
    for (const std::string& s : seen) EXPECT_TRUE(s != english && s != german) << k;
    seen.push_back(english);
    seen.push_back(german);
  }
  EXPECT_STREQ(FitRefusalText(FitRefusal::NoRoundSunDisc, TextLanguage::German),
               "keine runde Sonnenscheibe im Bild (ber\xFChren sich die Scheiben?)");
}

TEST(RobustCircle, IgnoresPointsFarOffTheCircle) {
  using measure::fitdetail::Point;
  std::vector<Point> points;
  for (int k = 0; k < 400; ++k) {
    const double a = 2 * M_PI * k / 400;
    // A fifth of the points pulled 6 px inward, as a planet at the limb does.
    const double r = 100 + (k < 80 ? -6.0 : 0.02 * std::sin(7.0 * k));
    points.push_back({50 + r * std::cos(a), 40 + r * std::sin(a)});
  }
  double x, y, r;
  ASSERT_TRUE(measure::fitdetail::TaubinCircle(points, x, y, r));
  const measure::fitdetail::CircleFit fit = measure::fitdetail::RobustCircle(points, x, y, r, 3, 8);
  ASSERT_TRUE(fit.Ok);
  EXPECT_NEAR(fit.X, 50, 0.01);
  EXPECT_NEAR(fit.Y, 40, 0.01);
  EXPECT_NEAR(fit.R, 100, 0.01);
  EXPECT_EQ(fit.Used, 320);
  EXPECT_GT(fit.XBoot, 0);
}

}  // namespace
