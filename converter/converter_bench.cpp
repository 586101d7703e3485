// Screens per second: the cell texts of one screen in process, and whole
// runs of zanc and zanclong (start, scan, write, box, key, end) in a
// headless session.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "converter/attribute_code.h"
#include "platform/invocation_token.h"
#include "testing/session_support.h"

namespace {

// A busy picture: a new colour every few cells, some backslashes.
std::string BusyScreen() {
  // The fixed seed gives the same picture on every call, so the in-process loop and both program
  // runs work on the same cells.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 9);
  std::string image;
  int attribute = 0x07;
  for (int cell = 0; cell < 2000; ++cell) {
    // About three cells in ten draw a new attribute; the others keep the one in force and so need
    // no code.
    if (pick(rng) < 3) attribute = byte(rng);
    image += static_cast<char>(pick(rng) == 0 ? '\\' : byte(rng));
    image += static_cast<char>(attribute);
  }
  return image;
}

void BM_CellTextsOfOneScreen(benchmark::State& state) {
  const std::string image = BusyScreen();
  for (auto _ : state) {
    std::size_t bytes = 0;
    // Each pass starts again from attribute 0, so every iteration does the same work.
    std::uint8_t previous = 0;
    for (int cell = 0; cell < 2000; ++cell) {
      auto a = static_cast<std::uint8_t>(image[2 * cell + 1]);
      bytes += CellText(static_cast<std::uint8_t>(image[2 * cell]), a, previous).size();
      previous = a;
    }
    benchmark::DoNotOptimize(bytes);
  }
  // One iteration is one screen, so the item rate reads as screens per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CellTextsOfOneScreen);

void RunProgram(benchmark::State& state, const char* program) {
  const std::string image = BusyScreen();
  zantest::TempDir dir;
  // The path follows the token directly, since a blank there would become the first character of
  // the file name.
  const std::string arg = std::string(kInvocationToken) + "OUT.ZAN";
  for (auto _ : state) {
    zantest::Session s;
    s.LoadScreen(image);
    if (!s.Start(std::string(ZAN_BIN_DIR) + "/" + program, {arg}, dir.path())) {
      state.SkipWithError(s.error().c_str());
      break;
    }
    // The key answers the wait at the count box. Exit code 1 means nothing was saved, so such a
    // run ends the benchmark with an error.
    if (s.Keys("x") != zantest::Session::State::kExited || s.exit_code() != 0) {
      state.SkipWithError("the converter did not end cleanly");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_ZancRun(benchmark::State& state) { RunProgram(state, "zanc"); }
void BM_ZanclongRun(benchmark::State& state) { RunProgram(state, "zanclong"); }
BENCHMARK(BM_ZancRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZanclongRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
