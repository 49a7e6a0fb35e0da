// The reduction against the real ephemeris: positions made exactly as the
// camera model predicts them (with a clock error, a mirror, noise of a
// known size, a turned single exposure), then fitted back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "reduce/sky_ephemeris.h"
#include "reduce/station.h"
#include "sky/sky.h"

namespace {

// Members are built in the order they are declared, so Transit has to stay above Ephemeris, whose
// constructor reads the instant of Transit.greatest. That instant is taken without a check, so the
// site given must have one.
struct Station {
  sky::Site Site;
  sky::Transit Transit;
  reduce::SkyEphemeris Ephemeris;
  explicit Station(const sky::Site& site)
      : Site(site),
        Transit(sky::FindContacts(sky::Planet::Venus, sky::ParseDate("2012-06-06"), site)),
        Ephemeris(sky::Planet::Venus, site, Transit.greatest->utc) {}
};

sky::Site At(double latitude, double longitude) {
  sky::Site s;
  s.latitude = latitude;
  s.longitude = longitude;
  return s;
}

// A site that sees the whole 2012 transit high in the sky.
const Station& Pacific() {
  static const Station s(At(30, 160));
  return s;
}

// Observations of the station at the true instants `utc`, as the camera
// with the given clock error shows them; `sigma` rho' error (and the same
// across), drawn from a fixed seed.
std::vector<reduce::Observation> Observe(const Station& st, const std::vector<double>& utc, double clock, bool mirrored,
                                         bool twoImages, double turn, double sigma, unsigned seed) {
  // A fixed seed repeats the same errors in each run, so the bounds of two sigma below do not fail
  // by chance from one run to the next.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, sigma);
  std::vector<reduce::Observation> out;
  for (double t : utc) {
    for (int image = 1; image <= (twoImages ? 2 : 1); ++image) {
      // The second image of a pair is exposed 150 s after the first, and both its clock reading
      // and its position belong to that later instant.
      const double ti = t + (image == 2 ? 150 : 0);
      reduce::Observation o;
      o.Photo = "p" + std::to_string(out.size());
      o.Image = image;
      o.Double = twoImages;
      o.Interval = twoImages ? 150 : 0;
      // The clock error is camera minus true time: with 7.3 the camera shows 7.3 s more than ti.
      // The reading is cut to seconds within a day, so the reduction gets no date from it.
      o.ClockTime = std::fmod(ti + clock, 86400.0);
      const auto rt = st.Ephemeris.Position(ti, twoImages, 150, image, mirrored);
      o.Rho = rt[0] + noise(rng);
      // An error across the radius becomes an angle by dividing by rho' and converting radians to
      // degrees: 2e-5 at rho' 0.7 is about 0.0016 degrees. ThetaSigma follows the same rule, so
      // the stated sigmas match the noise.
      o.Theta = rt[1] + turn + noise(rng) / rt[0] * 57.29577951308232;
      o.RhoSigma = sigma;
      o.ThetaSigma = sigma / rt[0] * 57.29577951308232;
      o.SunRadiusPx = 1300;
      out.push_back(o);
    }
  }
  return out;
}

// Gives n evenly spaced instants with both ends included: from 0 to 70 with n = 8 the step is 10.
// n must be at least 2, as the step divides by n - 1.
std::vector<double> Spread(double from, double to, int n) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(from + (to - from) * i / (n - 1));
  return t;
}

TEST(StationReduction, ExactPositionsGiveTheClockMirrorAndTheEphemerisContacts) {
  const Station& st = Pacific();
  // Ending 600 s before IV keeps the second image, 150 s later, inside the transit as well.
  const auto t = Spread(st.Transit.I->utc + 300, st.Transit.IV->utc - 600, 8);
  // The noise is tiny but not zero, because normal_distribution requires a positive deviation.
  const auto obs = Observe(st, t, 7.3, true, true, 0, 1e-9, 1);
  const reduce::StationResult r = reduce::Reduce(obs, st.Ephemeris, reduce::MirrorChoice::FromData);
  EXPECT_NEAR(r.ClockOffset, 7.3, 1e-3);
  EXPECT_TRUE(r.Mirrored);
  EXPECT_FALSE(r.MirrorForced);
  EXPECT_NEAR(r.TrackOffset, 0, 1e-4);
  EXPECT_NEAR(r.MinimumSeparation, st.Transit.minimum_separation, 1e-3);
  // The order has to match the indices of r.Contacts, with greatest transit at 2.
  const std::optional<sky::Contact>* truth[] = {&st.Transit.I, &st.Transit.II, &st.Transit.greatest, &st.Transit.III,
                                                &st.Transit.IV};
  for (int k = 0; k < reduce::ContactCount; ++k) {
    ASSERT_TRUE(r.Contacts[k]) << reduce::ContactNames[k];
    // Greatest transit gets a whole second: the separation is stationary there, so a minute change
    // in position moves its time far more than that of a contact.
    EXPECT_NEAR(*r.Contacts[k], (*truth[k])->utc, k == 2 ? 1.0 : 0.02) << reduce::ContactNames[k];
  }
  for (const reduce::PhotoResult& p : r.Photos) {
    EXPECT_FALSE(p.Outlier);
    EXPECT_NEAR(p.AlongArcsec, 0, 1e-4);
    EXPECT_NEAR(p.AcrossArcsec, 0, 1e-4);
  }
}

TEST(StationReduction, AStrayPositionIsNamedAndLeftOutNotSilentlyDropped) {
  const Station& st = Pacific();
  const auto t = Spread(st.Transit.II->utc + 600, st.Transit.III->utc - 600, 10);
  auto obs = Observe(st, t, -3.0, false, true, 0, 2e-5, 2);
  // Positions come in pairs, so index 7 is the second image of the fourth instant. The shift is
  // 100 times the sigma of 2e-5.
  obs[7].Rho += 2e-3;  // about 1.9": far beyond 5 sigma
  const reduce::StationResult r = reduce::Reduce(obs, st.Ephemeris, reduce::MirrorChoice::FromData);
  for (std::size_t i = 0; i < r.Photos.size(); ++i) EXPECT_EQ(r.Photos[i].Outlier, i == 7) << i;
  EXPECT_FALSE(r.Mirrored);
  EXPECT_NEAR(r.ClockOffset, -3.0, 2 * r.ClockOffsetSigma);
  EXPECT_NEAR(r.TrackOffset, 0, 2 * r.TrackOffsetSigma);
  // O - C of the stray one is still shown.
  EXPECT_GT(std::hypot(r.Photos[7].AlongArcsec, r.Photos[7].AcrossArcsec), 1.5);
}

TEST(StationReduction, SingleExposuresGiveTheirOrientation) {
  const Station& st = Pacific();
  const auto t = Spread(st.Transit.II->utc + 600, st.Transit.III->utc - 600, 12);
  // Every theta' is turned by the same 31.5 degrees, which the reduction must find together with
  // the clock error and the mirror.
  const auto obs = Observe(st, t, 12.0, true, false, 31.5, 2e-5, 3);
  const reduce::StationResult r = reduce::Reduce(obs, st.Ephemeris, reduce::MirrorChoice::FromData);
  EXPECT_TRUE(r.Mirrored);
  ASSERT_TRUE(r.HasOrientation);
  EXPECT_NEAR(r.Orientation, 31.5, 2 * r.OrientationSigma);
  EXPECT_LT(r.OrientationSigma, 1e-3);
  EXPECT_NEAR(r.ClockOffset, 12.0, 2 * r.ClockOffsetSigma);
}

TEST(StationReduction, AForcedMirrorIsKeptAndTooFewPositionsRefused) {
  const Station& st = Pacific();
  // The positions are made without a mirror, so forcing one below contradicts the data. FromData
  // is not used here, and the forced choice must survive the bad fit.
  const auto obs = Observe(st, Spread(st.Transit.II->utc + 600, st.Transit.III->utc - 600, 4), 0, false, true, 0,
                           2e-5, 4);
  const reduce::StationResult forced = reduce::Reduce(obs, st.Ephemeris, reduce::MirrorChoice::Mirrored);
  EXPECT_TRUE(forced.Mirrored);
  EXPECT_TRUE(forced.MirrorForced);
  EXPECT_GT(forced.Chi2, 1e4);  // the wrong choice shows in the misfit
  // One single exposure supplies just one rho' and one theta', which must end in a ReduceError
  // instead of a result.
  const auto single = Observe(st, {st.Transit.greatest->utc}, 0, false, false, 0, 2e-5, 5);
  EXPECT_THROW(reduce::Reduce(single, st.Ephemeris, reduce::MirrorChoice::FromData), reduce::ReduceError);
}

}  // namespace
