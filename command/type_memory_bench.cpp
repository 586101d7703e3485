// Peak memory of zancom /C TYPE, whole processes: a 1 KB picture, 200 MB of
// text with LF line ends and 200 MB with CR LF. The counter peak_rss_KiB is
// the child's maxrss as wait4 reports it; the large inputs should stay
// within 1 MiB of the small one. The files are made in the temporary
// directory and removed at the end.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/timed_runs.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = ZAN_BIN_DIR;

class Inputs {
 public:
  Inputs() : dir_(fs::temp_directory_path() / ("zancom-memory-" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
    Make("SMALL.ANS", 1024, "\n");
    Make("LF.ANS", 200u << 20, "\n");
    Make("CRLF.ANS", 200u << 20, "\r\n");
  }
  ~Inputs() { fs::remove_all(dir_); }
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;
  const fs::path& dir() const { return dir_; }

 private:
  void Make(const char* name, std::size_t size, const char* line_end) const {
    const std::string line = "\x1b[1;33mA line of an ANSI picture, in yellow\x1b[0m" + std::string(line_end);
    std::string block;
    while (block.size() < (1u << 20)) block += line;
    std::ofstream out(dir_ / name, std::ios::binary);
    for (std::size_t n = 0; n < size; n += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - n)));
    }
  }
  fs::path dir_;
};

const Inputs& TheInputs() {
  static const Inputs inputs;
  return inputs;
}

// Runs zancom /C TYPE name in the inputs' folder; its peak RSS in KiB.
long PeakRssOfType(const char* name) { return zantest::PeakRssKiB({kBin + "/zancom", "/C", "TYPE", name}, TheInputs().dir()); }

void TypePeakRss(benchmark::State& state, const char* name) {
  TheInputs();
  long peak = 0;
  for (auto _ : state) {
    const long rss = PeakRssOfType(name);
    if (rss < 0) state.SkipWithError("zancom failed");
    peak = std::max(peak, rss);
  }
  state.counters["peak_rss_KiB"] = static_cast<double>(peak);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(TheInputs().dir() / name)));
}

BENCHMARK_CAPTURE(TypePeakRss, small_1KB, "SMALL.ANS")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(TypePeakRss, lf_only_200MB, "LF.ANS")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(TypePeakRss, cr_lf_200MB, "CRLF.ANS")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
