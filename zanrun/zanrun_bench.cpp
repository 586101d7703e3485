// zanrun as a user runs it, whole processes against anchors measured in the
// same run, each the median of 41 runs taken in turns with its anchor:
//   start-up: `zanrun -- /bin/true` and `zanrun --version` against
//             /bin/true started here, and by a minimal C launcher (fork,
//             exec, wait);
//   PNG:      `zanrun --all --png` of each of the project's pictures, one
//             process a picture, against Debian's ansilove on the same files.
// The ratios are the counters (lower is better); the times are a shared
// machine's and tell little on their own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "machine/program/spawn.h"
#include "machine/session/clock.h"
#include "machine/session/fd.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = ZAN_BIN_DIR;
constexpr int kRuns = 41;

using Command = std::vector<std::string>;

// The wall time of one run of each command, in nanoseconds; -1 when one failed.
std::int64_t TimeRun(const std::vector<Command>& commands) {
  const machine::Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  const std::int64_t start = machine::MonotonicNanos();
  for (const Command& argv : commands) {
    machine::SpawnRequest request;
    request.argv = argv;
    request.env = machine::ChildEnvironment(false);
    request.stdio[0] = request.stdio[1] = request.stdio[2] = null.get();
    const pid_t pid = machine::Spawn(request).pid;
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  }
  return machine::MonotonicNanos() - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Anchor {
  const char* counter;
  std::vector<Command> commands;
};

// The median time of `measured` over each anchor's, all run kRuns times in
// turns; false when a run failed.
bool MedianRatios(benchmark::State& state, const std::vector<Command>& measured, const std::vector<Anchor>& anchors) {
  std::vector<double> ours;
  std::vector<std::vector<double>> theirs(anchors.size());
  for (int i = 0; i < kRuns; ++i) {
    for (std::size_t a = 0; a < anchors.size(); ++a) {
      const std::int64_t t = TimeRun(anchors[a].commands);
      if (t < 0) return false;
      theirs[a].push_back(static_cast<double>(t));
    }
    const std::int64_t m = TimeRun(measured);
    if (m < 0) return false;
    ours.push_back(static_cast<double>(m));
  }
  state.counters["median_ms"] = Median(ours) / 1e6;
  for (std::size_t a = 0; a < anchors.size(); ++a) state.counters[anchors[a].counter] = Median(ours) / Median(theirs[a]);
  return true;
}

// /bin/true started by this process, and by a minimal C launcher.
const std::vector<Anchor> kBareStarts{{"to_true", {{"/bin/true"}}},
                                      {"to_c_launcher", {{kBin + "/zan_bare_launch", "/bin/true"}}}};

void StartUp(benchmark::State& state, const Command& command) {
  for (auto _ : state) {
    if (!MedianRatios(state, {command}, kBareStarts)) state.SkipWithError("a run failed");
  }
}
BENCHMARK_CAPTURE(StartUp, session, Command{kBin + "/zanrun", "--", "/bin/true"})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(StartUp, version, Command{kBin + "/zanrun", "--version"})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The project's own pictures, each drawn by its own process.
std::vector<fs::path> Pictures() {
  std::vector<fs::path> pictures;
  for (const auto& e : fs::directory_iterator(fs::path(ZAN_SOURCE_DIR) / "samples")) {
    const std::string ext = e.path().extension().string();
    if (ext == ".ans" || ext == ".ANS") pictures.push_back(e.path());
  }
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

void BM_PngAgainstAnsilove(benchmark::State& state) {
  const std::string ansilove = machine::FindOnSearchPath("ansilove");
  if (ansilove.empty()) {
    state.SkipWithError("ansilove is not installed (Debian's ansilove package)");
    return;
  }
  const fs::path out = fs::temp_directory_path() / ("zanrun-bench-" + std::to_string(getpid()) + ".png");
  std::vector<Command> ours, theirs;
  for (const fs::path& p : Pictures()) {
    ours.push_back({kBin + "/zanrun", "--all", "--png", out, "--", kBin + "/zancom", "/C", "TYPE", p});
    theirs.push_back({ansilove, "-q", "-o", out, p});
  }
  for (auto _ : state) {
    if (!MedianRatios(state, ours, {{"to_ansilove", theirs}})) state.SkipWithError("a run failed");
  }
  std::error_code ec;
  fs::remove(out, ec);
}
BENCHMARK(BM_PngAgainstAnsilove)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
