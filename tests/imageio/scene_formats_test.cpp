// One generated double exposure as an ordinary camera's 8-bit JPEG and as a
// raw camera's 16-bit PNG, TIFF and FITS, each read by content and fitted:
// the 16-bit files give the same circles, and are at least as close to the
// truth as the JPEG.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imageio/photograph.h"
#include "measure/fit.h"
#include "tools/scene.h"
#include "tools/scene_files.h"

namespace {

struct Fitted {
  std::vector<measure::CircleF> Circles;  // Sun 1, Sun 2, Venus 1, Venus 2
};

Fitted FitAll(const imageio::Photograph& p, const scene::Scene& s) {
  measure::DiscFitter fitter(p.Luminance());
  Fitted f;
  std::vector<measure::CircleF> suns;
  for (const scene::Disc& sun : s.Suns) {
    const measure::FitResult r = fitter.FitSun(sun.X + 30, sun.Y - 20, suns);
    EXPECT_TRUE(r.Found) << r.Reason;
    suns.push_back(r.Circle);
  }
  f.Circles = suns;
  for (std::size_t k = 0; k < s.Planets.size(); ++k) {
    const measure::FitResult r =
        fitter.FitPlanet(suns[k], s.Planets[k].X + 2, s.Planets[k].Y - 1, measure::PlanetKind::Venus);
    EXPECT_TRUE(r.Found) << r.Reason;
    f.Circles.push_back(r.Circle);
  }
  return f;
}

double Distance(const measure::CircleF& a, const measure::CircleF& b) {
  return std::max(std::hypot(a.X - b.X, a.Y - b.Y), std::abs(a.R - b.R));
}

scene::Scene DoubleExposure(unsigned seed) {
  scene::Scene s;
  s.Width = 1200;
  s.Height = 600;
  s.Suns = {{300.4, 310.7, 230}, {860.2, 285.3, 230}};
  s.Planets = {{250.6, 350.2, 7.5}, {811.9, 324.1, 7.5}};
  s.Seed = seed;
  return s;
}

std::vector<scene::Disc> Truth(const scene::Scene& s) {
  std::vector<scene::Disc> truth = s.Suns;
  truth.insert(truth.end(), s.Planets.begin(), s.Planets.end());
  return truth;
}

TEST(SceneFormats, SixteenBitFilesGiveTheSameCircles) {
  const scene::Scene s = DoubleExposure(5);
  const imageio::Channel raw = scene::Linear16(s);
  const struct {
    const char* Name;
    std::vector<std::uint8_t> File;
  } files[] = {
      {"sun.png", scene::Png16(raw)},
      {"sun.tif", scene::Tiff16(raw)},
      {"sun.fits", scene::Fits16(raw)},
  };
  std::vector<Fitted> fits;
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    const imageio::Photograph p = imageio::Photograph::FromMemory(f.File, f.Name);
    ASSERT_EQ(p.Width(), 1200);
    ASSERT_EQ(p.Height(), 600);
    fits.push_back(FitAll(p, s));
    ASSERT_EQ(fits.back().Circles.size(), 4u);
  }
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_LE(Distance(fits[1].Circles[c], fits[0].Circles[c]), 0.01) << "TIFF against PNG, circle " << c;
    EXPECT_LE(Distance(fits[2].Circles[c], fits[0].Circles[c]), 0.01) << "FITS against PNG, circle " << c;
  }
}

// What the results rest on: the Sun's centre and radius, the planet's
// centre (its radius enters no result). Over several photographs, so that
// one picture's noise does not decide.
TEST(SceneFormats, SixteenBitFitsAreAtLeastAsCloseToTheTruthAsTheJpeg) {
  double jpeg = 0, png = 0;
  int n = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const scene::Scene s = DoubleExposure(seed);
    const Fitted a = FitAll(imageio::Photograph::FromMemory(scene::Jpeg(s, 90), "sun.jpg"), s);
    const Fitted b = FitAll(imageio::Photograph::FromMemory(scene::Png16(scene::Linear16(s)), "sun.png"), s);
    const std::vector<scene::Disc> truth = Truth(s);
    ASSERT_EQ(a.Circles.size(), 4u);
    ASSERT_EQ(b.Circles.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
      measure::CircleF t{truth[c].X, truth[c].Y, truth[c].R};
      measure::CircleF ja = a.Circles[c], pb = b.Circles[c];
      if (c >= 2) ja.R = pb.R = t.R;
      jpeg += std::pow(Distance(ja, t), 2);
      png += std::pow(Distance(pb, t), 2);
      ++n;
    }
  }
  EXPECT_LE(std::sqrt(png / n), std::sqrt(jpeg / n));
}

}  // namespace
