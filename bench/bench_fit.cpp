// Speed of the automatic fit on a 6000 x 4000 photograph with a Sun of
// radius 1000 px: the first fit (finding the discs included), a later fit on
// the same photograph, and the planet. Targets: 20 ms each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "measure/fit.h"
#include "tools/scene.h"

namespace {

scene::Scene BigScene() {
  scene::Scene s;
  s.Width = 6000;
  s.Height = 4000;
  s.Suns = {{2400.3, 1900.7, 1000}};
  s.Planets = {{2400.3 - 420, 1900.7 + 310, 30.6}};
  s.Spots = {{300, -200, 25, 0.45, 0.25, 0.75, 3}};
  s.PsfSigma = 1.8;
  s.Vignetting = 0.15;
  s.Seed = 4;
  return s;
}

const imageio::Channel& BigChannel() {
  static const imageio::Channel c = scene::JpegLuminance(scene::Jpeg(BigScene(), 90));
  return c;
}

// A new photograph: the discs are found, then the Sun is fitted.
void BM_FirstSunFit(benchmark::State& state) {
  const imageio::Channel& c = BigChannel();
  for (auto _ : state) {
    measure::DiscFitter fitter(c);
    const measure::FitResult r = fitter.FitSun(2400, 1900);
    if (!r.Found) state.SkipWithError(r.Reason.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FirstSunFit)->Unit(benchmark::kMillisecond);

// The discs are known; only the Sun's limb is fitted.
void BM_SunFitDiscsKnown(benchmark::State& state) {
  const imageio::Channel& c = BigChannel();
  for (auto _ : state) {
    state.PauseTiming();
    measure::DiscFitter fitter(c);
    fitter.SunDiscs();
    state.ResumeTiming();
    const measure::FitResult r = fitter.FitSun(2400, 1900);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SunFitDiscsKnown)->Unit(benchmark::kMillisecond);

// The Sun is fitted; the planet follows (its first call looks over the
// whole face for dark regions).
void BM_PlanetFitAfterSun(benchmark::State& state) {
  const imageio::Channel& c = BigChannel();
  for (auto _ : state) {
    state.PauseTiming();
    measure::DiscFitter fitter(c);
    const measure::FitResult sun = fitter.FitSun(2400, 1900);
    state.ResumeTiming();
    const measure::FitResult r = fitter.FitPlanet(sun.Circle, 1980, 2210, measure::PlanetKind::Either);
    if (!r.Found) state.SkipWithError(r.Reason.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PlanetFitAfterSun)->Unit(benchmark::kMillisecond);

// The same planet again, as after moving the circle and pressing f anew.
void BM_PlanetFitAgain(benchmark::State& state) {
  const imageio::Channel& c = BigChannel();
  measure::DiscFitter fitter(c);
  const measure::FitResult sun = fitter.FitSun(2400, 1900);
  fitter.FitPlanet(sun.Circle, 1980, 2210, measure::PlanetKind::Either);
  for (auto _ : state) {
    const measure::FitResult r = fitter.FitPlanet(sun.Circle, 1985, 2200, measure::PlanetKind::Either);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PlanetFitAgain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
