// Speed of the automatic fit on a 6000 x 4000 JPEG with a Sun of radius
// 1000 px. The first fit pays for decoding the full-resolution channel; its
// peer is djpeg decoding the same file at full size (target: 1.2 x). The
// fits themselves: the first Sun (its discs found), a later one, the planet
// (targets: 20 ms). Ratios and targets are printed at the end.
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

#include "imageio/photograph.h"
#include "measure/fit.h"
#include "tools/scene.h"

extern char** environ;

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

std::filesystem::path MadeFolder;  // removed at the end when made

const std::string& BigJpeg() {
  static const std::string path = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("venusfit-bench-fit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    MadeFolder = dir;
    const std::string p = (dir / "sun6000x4000.jpg").string();
    const std::vector<std::uint8_t> bytes = scene::Jpeg(BigScene(), 90);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }();
  return path;
}

const imageio::Channel& BigChannel() {
  static const imageio::Channel c = imageio::Photograph::Load(BigJpeg()).Luminance();
  return c;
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

// The first f on a photograph: the file read, the full-resolution channel
// decoded, the discs found and the Sun fitted.
void DecodeAndFirstFit(benchmark::State& state) {
  const std::string& path = BigJpeg();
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
  std::printf("\nAgainst the peers and targets (processor time, lower is better):\n");
  auto ratio = [&](const std::string& a, const std::string& b, const char* note) {
    if (t.count(a) && t.count(b)) std::printf("%-30s %7.3f x  %s\n", (a + " / peer").c_str(), t[a] / t[b], note);
  };
  ratio("DecodeAndFirstFit", "DecodePeerDjpeg/0/manual_time", "djpeg at full size (target 1.2)");
  ratio("DecodeAndFirstFit", "DecodePeerDjpeg/1/manual_time", "djpeg -grayscale at full size");
  for (const char* name : {"FirstSunFit", "LaterSunFit", "PlanetFit", "PlanetFitAgain"})
    if (t.count(name)) std::printf("%-30s %7.1f ms (target 20 ms)\n", name, t[name]);
  if (!MadeFolder.empty()) std::filesystem::remove_all(MadeFolder);
  return 0;
}
