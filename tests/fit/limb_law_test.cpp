// The limb-darkening law read from the face: its family and shape from
// clean levels, and the radius it gives on generated photographs whose
// limbs follow either family, where an assumed law errs by a fair part of a
// pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure/fit_detail.h"
#include "tools/scene.h"

namespace {

namespace fd = measure::fitdetail;

// Levels of `law` times 5000 at the depths the face is read over on a disc
// of radius R (each the mean of 500 samples of noise 1), and the law found
// in them.
fd::LimbLaw Recovered(const fd::LimbLaw& law, double R) {
  std::vector<double> distance, level, weight;
  for (double d = 16; d <= 0.35 * R; d += 2) {
    const double r = R - d, rho = r / R;
    distance.push_back(r);
    level.push_back(5000 * law(std::sqrt(1 - rho * rho)));
    weight.push_back(500);
  }
  return fd::FitLimbLaw(distance, level, weight, 1.0, R);
}

TEST(LimbLaw, FamilyAndShapeFromTheFacesLevels) {
  fd::LimbLaw power;
  power.Kind = fd::LimbLaw::Family::Power;
  for (double a : {0.4, 0.6, 0.8}) {
    power.A = a;
    for (double R : {300.0, 1500.0}) {
      const fd::LimbLaw got = Recovered(power, R);
      ASSERT_TRUE(got.Measured);
      EXPECT_EQ(got.Kind, fd::LimbLaw::Family::Power) << "mu^" << a << " R " << R;
      EXPECT_NEAR(got.A, a, 1e-3) << "R " << R;
    }
  }
  // Visible light's quadratics, and a plain linear darkening: the quadratic
  // (the power law cannot take a flat face or a linear one exactly).
  const double quadratics[][2] = {{0.914, -0.215}, {0.836, -0.204}, {0.6, 0}, {0, 0}};
  for (const auto& uv : quadratics) {
    fd::LimbLaw q;
    q.U = uv[0];
    q.V = uv[1];
    const fd::LimbLaw got = Recovered(q, 800);
    ASSERT_TRUE(got.Measured);
    EXPECT_EQ(got.Kind, fd::LimbLaw::Family::Quadratic) << "u " << uv[0];
    EXPECT_NEAR(got.U, uv[0], 1e-6);
    EXPECT_NEAR(got.V, uv[1], 1e-6);
  }
}

TEST(LimbLaw, RadiusOnLimbsOfEitherFamily) {
  struct Case {
    std::string Name;
    double Power, U, V;  // the limb: mu^Power when Power > 0
    double Psf;
    bool Jpeg;
    fd::LimbLaw::Family Family;
  };
  const Case cases[] = {
      {"mu^0.45, 16-bit", 0.45, 0, 0, 1.8, false, fd::LimbLaw::Family::Power},
      {"mu^0.75, JPEG q92", 0.75, 0, 0, 1.2, true, fd::LimbLaw::Family::Power},
      {"quadratic at 617 nm, JPEG q92", 0, 0.836, -0.204, 1.5, true, fd::LimbLaw::Family::Quadratic},
      {"linear u 0.6, no blur, 16-bit", 0, 0.6, 0, 0, false, fd::LimbLaw::Family::Quadratic},
  };
  for (const Case& k : cases) {
    scene::Scene s;
    const double R = 480;
    s.Width = 1120;
    s.Height = 1090;
    s.Suns = {{555.3, 541.8, R}};
    s.Planets = {{555.3 - 0.4 * R, 541.8 + 0.3 * R, 0.0306 * R}};
    s.LimbPower = k.Power;
    s.LimbU = k.U;
    s.LimbV = k.V;
    s.PsfSigma = k.Psf;
    s.Seed = 31;
    const imageio::Channel channel = k.Jpeg
                                         ? imageio::Photograph::FromMemory(scene::Jpeg(s, 92), "sun.jpg").Luminance()
                                         : scene::Linear16(s);
    const fd::DiscSearch search = fd::FindDiscs(channel);
    ASSERT_EQ(search.Discs.size(), 1u) << k.Name;
    const fd::SunModel sun = fd::FitSunDisc(channel, search, 0);
    ASSERT_TRUE(sun.Result.Found) << k.Name;
    EXPECT_TRUE(sun.Limb.Law.Measured) << k.Name;
    EXPECT_EQ(sun.Limb.Law.Kind, k.Family) << k.Name;
    EXPECT_NEAR(sun.Result.Circle.R, R, 0.03) << k.Name;
    EXPECT_LE(std::abs(sun.Result.Circle.R - R), 3 * sun.Result.Circle.RSigma) << k.Name;
  }
}

// A small, soft, dim Sun whose limb follows mu^0.55: over the face's range
// of mu (0.27-0.76 here) a quadratic bends as this law does, within the
// JPEG's rounding of a dim, tinted face, and fits the face as well; only
// the limb tells them apart. Taking the quadratic put the radius 0.45 px
// small.
TEST(LimbLaw, PowerLawTheFaceAloneDoesNotTellApart) {
  scene::Scene s;
  const double R = 427;
  s.Width = 1014;
  s.Height = 984;
  s.Suns = {{502.3, 488.8, R}};
  s.Planets = {{502.3 - 0.4 * R, 488.8 + 0.3 * R, 0.0306 * R}};
  s.LimbPower = 0.5549;
  s.PsfSigma = 2.251;
  s.SunLevel = 0.5036;
  s.FullWell = 60000;
  s.Colour = {1.0, 0.9617, 0.7146};
  s.Seed = 31;
  const imageio::Channel channel = imageio::Photograph::FromMemory(scene::Jpeg(s, 95), "sun.jpg").Luminance();
  const fd::DiscSearch search = fd::FindDiscs(channel);
  ASSERT_EQ(search.Discs.size(), 1u);
  const fd::SunModel sun = fd::FitSunDisc(channel, search, 0);
  ASSERT_TRUE(sun.Result.Found);
  EXPECT_EQ(sun.Limb.Law.Kind, fd::LimbLaw::Family::Power);
  EXPECT_NEAR(sun.Result.Circle.R, R, 0.03);
  EXPECT_LE(std::abs(sun.Result.Circle.R - R), 3 * sun.Result.Circle.RSigma);
}

}  // namespace
