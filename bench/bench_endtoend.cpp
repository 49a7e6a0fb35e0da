// The cost of the adjustment and of a whole measurement, each beside a peer:
// one arrow-key command (picture, circles, prompt line and values redrawn)
// against copying the picture's bytes once with memcpy, and the demo replay
// against decoding the sample photograph alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "app/adjustment.h"
#include "app/application.h"
#include "app/input_sequence.h"
#include "app/inputs.h"
#include "app/results.h"
#include "app/setup.h"
#include "app/texts.h"
#include "imagefiles/gif.h"
#include "kernel/drawing.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/program.h"
#include "kernel/window.h"
#include "pictures/bitmap.h"
#include "pictures/jpeg.h"
#include "platform/scripted/scripted_host.h"

namespace {

namespace fs = std::filesystem;

constexpr int PictureWidth = 1500;
constexpr int PictureHeight = 1000;

// A 1920 x 1080 window showing a 1500 x 1000 photograph with three confirmed
// circles and the fourth being adjusted.
struct AdjustmentScreen {
  platform::TCanvas Screen{1920, 1080, platform::clBlack};
  Application App;

  AdjustmentScreen() {
    AttachCanvas(Screen);
    ResetPalette();
    InitPalette();
    FillTexts(App);
    ApplyRunSettingLetters(App);
    SetTextBackground(Kernel.Palette.Black);
    SetFont("Courier", 10, 1);
    MeasurementInputsRecord& in = App.MeasurementInputs;
    in.PictureName = "bench.bmp";
    in.PictureIsJpeg = false;
    in.BitmapPicture = std::make_unique<pictures::TBitmap>();
    in.BitmapPicture->SetSize(PictureWidth, PictureHeight);
    for (int y = 0; y < PictureHeight; ++y) {
      platform::Colour* row = in.BitmapPicture->Canvas.Row(y);
      for (int x = 0; x < PictureWidth; ++x) row[x] = platform::RGB(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    in.ReductionFactor = 1;
    in.SunImageCount = 2;
    AdjustmentStateRecord& a = App.Adjustment;
    a.Circles[1] = {400, 500, 350};
    a.Circles[2] = {1100, 450, 350};
    a.Circles[3] = {300, 600, 12};
    a.ActiveCircle = {1000, 550, 12};
    a.FixedCircleCount = 3;
    a.StepWidth = 1;
    SetLineColour(Kernel.Palette.LightRed);
  }
};

void BM_ArrowKeyCommand(benchmark::State& state) {
  AdjustmentScreen screen;
  int key = 14;  // Right, then Left: the circle stays in place
  for (auto _ : state) {
    PerformCommand(screen.App, key);
    key = key == 14 ? 13 : 14;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PictureWidth * PictureHeight * 4LL);
}
BENCHMARK(BM_ArrowKeyCommand)->Unit(benchmark::kMillisecond);

// Peer: the picture's bytes copied once.
void BM_MemcpyPicture(benchmark::State& state) {
  std::vector<platform::Colour> source(static_cast<std::size_t>(PictureWidth) * PictureHeight, 0x123456);
  std::vector<platform::Colour> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size() * sizeof(platform::Colour));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PictureWidth * PictureHeight * 4LL);
}
BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMillisecond);

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole demo replay: set-up, questions, decoding at half size, every
// key command, evaluation picture, results files and the closing GIF.
void BM_DemoReplay(benchmark::State& state) {
  const fs::path source = fs::path(VENUSFIT_SOURCE_DIR) / "examples";
  const std::string replay = ReadText(source / "demo.replay");
  std::string pattern = (fs::temp_directory_path() / "venusfit-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const fs::path folder = pattern;
  fs::copy_file(source / "Ostel0800.jpg", folder / "Ostel0800.jpg");
  const fs::path before = fs::current_path();
  for (auto _ : state) {
    state.PauseTiming();
    fs::current_path(folder);
    fs::remove(folder / "Ergebnis01.gif");
    // A fresh application for every run, as the program makes one.
    Application app;
    ResetGif();
    std::ostringstream errors;
    platform::ScriptedHost host(replay, "demo.replay");
    host.Executable = (folder / "venusfit").string();
    host.ErrorStream = &errors;
    state.ResumeTiming();
    int status = RunProgram(host, [&app] { InputSequence(app); }, [&app] { AdjustmentTick(app); });
    if (status != 0) state.SkipWithError("the demo replay failed");
  }
  fs::current_path(before);
  fs::remove_all(folder);
}
BENCHMARK(BM_DemoReplay)->Unit(benchmark::kMillisecond);

// Peer: decoding the sample at half size, nothing else.
void BM_DecodeSample(benchmark::State& state) {
  const std::string file = (fs::path(VENUSFIT_SOURCE_DIR) / "examples" / "Ostel0800.jpg").string();
  for (auto _ : state) {
    pictures::TJPEGImage picture;
    picture.LoadFromFile(file);
    picture.SetScale(pictures::TJPEGScale::jsHalf);
    picture.Decode();
    benchmark::DoNotOptimize(picture.Bitmap().Data());
  }
}
BENCHMARK(BM_DecodeSample)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
