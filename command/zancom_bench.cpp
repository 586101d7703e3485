// zancom /C TYPE end to end on a 10 MB picture (the corpus, each file as TYPE
// hands it over, repeated), against `iconv -f CP437 -t UTF-8` of the same
// bytes to /dev/null: whole processes, in turns, medians of their wall
// times. zancom runs from a "host shell" whose output is not a terminal:
// into /dev/null, and through a pipe to cat (against iconv's output to
// /dev/null and through cat alike); and once under zanrun. Then each
// picture of the corpus and of samples/ by a process of its own, as a user
// types one picture, against iconv of each.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "testing/timed_runs.h"
#include "testing/typed_corpus.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = zantest::BenchBinDir();

const fs::path& BigPicture() {
  static const fs::path path = [] {
    const std::vector<std::uint8_t>& typed = zantest::TypedCorpus();
    fs::path dir = fs::temp_directory_path() / ("zancom-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path p = dir / "BIG.ANS";
    std::ofstream out(p, std::ios::binary);
    std::size_t written = 0;
    while (written < 10 * 1000 * 1000) {
      out.write(reinterpret_cast<const char*>(typed.data()), static_cast<std::streamsize>(typed.size()));
      written += typed.size();
    }
    return p;
  }();
  return path;
}

const int kRuns = zantest::RunsFromEnvironment(21);

const zantest::Command kIconv{"iconv", "-f", "CP437", "-t", "UTF-8", "BIG.ANS"};

// A command's output through a pipe to cat, as a shell runs it.
zantest::Command ThroughCat(const zantest::Command& command) {
  std::string line;
  for (const std::string& word : command) line += "'" + word + "' ";
  return {"/bin/sh", "-c", line + "| cat"};
}

void Type(benchmark::State& state, const zantest::Command& command, const std::vector<zantest::Anchor>& anchors) {
  const fs::path& big = BigPicture();
  for (auto _ : state) {
    if (!zantest::ReportMedianRatios(state, {command}, anchors, kRuns, big.parent_path())) {
      state.SkipWithError("a run failed");
    }
  }
}

const zantest::Command kZancomType{kBin + "/zancom", "/C", "TYPE", "BIG.ANS"};

BENCHMARK_CAPTURE(Type, into_dev_null, kZancomType, {{"to_iconv", {kIconv}}})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Type, through_cat, ThroughCat(kZancomType),
                  {{"to_iconv", {kIconv}}, {"to_iconv_through_cat", {ThroughCat(kIconv)}}})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Type, under_zanrun,
                  zantest::Command{kBin + "/zanrun", "--screen", "/dev/null", "--", kBin + "/zancom", "/C", "TYPE",
                                   "BIG.ANS"},
                  {{"to_iconv", {kIconv}}})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The project's real pictures, each typed by a process of its own.
void BM_EachPicture(benchmark::State& state) {
  std::vector<fs::path> pictures;
  for (const char* folder : {"testdata/corpus", "samples"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZAN_SOURCE_DIR) / folder)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".ans" || ext == ".ANS") pictures.push_back(e.path());
    }
  }
  std::sort(pictures.begin(), pictures.end());
  std::vector<zantest::Command> ours, theirs;
  for (const fs::path& p : pictures) {
    ours.push_back({kBin + "/zancom", "/C", "TYPE", p});
    theirs.push_back({"iconv", "-f", "CP437", "-t", "UTF-8", p});
  }
  for (auto _ : state) {
    // Fewer runs: each is 198 pictures twice.
    const int runs = zantest::RunsFromEnvironment(11);
    if (!zantest::ReportMedianRatios(state, ours, {{"to_iconv", theirs}}, runs)) state.SkipWithError("a run failed");
  }
  state.counters["pictures"] = static_cast<double>(pictures.size());
}
BENCHMARK(BM_EachPicture)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("zancom-bench-" + std::to_string(getpid())), ec);
}
