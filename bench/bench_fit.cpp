// Speed of the automatic fit on a 6000 x 4000 JPEG with a Sun of radius
// 1000 px. The first fit pays for decoding the full-resolution channel; its
// peer is djpeg decoding the same file at full size (target: 1.2 x). The
// fits themselves: the first Sun (its discs found), a later one, the planet
// (targets: 20 ms). Ratios and targets are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/big_sun.h"
#include "bench/support/peers.h"
#include "imageio/photograph.h"
#include "measure/fit.h"

namespace {

const imageio::Channel& BigChannel() {
  static const imageio::Channel c = imageio::Photograph::Load(bench::BigSunJpeg()).Luminance();
  return c;
}

// The first f on a photograph: the file read, the full-resolution channel
// decoded, the discs found and the Sun fitted.
void DecodeAndFirstFit(benchmark::State& state) {
  const std::string& path = bench::BigSunJpeg();
  for (auto _ : state) {
    const imageio::Photograph photo = imageio::Photograph::Load(path);
    measure::DiscFitter fitter(photo.Luminance());
    const measure::FitResult r = fitter.FitSun(2400, 1900);
    if (!r.Found) state.SkipWithError(r.Reason.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(DecodeAndFirstFit)->Unit(benchmark::kMillisecond);

// The peers: djpeg decoding the same file at full size, in colour as it
// does by default, and as greyscale (the luma alone, as the channel is).
void DecodePeerDjpeg(benchmark::State& state) { bench::TimeDjpegFullSize(state, bench::BigSunJpeg(), state.range(0) == 1); }
// Timed by the child's processor time, as ours is: the machine may be busy.
BENCHMARK(DecodePeerDjpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// A new photograph already decoded: the discs found, then the Sun fitted.
void FirstSunFit(benchmark::State& state) {
  const imageio::Channel& c = BigChannel();
  for (auto _ : state) {
    measure::DiscFitter fitter(c);
    const measure::FitResult r = fitter.FitSun(2400, 1900);
    if (!r.Found) state.SkipWithError(r.Reason.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(FirstSunFit)->Unit(benchmark::kMillisecond);

// A later Sun fit on the same photograph: the discs are known.
void LaterSunFit(benchmark::State& state) {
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
BENCHMARK(LaterSunFit)->Unit(benchmark::kMillisecond);

// The planet after its Sun (the first call looks over the whole face for
// dark regions).
void PlanetFit(benchmark::State& state) {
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
BENCHMARK(PlanetFit)->Unit(benchmark::kMillisecond);

// The planet again, as after moving its circle and pressing f anew.
void PlanetFitAgain(benchmark::State& state) {
  const imageio::Channel& c = BigChannel();
  measure::DiscFitter fitter(c);
  const measure::FitResult sun = fitter.FitSun(2400, 1900);
  fitter.FitPlanet(sun.Circle, 1980, 2210, measure::PlanetKind::Either);
  for (auto _ : state) {
    const measure::FitResult r = fitter.FitPlanet(sun.Circle, 1985, 2200, measure::PlanetKind::Either);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(PlanetFitAgain)->Unit(benchmark::kMillisecond);

// Processor times: ours from the benchmark, the peers' from their children.
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::CpuTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.Times;
  std::printf("\nAgainst the peers and targets (processor time, lower is better):\n");
  auto ratio = [&](const std::string& a, const std::string& b, const char* note) {
    if (t.count(a) && t.count(b)) std::printf("%-30s %7.3f x  %s\n", (a + " / peer").c_str(), t[a] / t[b], note);
  };
  ratio("DecodeAndFirstFit", "DecodePeerDjpeg/0/manual_time", "djpeg at full size (target 1.2)");
  ratio("DecodeAndFirstFit", "DecodePeerDjpeg/1/manual_time", "djpeg -grayscale at full size");
  for (const char* name : {"FirstSunFit", "LaterSunFit", "PlanetFit", "PlanetFitAgain"})
    if (t.count(name)) std::printf("%-30s %7.1f ms (target 20 ms)\n", name, t[name]);
  bench::RemoveBigSunJpeg();
  return 0;
}
