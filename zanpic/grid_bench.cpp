// zanpic --grid against zanpic writing the same pictures' PNGs: a page of
// 24 thumbnails (the first 24 of testdata/corpus, on a pseudo-terminal of
// 266 columns by 25 rows that answers the device attributes as a terminal
// without images does) from its start until every box is drawn, and
// `zanpic --png` of those 24, each the median of 11 runs taken in turns
// (ZAN_BENCH_RUNS=N takes N). The ratio is the counter to_png (at most 1.5
// is the aim).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/session/clock.h"
#include "testing/pseudo_terminal.h"
#include "testing/timed_runs.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = zantest::BenchBinDir();
const int kRuns = zantest::RunsFromEnvironment(11);
constexpr std::size_t kPage = 24;

std::vector<std::string> FirstPictures() {
  std::vector<std::string> pictures;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(ZAN_SOURCE_DIR) / "testdata/corpus")) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (e.is_regular_file() && ext == ".ans") pictures.push_back(e.path().string());
  }
  std::sort(pictures.begin(), pictures.end());
  pictures.resize(std::min(pictures.size(), kPage));
  return pictures;
}

// The times the grid draws a box after the page is cleared: each box once
// waiting, once drawn, and the page's line.
std::size_t BoxesDrawn(const std::string& shown) {
  const std::size_t page = shown.rfind("\x1b[2J");
  if (page == std::string::npos) return 0;
  std::size_t n = 0;
  for (std::size_t at = shown.find("\x1b[2m", page); at != std::string::npos; at = shown.find("\x1b[2m", at + 1)) ++n;
  return n;
}

// Nanoseconds from the grid's start to its page drawn whole; -1 on a failure.
std::int64_t TimeGrid(const std::vector<std::string>& pictures) {
  std::vector<std::string> argv{kBin + "/zanpic", "--grid"};
  argv.insert(argv.end(), pictures.begin(), pictures.end());
  zantest::PseudoTerminal terminal;
  const std::int64_t start = machine::MonotonicNanos();
  if (!terminal.Start(argv, ZAN_SOURCE_DIR, {}, 266)) return -1;
  if (!terminal.ReadUntil([&] { return terminal.output().find("\x1b[c") != std::string::npos; })) return -1;
  terminal.Type("\x1b[?62;22c");
  if (!terminal.ReadUntil([&] { return BoxesDrawn(terminal.output()) >= 2 * pictures.size() + 1; }, 60)) return -1;
  const std::int64_t took = machine::MonotonicNanos() - start;
  terminal.Type("q");
  return terminal.Wait(20) == 0 ? took : -1;
}

void PageOf24AgainstTheirPngs(benchmark::State& state) {
#if !ZAN_HAVE_CHAFA
  state.SkipWithError("this build has no libchafa");
  return;
#endif
  const std::vector<std::string> pictures = FirstPictures();
  const fs::path work = fs::temp_directory_path() / ("zanpic-grid-bench-" + std::to_string(getpid()));
  zantest::Command png{kBin + "/zanpic", "-q", "--force", "--png", "-o", work.string()};
  png.insert(png.end(), pictures.begin(), pictures.end());
  for (auto _ : state) {
    std::vector<double> grid_ms, png_ms;
    for (int run = 0; run < kRuns; ++run) {
      const std::int64_t g = TimeGrid(pictures);
      const std::int64_t p = zantest::TimeRun({png});
      if (g < 0 || p < 0) {
        state.SkipWithError("a run failed");
        break;
      }
      grid_ms.push_back(static_cast<double>(g) / 1e6);
      png_ms.push_back(static_cast<double>(p) / 1e6);
    }
    if (grid_ms.size() != static_cast<std::size_t>(kRuns)) break;
    state.counters["pictures"] = static_cast<double>(pictures.size());
    state.counters["median_ms"] = zantest::Median(grid_ms);
    state.counters["to_png"] = zantest::Median(grid_ms) / zantest::Median(png_ms);
  }
  std::error_code ec;
  fs::remove_all(work, ec);
}
BENCHMARK(PageOf24AgainstTheirPngs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
