// Peak memory of zanrun --baud 300 --cast, whole processes, for pictures of
// 10, 30 and 100 MB. At 300 baud none arrives whole in a benchmark's time,
// so each run records for ZAN_BENCH_SECONDS (default 10) and is stopped by
// --timeout; the recording it wrote by then is the counter cast_MiB. A
// recording kept in memory grows with it; one written as it comes keeps
// peak_rss_KiB (zanrun's maxrss, its programs included) flat across the
// sizes and under 8 MiB. The pictures are made in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/folders.h"
#include "testing/timed_runs.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = ZAN_BIN_DIR;

const zantest::TempDir& Folder() {
  static const zantest::TempDir folder;
  return folder;
}

// A picture of `mb` MB of coloured rows, made when first asked for; its name.
std::string PictureOf(int mb) {
  const std::string name = std::to_string(mb) + "MB.ANS";
  if (Folder().Exists(name)) return name;
  std::string block;
  for (int row = 0; block.size() < (1u << 20); ++row) {
    block += "\x1b[" + std::to_string(31 + row % 7) + "mrow " + std::to_string(row) + " \xdb\xdb\xb1\xb0\x1b[0m\r\n";
  }
  std::ofstream out(Folder() / name, std::ios::binary);
  const std::size_t size = static_cast<std::size_t>(mb) * 1000000;
  for (std::size_t n = 0; n < size; n += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - n)));
  }
  return name;
}

std::string Seconds() {
  const char* s = std::getenv("ZAN_BENCH_SECONDS");
  return s != nullptr && *s != '\0' ? s : "10";
}

void CastPeakRss(benchmark::State& state, int mb) {
  const std::string picture = PictureOf(mb);
  const std::string cast = Folder() / "out.cast";
  long peak = 0;
  double cast_bytes = 0;
  for (auto _ : state) {
    // Stopped by its time-out, as planned: 124.
    const long rss = zantest::PeakRssKiB({kBin + "/zanrun", "--baud", "300", "--cast", cast, "--timeout", Seconds(), "--",
                                          kBin + "/zancom", "/C", "TYPE", picture},
                                         Folder().path(), 124);
    if (rss < 0) state.SkipWithError("zanrun did not record until its time-out");
    peak = std::max(peak, rss);
    cast_bytes = static_cast<double>(fs::file_size(cast));
  }
  state.counters["peak_rss_KiB"] = static_cast<double>(peak);
  state.counters["cast_MiB"] = cast_bytes / (1 << 20);
}

BENCHMARK_CAPTURE(CastPeakRss, picture_10MB, 10)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(CastPeakRss, picture_30MB, 30)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(CastPeakRss, picture_100MB, 100)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
