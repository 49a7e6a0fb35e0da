#pragma once
// What the benchmarks share to time our code beside a peer program in the
// same run: running the peer as a child with its processor time, and a
// reporter that keeps each benchmark's processor time for the ratios.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Runs a program (found on PATH) with its standard output discarded and
// waits for it; false when it cannot start or fails. `cpuSeconds`, when
// given, gets its user plus system time.
bool RunProcess(const std::vector<std::string>& args, double* cpuSeconds = nullptr);

// The peer of a full-resolution decode: djpeg decoding `path` at full size,
// in colour as it does by default or as greyscale (the luma alone, as our
// channel is), each iteration timed by its processor time. Register with
// UseManualTime(): the machine may be busy.
void TimeDjpegFullSize(benchmark::State& state, const std::string& path, bool grey);

// Keeps each benchmark's processor time in ms by name: our own from the
// benchmark, a peer's (its name ends in manual_time) from the child's
// times it set as the iteration time.
class CpuTimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Times;
  void ReportRuns(const std::vector<Run>& runs) override;
};

}  // namespace bench
