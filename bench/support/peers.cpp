/*
 * Runs a peer program as a child and takes its processor time when it is reaped. That time becomes
 * the iteration's manual time. The reporter reads it back from the real-time field and keeps it by
 * benchmark name.
 */
#include "bench/support/peers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace bench {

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
  // wait4 fills this for the one child waited for, so earlier children do not add to it.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (cpuSeconds) {
    *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  // A child ended by a signal counts as failed too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void TimeDjpegFullSize(benchmark::State& state, const std::string& path, bool grey) {
  std::vector<std::string> args = {"djpeg"};
  if (grey) args.push_back("-grayscale");
  args.insert(args.end(), {"-outfile", "/dev/null", path});
  for (auto _ : state) {
    double cpu = 0;
    if (!RunProcess(args, &cpu)) {
      state.SkipWithError("djpeg failed");
      break;
    }
    state.SetIterationTime(cpu);
  }
}

void CpuTimeReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& r : runs) {
    // Aggregates such as mean and median stay out of Times.
    if (r.run_type != Run::RT_Iteration) continue;
    const std::string name = r.benchmark_name();
    // The suffix has 11 characters; the size test keeps the subtraction from wrapping below zero.
    const bool manual = name.size() > 11 && name.compare(name.size() - 11, 11, "manual_time") == 0;
    Times[name] = manual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
  }
  ConsoleReporter::ReportRuns(runs);
}

}  // namespace bench
