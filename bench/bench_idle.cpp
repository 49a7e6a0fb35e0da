// Idle cost of the desktop program: venusfit under Xvfb on the adjustment
// screen of the sample photograph (every question answered, no key pressed,
// no dialog open), CPU time over 10 s as a share of one core, beside the
// floor of any 1 ms timer (a process that only sleeps 1 ms at a time) and
// the budget of 3 %.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double MeasureSeconds = 10.0;

pid_t Spawn(const std::vector<std::string>& args, int keepFd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keepFd) close(fd);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
}

// CPU seconds (user + system) a process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> f;
  std::string cur;
  for (char c : s.substr(close + 2)) {
    if (c == ' ') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Fields 14 and 15 of the file; the list starts at field 3.
  return (std::stod(f.at(11)) + std::stod(f.at(12))) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ShareOfCore(pid_t pid) {
  double before = CpuSeconds(pid);
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds));
  double used = CpuSeconds(pid) - before;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return used / wall;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Dialogs answered so far, from the program's recording.
int Answered(const fs::path& recording) {
  std::ifstream in(recording);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    for (const char* word : {"ok", "open ", "answer ", "cancel"})
      if (line.rfind(word, 0) == 0) ++n;
  return n;
}

bool WaitAnswered(const fs::path& recording, int count) {
  for (int i = 0; i < 400; ++i) {
    if (Answered(recording) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Answers every question with its offered value and opens the sample.
bool ReachAdjustment(const fs::path& dir) {
  const std::string xdo = "timeout 20 xdotool ";
  auto focus = [&](const std::string& name) {
    return Shell(xdo + "search --sync --onlyvisible --name '^" + name + "$' windowfocus --sync >/dev/null 2>&1") == 0;
  };
  const fs::path recording = dir / "session.replay";
  if (!focus("Eingabe") || Shell(xdo + "key Return") != 0 || !WaitAnswered(recording, 1)) return false;
  if (!focus("open image file")) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Shell(xdo + "key ctrl+a");
  Shell(xdo + "type '" + (dir / "Ostel0800.jpg").string() + "'");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (Shell(xdo + "key Return") != 0 || !WaitAnswered(recording, 2)) return false;
  for (int n = 3; n <= 10; ++n)
    if (!focus("Eingabe") || Shell(xdo + "key Return") != 0 || !WaitAnswered(recording, n)) return false;
  return true;
}

void IdleVenusfit(benchmark::State& state) {
  fs::path exe = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "venusfit";
  if (!fs::exists(exe) || std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0) {
    state.SkipWithError("needs the venusfit executable, Xvfb and xdotool");
    return;
  }
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("pipe");
    pid_t xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                       fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // The program, its title page and the sample in a folder of their own:
    // the results files go beside the program.
    fs::path dir = fs::temp_directory_path() / ("venusfit_idle_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path examples = fs::path(VENUSFIT_SOURCE_DIR) / "examples";
    fs::copy_file(exe, dir / "venusfit", fs::copy_options::overwrite_existing);
    fs::copy_file(examples / "venusfit.txt", dir / "venusfit.txt", fs::copy_options::overwrite_existing);
    fs::copy_file(examples / "Ostel0800.jpg", dir / "Ostel0800.jpg", fs::copy_options::overwrite_existing);
    fs::current_path(dir);
    pid_t app = Spawn({(dir / "venusfit").string(), "--record", (dir / "session.replay").string()});
    if (!ReachAdjustment(dir)) {
      Stop(app);
      Stop(xvfb);
      fs::remove_all(dir);
      return state.SkipWithError("the adjustment screen was not reached");
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double share = ShareOfCore(app);
    state.SetIterationTime(MeasureSeconds);
    state.counters["cpu_percent"] = 100.0 * share;
    state.counters["budget_ratio"] = share / 0.03;
    Stop(app);
    Stop(xvfb);
    fs::remove_all(dir);
  }
}

// The floor: a process that does nothing but wake up every millisecond.
void MillisecondWakeups(benchmark::State& state) {
  for (auto _ : state) {
    pid_t child = fork();
    if (child == 0) {
      timespec ms{0, 1000000};
      for (;;) clock_nanosleep(CLOCK_MONOTONIC, 0, &ms, nullptr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double share = ShareOfCore(child);
    state.SetIterationTime(MeasureSeconds);
    state.counters["cpu_percent"] = 100.0 * share;
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
  }
}

}  // namespace

BENCHMARK(IdleVenusfit)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(MillisecondWakeups)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
