// Whole processes timed against anchors in the same run, for the
// benchmarks: each command and each anchor run in turns, so that a shared
// machine's load falls on both alike; the ratios of the medians are what
// tells, the times little.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zantest {

using Command = std::vector<std::string>;

// The runs a median is taken of: ZAN_BENCH_RUNS when set (CI's smoke run
// takes 1), else `standard`.
int RunsFromEnvironment(int standard);
// The median of some times (the upper one of an even count); at least one.
double Median(std::vector<double> v);
// The programs measured: ZAN_BENCH_BIN (another build's) when set, else
// this build's.
std::string BenchBinDir();

// The wall time of one run of each command in turn, from `directory` (the
// current one when empty), with standard input and output on /dev/null, in
// nanoseconds; -1 when one failed.
std::int64_t TimeRun(const std::vector<Command>& commands, const std::string& directory = {});

struct Anchor {
  const char* counter;  // the counter its ratio is reported as
  std::vector<Command> commands;
};

struct MedianTimes {
  double median_ms;                // of `measured`
  std::vector<double> to_anchors;  // its median over each anchor's, in their order
};

// Runs `measured` and each anchor `runs` times in turns; nothing when a run
// failed.
std::optional<MedianTimes> MedianRatios(const std::vector<Command>& measured, const std::vector<Anchor>& anchors,
                                        int runs, const std::string& directory = {});

// The same, as a benchmark's counters (median_ms and one per anchor); false
// when a run failed.
template <typename State>
bool ReportMedianRatios(State& state, const std::vector<Command>& measured, const std::vector<Anchor>& anchors,
                        int runs, const std::string& directory = {}) {
  const std::optional<MedianTimes> m = MedianRatios(measured, anchors, runs, directory);
  if (!m) return false;
  state.counters["median_ms"] = m->median_ms;
  for (std::size_t a = 0; a < anchors.size(); ++a) state.counters[anchors[a].counter] = m->to_anchors[a];
  return true;
}

// The peak memory of one run of `command` from `directory`, with standard
// input, output and error on /dev/null: its maxrss in KiB as wait4 reports
// it (its waited-for children included), the child given memory of its own
// (a vfork child's peak would count its parent's); -1 when it did not end
// with `exit_status`.
long PeakRssKiB(const Command& command, const std::string& directory, int exit_status = 0);

}  // namespace zantest
