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
#include "testing/timed_runs.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = zantest::BenchBinDir();
const int kRuns = zantest::RunsFromEnvironment(41);

using zantest::Anchor;
using zantest::Command;

bool MedianRatios(benchmark::State& state, const std::vector<Command>& measured, const std::vector<Anchor>& anchors) {
  return zantest::ReportMedianRatios(state, measured, anchors, kRuns);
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
