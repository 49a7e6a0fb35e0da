// The planet near and across the limb of an overexposed, soft Sun, and the
// dark-region search against its plain form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/fit.h"
#include "measure/fit_detail.h"
#include "tools/scene.h"

namespace {

using measure::DiscFitter;
using measure::FitResult;
using measure::PlanetKind;
namespace fd = measure::fitdetail;

// A Sun of radius 400 overexposed by 30 %, blurred by a PSF of 2.3 px, with
// Venus (radius 0.03 R) at rho' towards the lower right, as a JPEG of
// quality 75.
scene::Scene ClippedSoftSun(double rho, unsigned seed) {
  scene::Scene s;
  const double R = 400;
  s.Width = 1000;
  s.Height = 1000;
  s.Suns = {{480.3, 500.6, R}};
  const double a = 0.6;
  s.Planets = {{480.3 + rho * R * std::cos(a), 500.6 + rho * R * std::sin(a), 12.0}};
  s.PsfSigma = 2.3;
  s.SunLevel = 1.3;
  s.Seed = seed;
  return s;
}

imageio::Channel Photo(const scene::Scene& s, int quality) {
  return imageio::Photograph::FromMemory(scene::Jpeg(s, quality), "generated.jpg").Luminance();
}

TEST(PlanetNearLimb, PlacedOnAClippedSoftSunFromInsideToOverTheLimb) {
  struct Case {
    double Rho;
    bool Partial;
    double Tolerance;  // px, of the centre
    double MostSigma;  // px, per axis
  };
  // Inside, 0.03 px; a notch, where only an arc shows, 0.1 px; at rho'
  // 1.02 only a sixth of the planet's diameter overlaps the Sun, its place
  // across the limb and its size are nearly one unknown, and the sigma,
  // which counts the light the Sun's model may miss there, is 0.15-0.2 px.
  const Case cases[] = {{0.90, false, 0.03, 0.018}, {0.95, false, 0.03, 0.018}, {0.98, true, 0.03, 0.018},
                        {1.00, true, 0.1, 0.06}, {1.02, true, 0.2, 0.2}};
  for (const Case& c : cases) {
    for (unsigned seed : {5u, 6u}) {
      SCOPED_TRACE("rho' " + std::to_string(c.Rho) + ", seed " + std::to_string(seed));
      const scene::Scene s = ClippedSoftSun(c.Rho, seed);
      const imageio::Channel channel = Photo(s, 75);
      DiscFitter fitter(channel);
      const FitResult sun = fitter.FitSun(s.Suns[0].X, s.Suns[0].Y);
      ASSERT_TRUE(sun.Found) << sun.Reason;
      // Asked from the Sun's centre and from beside the planet.
      for (double from : {0.0, 1.0}) {
        const scene::Disc& truth = s.Planets[0];
        const FitResult p = fitter.FitPlanet(sun.Circle, s.Suns[0].X + from * (truth.X - s.Suns[0].X),
                                             s.Suns[0].Y + from * (truth.Y - s.Suns[0].Y), PlanetKind::Venus);
        ASSERT_TRUE(p.Found) << p.Reason;
        const double off = std::hypot(p.Circle.X - truth.X, p.Circle.Y - truth.Y);
        EXPECT_LT(off, c.Tolerance);
        // The sigma tells how far off the fit may be.
        EXPECT_LT(off, 3 * std::hypot(p.Circle.XSigma, p.Circle.YSigma) + 0.01);
        EXPECT_NEAR(p.Circle.R, truth.R, 3 * c.Tolerance);
        EXPECT_EQ(p.Partial, c.Partial);
        EXPECT_EQ(p.Circle.Partial, c.Partial);
        EXPECT_EQ(p.Circle.Method, measure::CircleMethod::Fit);
        EXPECT_GT(p.Circle.XSigma, 0);
        EXPECT_LT(p.Circle.XSigma, c.MostSigma);
      }
    }
  }
}

// A shallow notch (a fifth of the planet's diameter on the disc) where the
// sky is bright: the planet hides the Sun's light and none of the sky's,
// so against all the light at the edge it took away less than half, and
// no planet was found.
TEST(PlanetNearLimb, ShallowNotchOverABrightSkyIsFound) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    scene::Scene s;
    const double R = 383.9;
    s.Width = 1068;
    s.Height = 1028;
    s.Suns = {{534.2, 514.5, R}};
    const double a = -1.816, rho = 1.0244;
    s.Planets = {{534.2 + rho * R * std::cos(a), 514.5 + rho * R * std::sin(a), 0.0306 * R}};
    s.PsfSigma = 1.98;
    s.SunLevel = 0.72;
    s.SkyLevel = 0.028;
    s.FullWell = 30000;
    s.Seed = seed;
    const imageio::Channel channel = scene::Linear16(s);
    DiscFitter fitter(channel);
    const FitResult sun = fitter.FitSun(s.Suns[0].X, s.Suns[0].Y);
    ASSERT_TRUE(sun.Found) << sun.Reason;
    const scene::Disc& truth = s.Planets[0];
    const FitResult p = fitter.FitPlanet(sun.Circle, truth.X, truth.Y, PlanetKind::Venus);
    ASSERT_TRUE(p.Found) << p.Reason;
    EXPECT_TRUE(p.Partial);
    const double off = std::hypot(p.Circle.X - truth.X, p.Circle.Y - truth.Y);
    EXPECT_LT(off, 0.5);
    EXPECT_LT(off, 3 * std::hypot(p.Circle.XSigma, p.Circle.YSigma));
  }
}

// Mercury as a small telescope shows it: down to a radius of 1.5 px on a
// Sun of radius 380 with the PSF's sigma 1.5 px, where the shape is the
// blur's alone.
TEST(SmallMercury, FoundAndPlacedDownToARadiusOfOneAndAHalfPixels) {
  for (double r : {2.1, 1.5}) {
    for (unsigned seed : {5u, 9u}) {
      SCOPED_TRACE("r " + std::to_string(r) + ", seed " + std::to_string(seed));
      scene::Scene s;
      s.Width = 900;
      s.Height = 860;
      s.Suns = {{440.2, 430.7, 380}};
      s.Planets = {{500.4, 530.1, r}};
      s.Planet = scene::PlanetName::Mercury;
      s.Seed = seed;
      const imageio::Channel channel = Photo(s, 85);
      DiscFitter fitter(channel);
      const FitResult sun = fitter.FitSun(440, 430);
      ASSERT_TRUE(sun.Found) << sun.Reason;
      for (PlanetKind kind : {PlanetKind::Mercury, PlanetKind::Either}) {
        const FitResult p = fitter.FitPlanet(sun.Circle, 440, 430, kind);
        ASSERT_TRUE(p.Found) << p.Reason;
        EXPECT_LT(std::hypot(p.Circle.X - s.Planets[0].X, p.Circle.Y - s.Planets[0].Y), 0.1);
        EXPECT_NEAR(p.Circle.R, r, 0.1);
        EXPECT_FALSE(p.Partial);
      }
      EXPECT_FALSE(fitter.FitPlanet(sun.Circle, 440, 430, PlanetKind::Venus).Found);
    }
  }
}

// ... and on a dim, noisy JPEG of quality 75, whose blocks' levels moved
// the second moment of so small a dark region by more than itself when it
// was read far beyond the blur: the planet was taken for no planet.
TEST(SmallMercury, FoundOnADimNoisyJpeg) {
  for (unsigned seed : {5u, 5930u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    scene::Scene s;
    s.Width = 914;
    s.Height = 861;
    s.Suns = {{471.7, 425.7, 363}};
    s.Planets = {{509.8, 294.2, 1.6}};
    s.Planet = scene::PlanetName::Mercury;
    s.PsfSigma = 1.18;
    s.SunLevel = 0.51;
    s.SkyLevel = 0.0178;
    s.FullWell = 7971;
    s.Colour = {1.0, 0.9777, 0.7172};
    s.Seed = seed;
    const imageio::Channel channel = Photo(s, 75);
    DiscFitter fitter(channel);
    const FitResult sun = fitter.FitSun(s.Suns[0].X, s.Suns[0].Y);
    ASSERT_TRUE(sun.Found) << sun.Reason;
    const FitResult p = fitter.FitPlanet(sun.Circle, s.Planets[0].X, s.Planets[0].Y, PlanetKind::Mercury);
    ASSERT_TRUE(p.Found) << p.Reason;
    EXPECT_LT(std::hypot(p.Circle.X - s.Planets[0].X, p.Circle.Y - s.Planets[0].Y), 0.1);
  }
}

TEST(DarkSearch, FastSearchFindsWhatThePlainOneFinds) {
  struct Case {
    std::string Name;
    scene::Scene Scene;
  };
  std::vector<Case> cases;
  {
    scene::Scene s = ClippedSoftSun(0.5, 3);
    s.SunLevel = 0.8;
    s.Spots = {{-150, -80, 14}};
    cases.push_back({"Venus and a spot", s});
  }
  cases.push_back({"overexposed, Venus near the limb", ClippedSoftSun(0.93, 4)});
  {
    scene::Scene s = ClippedSoftSun(0.7, 5);
    s.SunLevel = 0.8;
    s.Planet = scene::PlanetName::Mercury;
    s.Planets[0].R = 2.4;
    s.Vignetting = 0.3;
    s.Gradient = 0.1;
    cases.push_back({"Mercury under vignetting and a gradient", s});
  }
  {
    // Weak darkening, as in the near infrared: the law turns within the
    // disc, so the bound of a segment takes the law's own extremes.
    scene::Scene s = ClippedSoftSun(0.6, 6);
    s.SunLevel = 0.7;
    s.LimbU = 0.35;
    cases.push_back({"weak limb darkening", s});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const imageio::Channel channel = Photo(c.Scene, 85);
    const fd::DiscSearch search = fd::FindDiscs(channel);
    ASSERT_EQ(search.Discs.size(), 1u);
    fd::SunModel sun = fd::FitSunDisc(channel, search, 0);
    ASSERT_TRUE(sun.Result.Found);
    fd::FitPlanetOn(channel, sun, 0, 0, PlanetKind::Either);  // fits the face, then searches
    const std::vector<fd::DarkRegion> plain = fd::FindDarkRegionsPlain(channel, sun);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(sun.Dark.size(), plain.size());
    for (std::size_t k = 0; k < plain.size(); ++k) {
      EXPECT_NEAR(sun.Dark[k].X, plain[k].X, 1e-3);
      EXPECT_NEAR(sun.Dark[k].Y, plain[k].Y, 1e-3);
      EXPECT_NEAR(sun.Dark[k].Volume, plain[k].Volume, 1e-3 * plain[k].Volume);
      EXPECT_NEAR(sun.Dark[k].Peak, plain[k].Peak, 1e-4);
    }
  }
}

}  // namespace

namespace {

// A sunspot on the limb is grey, not black, and no notch of a planet's
// size and shape: it is not taken for a planet at ingress.
TEST(PlanetNearLimb, SpotOnTheLimbIsNoPlanet) {
  struct Case {
    double Rho;     // of the spot's centre
    double Radius;  // of its penumbra, px
    double Level;   // sun level: above 1 overexposed
  };
  const Case cases[] = {{0.97, 14, 0.8}, {0.99, 18, 0.8}, {1.0, 14, 0.8}, {1.0, 24, 1.3}, {1.01, 18, 1.3}};
  for (const Case& k : cases) {
    SCOPED_TRACE("rho' " + std::to_string(k.Rho) + ", r " + std::to_string(k.Radius));
    scene::Scene s = ClippedSoftSun(0.5, 7);
    s.SunLevel = k.Level;
    s.Planets.clear();
    const double a = -2.2;
    s.Spots = {{k.Rho * 400 * std::cos(a), k.Rho * 400 * std::sin(a), k.Radius}};
    const imageio::Channel channel = Photo(s, 85);
    DiscFitter fitter(channel);
    const FitResult sun = fitter.FitSun(s.Suns[0].X, s.Suns[0].Y);
    ASSERT_TRUE(sun.Found) << sun.Reason;
    for (PlanetKind kind : {PlanetKind::Venus, PlanetKind::Either}) {
      const FitResult p = fitter.FitPlanet(sun.Circle, s.Suns[0].X + s.Spots[0].DX, s.Suns[0].Y + s.Spots[0].DY, kind);
      EXPECT_FALSE(p.Found) << p.Circle.X << " " << p.Circle.Y << " r " << p.Circle.R;
    }
  }
}

}  // namespace

namespace {

// An overexposed colour JPEG whose blue stays below the top: the face's
// luminance spreads over the top two or three codes, 0.9 % apart, with
// blue's noise, and none reaches full scale. It is still overexposed, and the planet near its limb is
// found against the clipped face.
TEST(PlanetNearLimb, FoundOnAColourJpegsClippedFace) {
  for (double level : {1.2, 1.311}) {
    for (unsigned seed : {3u, 4u}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", seed " + std::to_string(seed));
      scene::Scene s = ClippedSoftSun(0.95, seed);
      s.Suns[0].R = 700;
      s.Width = s.Height = 1600;
      s.Suns[0].X = s.Suns[0].Y = 800.4;
      s.Planets[0] = {800.4 + 0.95 * 700 * std::cos(2.0), 800.4 + 0.95 * 700 * std::sin(2.0), 21.4};
      s.SunLevel = level;
      s.Colour = {1.0, 0.928, 0.671};
      s.FullWell = 10778;
      s.SkyLevel = 0.0167;
      s.PsfSigma = 2.13;
      const imageio::Channel channel = Photo(s, 75);
      DiscFitter fitter(channel);
      const FitResult sun = fitter.FitSun(s.Suns[0].X, s.Suns[0].Y);
      ASSERT_TRUE(sun.Found) << sun.Reason;
      EXPECT_TRUE(sun.Clipped);
      const FitResult p = fitter.FitPlanet(sun.Circle, sun.Circle.X, sun.Circle.Y, PlanetKind::Venus);
      ASSERT_TRUE(p.Found) << p.Reason;
      EXPECT_LT(std::hypot(p.Circle.X - s.Planets[0].X, p.Circle.Y - s.Planets[0].Y), 0.1);
    }
  }
}

}  // namespace

namespace {

// An overexposed face cut a little below full scale (a colour JPEG's top
// codes) with a few pixels at full scale on it (hot pixels, or luminance
// where all three channels round up): the few must not hide that the face
// is cut, or its clipped shoulder is fitted as the limb's own light.
TEST(PlanetNearLimb, ClippedFaceWithAFewFullScalePixelsStaysOverexposed) {
  for (int every : {0, 200, 67}) {
    SCOPED_TRACE(every ? "one pixel in " + std::to_string(every) + " at full scale" : "none at full scale");
    scene::Scene s = ClippedSoftSun(0.5, 3);
    imageio::Channel channel = Photo(s, 75);
    const auto face = static_cast<std::uint16_t>(0.985 * 65535);
    for (int y = 0; y < channel.Height; ++y)
      for (int x = 0; x < channel.Width; ++x) {
        std::uint16_t& v = channel.Samples[static_cast<std::size_t>(y) * channel.Width + x];
        v = std::min(v, face);
        if (every && v == face && (7 * x + 13 * y) % every == 0) v = 65535;
      }
    DiscFitter fitter(channel);
    const FitResult sun = fitter.FitSun(s.Suns[0].X, s.Suns[0].Y);
    ASSERT_TRUE(sun.Found) << sun.Reason;
    EXPECT_TRUE(sun.Clipped);
    EXPECT_NEAR(sun.Circle.R, s.Suns[0].R, 0.03);
  }
}

}  // namespace

namespace {

// A hard-edged disc as bright at its limb as at its centre reads as
// overexposed (its whole face at one level); with the top left out there is
// no limb to fit, and the planet must still be found on it, by a face that
// is not clipped.
TEST(PlanetNearLimb, FoundOnAFlatFaceThatReadsAsOverexposed) {
  for (unsigned seed : {4u, 7u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    scene::Scene s = ClippedSoftSun(0.93, seed);
    s.SunLevel = 0.6;
    s.Colour = {1.0, 0.9, 0.8};
    s.PsfSigma = 0;
    s.LimbU = 0;
    s.LimbV = 0;
    // Little noise: the face's JPEG codes gather at its top.
    s.FullWell = 60000;
    const imageio::Channel channel = Photo(s, 92);
    DiscFitter fitter(channel);
    const FitResult sun = fitter.FitSun(s.Suns[0].X, s.Suns[0].Y);
    ASSERT_TRUE(sun.Found) << sun.Reason;
    EXPECT_FALSE(sun.Clipped);
    EXPECT_NEAR(sun.Circle.R, s.Suns[0].R, 0.05);
    const FitResult p = fitter.FitPlanet(sun.Circle, sun.Circle.X, sun.Circle.Y, PlanetKind::Venus);
    ASSERT_TRUE(p.Found) << p.Reason;
    EXPECT_LT(std::hypot(p.Circle.X - s.Planets[0].X, p.Circle.Y - s.Planets[0].Y), 0.05);
  }
}

}  // namespace
