/*
 * Starts whole programs as child processes, waits for them, and turns their wall times into
 * medians and ratios, or reads one child's peak memory. In each round MedianRatios calls TimeRun
 * for one anchor after another and then for the measured commands, and hands the collected
 * nanoseconds to Median at the end. A negative time stands for a failed run and ends the rounds at
 * once.
 */
#include "testing/timed_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "machine/program/spawn.h"
#include "machine/session/clock.h"
#include "machine/session/fd.h"

namespace zantest {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int RunsFromEnvironment(int standard) {
  const char* runs = std::getenv("ZAN_BENCH_RUNS");
  // atoi gives 0 for text that is no number, so "abc", "0" and "-3" all fall back to `standard`.
  const int n = runs != nullptr ? std::atoi(runs) : 0;
  return n > 0 ? n : standard;
}

std::string BenchBinDir() {
  const char* bin = std::getenv("ZAN_BENCH_BIN");
  // A variable that is set but empty counts as unset.
  return bin != nullptr && *bin != '\0' ? bin : ZAN_BIN_DIR;
}

std::int64_t TimeRun(const std::vector<Command>& commands, const std::string& directory) {
  // Opened before the clock starts, so its cost is not in the time; the one descriptor serves
  // every command.
  const machine::Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  const std::int64_t start = machine::MonotonicNanos();
  for (const Command& argv : commands) {
    machine::SpawnRequest request;
    request.argv = argv;
    request.env = machine::ChildEnvironment(false);
    if (!directory.empty()) request.directory = directory;
    request.stdio[0] = request.stdio[1] = request.stdio[2] = null.get();
    const pid_t pid = machine::Spawn(request).pid;
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal or with a nonzero status voids the whole time, and the commands
    // after it are not started.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  }
  return machine::MonotonicNanos() - start;
}

std::optional<MedianTimes> MedianRatios(const std::vector<Command>& measured, const std::vector<Anchor>& anchors,
                                        int runs, const std::string& directory) {
  std::vector<double> ours;
  std::vector<std::vector<double>> theirs(anchors.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t a = 0; a < anchors.size(); ++a) {
      const std::int64_t t = TimeRun(anchors[a].commands, directory);
      if (t < 0) return std::nullopt;
      theirs[a].push_back(static_cast<double>(t));
    }
    const std::int64_t m = TimeRun(measured, directory);
    if (m < 0) return std::nullopt;
    ours.push_back(static_cast<double>(m));
  }
  // Median sorts its own copy, so `ours` can be passed again below. `runs` must be at least 1, as
  // an empty vector has no middle element.
  MedianTimes times{Median(ours) / 1e6, {}};
  // Above 1 the measured commands are slower: 30 ms against an anchor's 20 ms gives 1.5.
  for (const std::vector<double>& t : theirs) times.to_anchors.push_back(Median(ours) / Median(t));
  return times;
}

long PeakRssKiB(const Command& command, const std::string& directory, int exit_status) {
  machine::SpawnRequest request;
  request.argv = command;
  request.env = machine::ChildEnvironment(false);
  request.directory = directory;
  const machine::Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  request.stdio[0] = request.stdio[1] = request.stdio[2] = null.get();
  request.own_memory = true;
  const pid_t pid = machine::Spawn(request).pid;
  if (pid < 0) return -1;
  int status = 0;
  rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  // The status is compared with the expected one, so a command that is meant to fail can be
  // measured too.
  return WIFEXITED(status) && WEXITSTATUS(status) == exit_status ? usage.ru_maxrss : -1;
}

}  // namespace zantest
