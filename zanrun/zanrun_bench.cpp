// zanrun as a user runs it, whole processes against anchors measured in the
// same run, each the median of 41 runs taken in turns with its anchor
// (ZAN_BENCH_RUNS=N takes N, for a quick smoke run):
//   start-up: `zanrun -- /bin/true` and `zanrun --version` against
//             /bin/true started here, and by a minimal C launcher (fork,
//             exec, wait);
//   PNG:      `zanrun --all --png` of the project's pictures (samples/, and
//             with testdata/corpus/ all of them), one process a picture,
//             against Debian's ansilove on the same files; with the
//             pictures' records followed, `--sauce` against `ansilove -S`,
//             all of them and those whose record changes the size.
// The ratios are the counters (lower is better); the times are a shared
// machine's and tell little on their own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/pictures/sauce.h"
#include "machine/program/spawn.h"
#include "machine/session/clock.h"
#include "machine/session/fd.h"

namespace {

namespace fs = std::filesystem;
// ZAN_BENCH_BIN measures the programs of another build.
const std::string kBin = std::getenv("ZAN_BENCH_BIN") != nullptr ? std::getenv("ZAN_BENCH_BIN") : ZAN_BIN_DIR;

// The runs a median is taken of.
int Runs() {
  const char* runs = std::getenv("ZAN_BENCH_RUNS");
  const int n = runs != nullptr ? std::atoi(runs) : 0;
  return n > 0 ? n : 41;
}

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

// The median time of `measured` over each anchor's, all run Runs() times
// in turns; false when a run failed.
bool MedianRatios(benchmark::State& state, const std::vector<Command>& measured, const std::vector<Anchor>& anchors) {
  std::vector<double> ours;
  std::vector<std::vector<double>> theirs(anchors.size());
  const int runs = Runs();
  for (int i = 0; i < runs; ++i) {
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

// The project's own pictures in `folders` (and their subfolders), each
// drawn by its own process.
std::vector<fs::path> Pictures(const std::vector<const char*>& folders) {
  std::vector<fs::path> pictures;
  for (const char* folder : folders) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZAN_SOURCE_DIR) / folder)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".ans" || ext == ".ANS")) pictures.push_back(e.path());
    }
  }
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

struct PngCase {
  std::vector<const char*> folders;
  bool sauce = false;   // zanrun --sauce against ansilove -S
  bool shaped = false;  // only pictures whose record asks for nine-pixel cells or stretched pixels
};

// A record that changes the picture's width or height when followed.
bool Shaped(const fs::path& picture) {
  const std::optional<machine::Sauce> record = machine::ReadSauceOfFile(picture).sauce;
  return record && (record->letter_spacing() == machine::LetterSpacing::kNinePixels ||
                    record->aspect_ratio() == machine::AspectRatio::kStretched);
}

void PngAgainstAnsilove(benchmark::State& state, const PngCase& c) {
  const std::string ansilove = machine::FindOnSearchPath("ansilove");
  if (ansilove.empty()) {
    state.SkipWithError("ansilove is not installed (Debian's ansilove package)");
    return;
  }
  const fs::path out = fs::temp_directory_path() / ("zanrun-bench-" + std::to_string(getpid()) + ".png");
  std::vector<Command> ours, theirs;
  for (const fs::path& p : Pictures(c.folders)) {
    if (c.shaped && !Shaped(p)) continue;
    Command zanrun{kBin + "/zanrun", "--all", "--png", out};
    Command other{ansilove, "-q"};
    if (c.sauce) {
      zanrun.push_back("--sauce");
      other.push_back("-S");
    }
    zanrun.insert(zanrun.end(), {"--", kBin + "/zancom", "/C", "TYPE", p});
    other.insert(other.end(), {"-o", out, p});
    ours.push_back(std::move(zanrun));
    theirs.push_back(std::move(other));
  }
  state.counters["pictures"] = static_cast<double>(ours.size());
  for (auto _ : state) {
    if (!MedianRatios(state, ours, {{"to_ansilove", theirs}})) state.SkipWithError("a run failed");
  }
  std::error_code ec;
  fs::remove(out, ec);
}
BENCHMARK_CAPTURE(PngAgainstAnsilove, samples, PngCase{{"samples"}, false})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PngAgainstAnsilove, all, PngCase{{"samples", "testdata/corpus"}, false})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PngAgainstAnsilove, all_sauce, PngCase{{"samples", "testdata/corpus"}, true})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PngAgainstAnsilove, shaped_sauce, PngCase{{"samples", "testdata/corpus"}, true, true})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
