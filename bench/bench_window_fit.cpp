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
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/adjustment.h"
#include "app/adjustment_state.h"
#include "app/autofit.h"
#include "app/inputs.h"
#include "app/picture.h"
#include "app/texts.h"
#include "kernel/keys.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "platform/jpeg.h"
#include "tools/scene.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path Folder;

const std::string& BigJpeg() {
  static const std::string path = [] {
    Folder = fs::temp_directory_path() / ("venusfit-bench-window-fit-" + std::to_string(::getpid()));
    fs::create_directories(Folder);
    scene::Scene s;
    s.Width = 6000;
    s.Height = 4000;
    s.Suns = {{2400.3, 1900.7, 1000}};
    s.Planets = {{2400.3 - 420, 1900.7 + 310, 30.6}};
    s.Spots = {{300, -200, 25, 0.45, 0.25, 0.75, 3}};
    s.PsfSigma = 1.8;
    s.Vignetting = 0.15;
    s.Seed = 4;
    const std::vector<std::uint8_t> bytes = scene::Jpeg(s, 90);
    const std::string p = (Folder / "sun6000x4000.jpg").string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }();
  return path;
}

// The window as the adjustment of a single exposure leaves it: a screen of
// 1920 x 1080, the photograph loaded and shown at factor 8, the Sun circle
// laid a few screen pixels off the Sun.
platform::TCanvas Screen;

void ShowPhotograph() {
  MeasurementInputsRecord& in = MeasurementInputs;
  in.PictureName = BigJpeg();
  in.PictureIsJpeg = true;
  LoadPicture(in.PictureName, in.PictureWidth, in.PictureHeight);
  in.ReductionFactor = 8;
  in.JpegPicture->SetScale(platform::ScaleOfFactor(8));
  in.JpegPicture->Decode();
  in.SunImageCount = 1;
  ForgetPhotograph();
  FixedCircleCount = 0;
  EvaluationDone = false;
  ActiveCircle = Circle{2400 / 8 + 3, 1900 / 8 - 2, 120};
}

void SetUpWindow() {
  static bool done = false;
  if (done) return;
  done = true;
  Screen.Resize(1920, 1080, platform::clBlack);
  AttachCanvas(Screen);
  FillTexts();
  ApplyRunSettingLetters();
  InitPalette();
  SetFont("Courier", 10, 1);
  SetTextBackground(Black);
}

// Runs a program and waits for it; false when it fails. `cpuSeconds` gets
// its user plus system time.
bool RunProcess(const std::vector<std::string>& args, double* cpuSeconds) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A photograph just shown: its first f.
void FirstF(benchmark::State& state) {
  SetUpWindow();
  for (auto _ : state) {
    state.PauseTiming();
    ShowPhotograph();
    state.ResumeTiming();
    PerformCommand('f');
    if (!ActiveFit) state.SkipWithError("the Sun was not found");
  }
}
BENCHMARK(FirstF)->Unit(benchmark::kMillisecond);

// The same photograph, the circle moved by a key: f again.
void LaterF(benchmark::State& state) {
  SetUpWindow();
  ShowPhotograph();
  PerformCommand('f');
  for (auto _ : state) {
    state.PauseTiming();
    PerformCommand(KeyRight);  // a hand circle again
    state.ResumeTiming();
    PerformCommand('f');
    if (!ActiveFit) state.SkipWithError("the Sun was not found");
  }
}
BENCHMARK(LaterF)->Unit(benchmark::kMillisecond);

void DecodePeerDjpeg(benchmark::State& state) {
  const bool grey = state.range(0) == 1;
  for (auto _ : state) {
    double cpu = 0;
    std::vector<std::string> args = {"djpeg"};
    if (grey) args.push_back("-grayscale");
    args.insert(args.end(), {"-outfile", "/dev/null", BigJpeg()});
    if (!RunProcess(args, &cpu)) {
      state.SkipWithError("djpeg failed");
      break;
    }
    state.SetIterationTime(cpu);
  }
}
BENCHMARK(DecodePeerDjpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.benchmark_name();
      const bool manual = name.find("manual_time") != std::string::npos;
      Times[name] = manual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimeReporter reporter;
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
  if (!Folder.empty()) fs::remove_all(Folder);
  return 0;
}
