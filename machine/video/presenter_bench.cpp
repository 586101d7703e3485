// Time and bytes per present: a full repaint, a one-row change, scattered
// cells, and an unchanged screen; argument 0 for 16 colours, 1 for truecolor.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "machine/video/presenter.h"

namespace {

using machine::kColumns;
using machine::kRows;
using machine::kVideoBytes;
using Screen = std::vector<std::uint8_t>;

// A screen like an ANSI picture: shading blocks and blanks in runs of colour.
Screen Picture(std::uint32_t seed) {
  // The seed fixes the picture, so runs of the benchmark can be compared.
  std::mt19937 random(seed);
  const std::uint8_t glyphs[] = {' ', ' ', 0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 'Z', 'a', 'n'};
  Screen s(kVideoBytes);
  std::uint8_t attribute = 0x07;
  for (int i = 0; i < machine::kCells; ++i) {
    // A new colour comes about every sixth cell. The mask keeps bit 7 clear, so no cell blinks.
    if (random() % 6 == 0) attribute = static_cast<std::uint8_t>(random() & 0x7F);
    s[2 * i] = glyphs[random() % sizeof glyphs];
    s[2 * i + 1] = attribute;
  }
  return s;
}

// Keeps what successive presents share: the terminal record, the shown frame and the running byte
// total. The zeroed term has shown_valid 0, so the first present is a full repaint. Clearing out
// rather than replacing it lets its reserved memory be reused.
struct Session {
  explicit Session(bool truecolor) : options{truecolor, false}, shown(kVideoBytes) { out.reserve(64 * 1024); }
  void Present(const Screen& video, int row, int column) {
    out.clear();
    machine::Present(video.data(), row, column, term, shown.data(), options, out);
    bytes += out.size();
  }
  machine::PresentOptions options;
  machine::TerminalState term{};
  Screen shown;
  std::string out;
  double bytes = 0;
};

void Report(benchmark::State& state, const Session& s) {
  // The total is divided by the iterations, giving bytes per present.
  state.counters["bytes"] = benchmark::Counter(s.bytes, benchmark::Counter::kAvgIterations);
}

void BM_FullRepaint(benchmark::State& state) {
  Session s(state.range(0) != 0);
  Screen video = Picture(1);
  for (auto _ : state) {
    // Present sets this to 1, so it must be cleared each time or later rounds would find nothing
    // changed.
    s.term.shown_valid = 0;
    s.Present(video, 24, 0);
    benchmark::DoNotOptimize(s.out.data());
  }
  Report(state, s);
}

void BM_OneRowChange(benchmark::State& state) {
  Session s(state.range(0) != 0);
  Screen a = Picture(1);
  Screen b = a;
  Screen other = Picture(2);
  // Copies characters and attributes of row 12, bytes 1920 to 2079 of the screen.
  for (int c = 0; c < 2 * kColumns; ++c) b[2 * kColumns * 12 + c] = other[2 * kColumns * 12 + c];
  s.Present(a, 24, 0);
  // Drops the bytes of the full repaint above, which only sets up the shown frame.
  s.bytes = 0;
  bool flip = false;
  for (auto _ : state) {
    // Alternating the screens makes each present differ from the shown one; the first round sends
    // b.
    flip = !flip;
    s.Present(flip ? b : a, 24, 0);
    benchmark::DoNotOptimize(s.out.data());
  }
  Report(state, s);
}

void BM_ScatteredCells(benchmark::State& state) {
  Session s(state.range(0) != 0);
  Screen a = Picture(1);
  Screen b = a;
  std::mt19937 random(3);
  for (int n = 0; n < 20; ++n) {
    int cell = static_cast<int>(random() % machine::kCells);
    // Changes the character and keeps the colour, as B0h to B1h. A cell drawn twice flips back, so
    // at most 20 differ.
    b[2 * cell] = static_cast<std::uint8_t>(b[2 * cell] ^ 0x01);
  }
  s.Present(a, 24, 0);
  s.bytes = 0;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    s.Present(flip ? b : a, 24, 0);
    benchmark::DoNotOptimize(s.out.data());
  }
  Report(state, s);
}

void BM_Unchanged(benchmark::State& state) {
  Session s(state.range(0) != 0);
  Screen video = Picture(1);
  s.Present(video, kRows - 1, 0);
  s.bytes = 0;
  for (auto _ : state) {
    // Same screen and cursor as shown, so nothing is written and the bytes counter stays 0; the
    // time is that of comparing the rows and copying the frame.
    s.Present(video, kRows - 1, 0);
    benchmark::DoNotOptimize(s.out.data());
  }
  Report(state, s);
}

BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(1);
BENCHMARK(BM_OneRowChange)->Arg(0)->Arg(1);
BENCHMARK(BM_ScatteredCells)->Arg(0)->Arg(1);
BENCHMARK(BM_Unchanged)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
