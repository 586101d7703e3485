// zanpic as a user runs it on all the project's pictures (samples/ and
// testdata/corpus/, their subfolders mirrored in a folder of outputs), on
// every processor, against Debian's ansilove on the same pictures under
// `xargs -P $(nproc)`, and against the session runner under the same
// xargs, as the README ran it before zanpic: each the median of 11 whole
// runs taken in turns (ZAN_BENCH_RUNS=N takes N); zanpic with its default
// of one session a processor, and with two. The ratios are the
// counters (lower is better: 0.25 is four times the anchor's rate).
// A gallery of 1,000 pictures (the project's, copied under new names until
// there are 1,000) against zanpic writing the same pictures' PNGs, both on
// every processor: the ratio is what the thumbnails and the page add.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/program/spawn.h"
#include "testing/timed_runs.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = zantest::BenchBinDir();
const int kRuns = zantest::RunsFromEnvironment(11);
const char* const kFolders[] = {"samples", "testdata/corpus"};

using zantest::Command;

// The pictures below the source tree's folders, relative to it.
std::vector<std::string> Pictures() {
  std::vector<std::string> pictures;
  for (const char* folder : kFolders) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZAN_SOURCE_DIR) / folder)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (e.is_regular_file() && ext == ".ans") pictures.push_back(fs::relative(e.path(), ZAN_SOURCE_DIR).string());
    }
  }
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

// `sessions_per_processor` sessions at once for every processor (-j).
void AllPicturesOnEveryProcessor(benchmark::State& state, int sessions_per_processor) {
  const std::string ansilove = machine::FindOnSearchPath("ansilove");
  if (ansilove.empty()) {
    state.SkipWithError("ansilove is not installed (Debian's ansilove package)");
    return;
  }
  const fs::path work = fs::temp_directory_path() / ("zanpic-bench-" + std::to_string(getpid()));
  const std::vector<std::string> pictures = Pictures();
  // xargs's list, and the folders its commands write into (zanpic makes its own).
  const std::string list = (work / "pictures").string();
  fs::create_directories(work);
  {
    std::ofstream out(list, std::ios::binary);
    for (const std::string& p : pictures) out << p << '\0';
  }
  for (const char* anchor : {"ansilove", "zanrun"}) {
    for (const std::string& p : pictures) fs::create_directories(work / anchor / fs::path(p).parent_path());
  }
  const std::string processors = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
  const Command xargs{"xargs", "-a", list, "-0", "-P", processors, "-I{}"};
  Command by_ansilove = xargs, by_zanrun = xargs;
  by_ansilove.insert(by_ansilove.end(), {ansilove, "-q", "-o", (work / "ansilove").string() + "/{}.png", "{}"});
  by_zanrun.insert(by_zanrun.end(), {kBin + "/zanrun", "--all", "--png", (work / "zanrun").string() + "/{}.png", "--",
                                     kBin + "/zancom", "/C", "TYPE", "{}"});
  const Command zanpic{kBin + "/zanpic", "-q", "--force", "--png", "-o", (work / "zanpic").string(), "-r",
                       "-j", std::to_string(sessions_per_processor * sysconf(_SC_NPROCESSORS_ONLN)), kFolders[0], kFolders[1]};
  state.counters["pictures"] = static_cast<double>(pictures.size());
  for (auto _ : state) {
    if (!zantest::ReportMedianRatios(state, {zanpic}, {{"to_ansilove_xargs", {by_ansilove}}, {"to_zanrun_xargs", {by_zanrun}}},
                                     kRuns, ZAN_SOURCE_DIR)) {
      state.SkipWithError("a run failed");
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
}
// zanpic's default, and twice as many sessions (a session waits while its
// output is flushed to the disk, and while its two programs hand over).
BENCHMARK_CAPTURE(AllPicturesOnEveryProcessor, one_a_processor, 1)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(AllPicturesOnEveryProcessor, two_a_processor, 2)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void GalleryOfAThousandPictures(benchmark::State& state) {
  const fs::path work = fs::temp_directory_path() / ("zanpic-gallery-bench-" + std::to_string(getpid()));
  const std::vector<std::string> pictures = Pictures();
  fs::create_directories(work / "in");
  constexpr int kPictures = 1000;
  for (int i = 0; i < kPictures; ++i) {
    const std::string& p = pictures[static_cast<std::size_t>(i) % pictures.size()];
    const std::string number = std::to_string(10000 + i).substr(1);
    fs::copy_file(fs::path(ZAN_SOURCE_DIR) / p, work / "in" / (number + "-" + fs::path(p).filename().string()));
  }
  const Command gallery{kBin + "/zanpic", "-q", "--gallery", (work / "gallery").string(), (work / "in").string()};
  const Command png{kBin + "/zanpic", "-q", "--force", "--png", "-o", (work / "png").string(), (work / "in").string()};
  state.counters["pictures"] = kPictures;
  for (auto _ : state) {
    if (!zantest::ReportMedianRatios(state, {gallery}, {{"to_png", {png}}}, kRuns)) state.SkipWithError("a run failed");
  }
  std::error_code ec;
  fs::remove_all(work, ec);
}
BENCHMARK(GalleryOfAThousandPictures)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
