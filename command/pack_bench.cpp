// Packs against Debian's own readers, whole processes in turns (medians):
// a pack of 1,000 pictures listed through the name layer (TYPE of its first,
// one-line member: the name layer lists the pack whole to name it) against
// `bsdtar -tf`, and a member of 4 MB of real pictures typed into /dev/null
// against `unzip -p`. The ratios tell; the goals are 1.2 and 1.5.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/folders.h"
#include "testing/run_command.h"
#include "testing/timed_runs.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = zantest::BenchBinDir();
const int kRuns = zantest::RunsFromEnvironment(21);

// PACK.ZIP in a folder of its own: FIRST.ANS, P0000.ANS to P0998.ANS (a
// sample picture each), and BIG.ANS of all the samples over and over.
const zantest::TempDir& PackFolder() {
  static const zantest::TempDir made;
  static const bool filled = [] {
    std::vector<std::string> pictures;
    for (const auto& entry : fs::directory_iterator(zantest::SourceDir() + "/samples")) {
      if (entry.path().extension() == ".ans" || entry.path().extension() == ".ANS") {
        pictures.push_back(zantest::ReadFile(entry.path().string()));
      }
    }
    made.MakeDirectory("art");
    made.Write("art/FIRST.ANS", "the first\r\n");
    std::vector<std::string> argv = {"zip", "-q", "-9", made / "PACK.ZIP", "FIRST.ANS"};
    for (int i = 0; i < 999; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "P%04d.ANS", i);
      made.Write(std::string("art/") + name, pictures[static_cast<std::size_t>(i) % pictures.size()]);
      argv.push_back(name);
    }
    std::string big;
    for (std::size_t k = 0; big.size() < 4'000'000; ++k) big += pictures[k % pictures.size()];
    made.Write("art/BIG.ANS", big);
    argv.push_back("BIG.ANS");
    return zantest::RunCommand(argv, {.directory = made / "art"}).exit_code == 0;
  }();
  (void)filled;
  return made;
}

void Compare(benchmark::State& state, const zantest::Command& ours, const char* counter, const zantest::Command& theirs) {
  const zantest::TempDir& folder = PackFolder();
  for (auto _ : state) {
    if (!zantest::ReportMedianRatios(state, {ours}, {{counter, {theirs}}}, kRuns, folder.path())) {
      state.SkipWithError("a run failed (zip, bsdtar and unzip: Debian's zip, libarchive-tools and unzip)");
    }
  }
}

void BM_ListPack(benchmark::State& state) {
  Compare(state, {kBin + "/zancom", "/C", "TYPE", "PACK.ZIP/FIRST.ANS"}, "to_bsdtar", {"bsdtar", "-tf", "PACK.ZIP"});
}
BENCHMARK(BM_ListPack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadMember(benchmark::State& state) {
  Compare(state, {kBin + "/zancom", "/C", "TYPE", "PACK.ZIP/BIG.ANS"}, "to_unzip", {"unzip", "-p", "PACK.ZIP", "BIG.ANS"});
}
BENCHMARK(BM_ReadMember)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
