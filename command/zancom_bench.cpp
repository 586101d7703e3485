// zancom /C TYPE end to end on a 10 MB picture (the corpus, each file as TYPE
// hands it over, repeated), against `iconv -f CP437 -t UTF-8` on the same
// bytes: whole processes, wall time. zancom runs once on its own (from a
// "host shell" whose output is not a terminal) and once under zanrun.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "machine/session/fd.h"
#include "machine/program/spawn.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = ZAN_BIN_DIR;

const fs::path& BigPicture() {
  static const fs::path path = [] {
    std::vector<char> typed;
    for (const auto& e :
         fs::recursive_directory_iterator(fs::path(ZAN_SOURCE_DIR) / "testdata" / "corpus")) {
      const std::string ext = e.path().extension().string();
      if (ext != ".ans" && ext != ".ANS") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
      b.erase(std::find(b.begin(), b.end(), '\x1a'), b.end());
      if (std::find(b.begin(), b.end(), '\r') == b.end()) {
        std::vector<char> c;
        for (char ch : b) {
          if (ch == '\n') c.push_back('\r');
          c.push_back(ch);
        }
        b = c;
      }
      typed.insert(typed.end(), b.begin(), b.end());
    }
    fs::path dir = fs::temp_directory_path() / ("zancom-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path p = dir / "BIG.ANS";
    std::ofstream out(p, std::ios::binary);
    std::size_t written = 0;
    while (written < 10 * 1000 * 1000) {
      out.write(typed.data(), static_cast<std::streamsize>(typed.size()));
      written += typed.size();
    }
    return p;
  }();
  return path;
}

int Spawn(std::vector<std::string> argv, const fs::path& cwd) {
  machine::SpawnRequest request;
  request.argv = std::move(argv);
  request.env = machine::ChildEnvironment(false);
  request.directory = cwd;
  const machine::Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  request.stdio[0] = request.stdio[1] = null.get();
  const pid_t pid = machine::Spawn(request).pid;
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Run(benchmark::State& state, const std::vector<std::string>& argv) {
  const fs::path& big = BigPicture();
  for (auto _ : state) {
    if (Spawn(argv, big.parent_path()) != 0) state.SkipWithError("the program failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(big)));
}

void BM_ZancomType_10MB(benchmark::State& state) {
  Run(state, {kBin + "/zancom", "/C", "TYPE", "BIG.ANS"});
}
BENCHMARK(BM_ZancomType_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZanrunZancomType_10MB(benchmark::State& state) {
  Run(state, {kBin + "/zanrun", "--screen", "/dev/null", "--", kBin + "/zancom", "/C", "TYPE",
              "BIG.ANS"});
}
BENCHMARK(BM_ZanrunZancomType_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Iconv_10MB(benchmark::State& state) {
  Run(state, {"iconv", "-f", "CP437", "-t", "UTF-8", "BIG.ANS"});
}
BENCHMARK(BM_Iconv_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("zancom-bench-" + std::to_string(getpid())), ec);
}
