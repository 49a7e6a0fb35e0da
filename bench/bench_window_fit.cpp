// The f key of the window on a 6000 x 4000 JPEG with a Sun of radius
// 1000 px, shown at factor 8, as the adjustment runs it: the photograph
// loaded as the input sequence loads it, then f through the command table
// (the full-resolution channel decoded, the fitter made, the Sun fitted,
// the screen drawn again). The first f pays for the decode; its peer is
// djpeg decoding the same file at full size, in colour as it does by
// default and as greyscale (the luma alone, as the channel is), in the same
// run (target: 1.2 x). A later f on the same photograph: target 20 ms.
// Processor times, ours and the children's, since the machine may be busy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/big_sun.h"
#include "bench/support/peers.h"
#include "app/adjustment.h"
#include "app/application.h"
#include "app/autofit.h"
#include "app/inputs.h"
#include "app/picture.h"
#include "app/texts.h"
#include "kernel/keys.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "pictures/jpeg.h"

namespace {

// The window as the adjustment of a single exposure leaves it: a screen of
// 1920 x 1080, the photograph loaded and shown at factor 8, the Sun circle
// laid a few screen pixels off the Sun.
platform::TCanvas Screen;
// The window program the benchmarks drive.
Application WindowApp;

void ShowPhotograph() {
  MeasurementInputsRecord& in = WindowApp.MeasurementInputs;
  in.PictureName = bench::BigSunJpeg();
  in.PictureIsJpeg = true;
  LoadPicture(WindowApp, in.PictureName, in.PictureWidth, in.PictureHeight);
  in.ReductionFactor = 8;
  in.JpegPicture->SetScale(pictures::ScaleOfFactor(8));
  in.JpegPicture->Decode();
  in.SunImageCount = 1;
  ForgetPhotograph(WindowApp);
  WindowApp.Adjustment.FixedCircleCount = 0;
  WindowApp.Screen.EvaluationDone = false;
  WindowApp.Adjustment.ActiveCircle = Circle{2400 / 8 + 3, 1900 / 8 - 2, 120};
}

void SetUpWindow() {
  static bool done = false;
  if (done) return;
  done = true;
  Screen.Resize(1920, 1080, platform::clBlack);
  AttachCanvas(Screen);
  FillTexts(WindowApp);
  ApplyRunSettingLetters(WindowApp);
  InitPalette();
  SetFont("Courier", 10, 1);
  SetTextBackground(Kernel.Palette.Black);
}

// A photograph just shown: its first f.
void FirstF(benchmark::State& state) {
  SetUpWindow();
  for (auto _ : state) {
    state.PauseTiming();
    ShowPhotograph();
    state.ResumeTiming();
    PerformCommand(WindowApp, 'f');
    if (!WindowApp.Adjustment.ActiveFit) state.SkipWithError("the Sun was not found");
  }
}
BENCHMARK(FirstF)->Unit(benchmark::kMillisecond);

// The same photograph, the circle moved by a key: f again.
void LaterF(benchmark::State& state) {
  SetUpWindow();
  ShowPhotograph();
  PerformCommand(WindowApp, 'f');
  for (auto _ : state) {
    state.PauseTiming();
    PerformCommand(WindowApp, KeyRight);  // a hand circle again
    state.ResumeTiming();
    PerformCommand(WindowApp, 'f');
    if (!WindowApp.Adjustment.ActiveFit) state.SkipWithError("the Sun was not found");
  }
}
BENCHMARK(LaterF)->Unit(benchmark::kMillisecond);

void DecodePeerDjpeg(benchmark::State& state) { bench::TimeDjpegFullSize(state, bench::BigSunJpeg(), state.range(0) == 1); }
BENCHMARK(DecodePeerDjpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::CpuTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.Times;
  std::printf("\nThe window's f against the peers and targets (processor time, lower is better):\n");
  auto ratio = [&](const std::string& peer, const char* note) {
    if (t.count("FirstF") && t.count(peer))
      std::printf("FirstF / %-32s %7.3f x  %s\n", peer.c_str(), t["FirstF"] / t[peer], note);
  };
  ratio("DecodePeerDjpeg/0/manual_time", "djpeg at full size (target 1.2)");
  ratio("DecodePeerDjpeg/1/manual_time", "djpeg -grayscale at full size");
  if (t.count("LaterF")) std::printf("LaterF %33.1f ms (target 20 ms)\n", t["LaterF"]);
  bench::RemoveBigSunJpeg();
  return 0;
}
