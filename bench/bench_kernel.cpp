// Kernel drawing speed. FillBox over a full-HD screen is compared with
// std::fill of the same bytes in the same run, the memory-speed limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "kernel/drawing.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "platform/canvas.h"

namespace {

// Builds the canvas once and hands the same one to the five benchmarks here, so colour, font and
// pixels left by one are still there for the next. Each benchmark calls it before its loop, which
// keeps the setup out of the timing.
platform::TCanvas& Screen() {
  static platform::TCanvas canvas(1920, 1080);
  static bool ready = [] {
    AttachCanvas(canvas);
    ResetPalette();
    InitPalette();
    ResetText();
    return true;
  }();
  (void)ready;
  return canvas;
}

void BM_FillBox(benchmark::State& state) {
  platform::TCanvas& c = Screen();
  int colour = 0;
  for (auto _ : state) {
    SetFill(255, colour, colour);
    // The mask wraps 15 + 1 = 16 back to 0, so the fill runs through colours 0 to 15 and differs
    // from one pass to the next.
    colour = (colour + 1) & 15;
    FillBox(0, 0, 1920, 1080);
    benchmark::DoNotOptimize(c.Data());
    // Together with DoNotOptimize this makes the compiler treat the pixels as read, so it cannot
    // drop fills that the next pass overwrites.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 1920LL * 1080 * 4);
}

void BM_StdFill(benchmark::State& state) {
  platform::TCanvas& c = Screen();
  std::uint32_t value = 0;
  for (auto _ : state) {
    // Adds one to each of the three low bytes; the mask drops the carry, so 0xFFFFFF is followed
    // by 0x010100 and the top byte stays 0.
    value = (value + 0x010101) & 0xFFFFFF;
    std::fill(c.Data(), c.Data() + 1920 * 1080, value);
    benchmark::DoNotOptimize(c.Data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 1920LL * 1080 * 4);
}

void BM_DrawArc400(benchmark::State& state) {
  Screen();
  SetLineColour(12);
  for (auto _ : state) {
    DrawArc(960, 540, 400, 0, 360);
    benchmark::ClobberMemory();
  }
}

void BM_DrawArc400Quarter(benchmark::State& state) {
  Screen();
  SetLineColour(12);
  for (auto _ : state) {
    DrawArc(960, 540, 400, 0, 90);
    benchmark::ClobberMemory();
  }
}

void BM_PlaceText80CourierBold(benchmark::State& state) {
  Screen();
  SetFont("Courier", 10, 1);
  SetTextBackground(0);
  SetTextAlignment(0, 2);
  const std::string line =
      "Venus  x' = -0.4123  y' = 0.7781  rho' = 0.8806  theta' = 332.1\xB0  12:34:56 UT ";
  for (auto _ : state) {
    PlaceText(20, 300, line.substr(0, 80), 12);
    benchmark::ClobberMemory();
  }
}

// Five repetitions yield the median that RatioReporter looks for; the benchmarks without
// repetitions have none and leave no entry there.
BENCHMARK(BM_FillBox)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StdFill)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DrawArc400);
BENCHMARK(BM_DrawArc400Quarter);
BENCHMARK(BM_PlaceText80CourierBold);

// Console output plus the FillBox / std::fill ratio of the medians.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Notes the medians under the bare function name, without the suffix for repetitions, so that
  // main can find them by plain name; the base class then still prints its table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median") Median[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Median;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto box = reporter.Median.find("BM_FillBox"), fill = reporter.Median.find("BM_StdFill");
  // A filter on the command line can leave out either benchmark, and then no ratio is printed; the
  // last test keeps the division from a zero time.
  if (box != reporter.Median.end() && fill != reporter.Median.end() && fill->second > 0)
    std::printf("FillBox 1920x1080 / std::fill of the same bytes: %.2f (target <= 2)\n", box->second / fill->second);
  benchmark::Shutdown();
  return 0;
}
