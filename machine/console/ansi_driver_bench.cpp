// The console device and its ANSI driver alone, over the concatenated corpus
// (every testdata/corpus picture as TYPE hands it over: up to its 1Ah, Unix
// line ends as CR LF), in the 64 KiB pieces the PC writes, and in pieces of
// 16 bytes, where most sequences are split between two writes. Beside it,
// for scale: memcpy and iconv(3) CP437 -> UTF-8 of the same bytes, a tall
// plain-text file whose every line scrolls the screen, and plain text with
// no line ends at all, which wraps at every 80th byte and leaves the column
// counter every byte to count.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/console/ansi_driver.h"
#include "machine/console/console_device.h"
#include "machine/session/console_segment.h"
#include "testing/typed_corpus.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
// Largest length Pieces hands out by default. The memcpy and iconv buffers below are sized from
// it, so a benchmark passing a larger piece would need larger buffers too.
constexpr std::size_t kPiece = 64 * 1024;

const Bytes& Corpus() { return zantest::TypedCorpus(); }

// Built on the first call and kept for the process. Each line is 61 characters plus CR LF, short
// of 80, so no line wraps and each one moves down exactly one row. Whole lines are appended until
// 10 MiB is reached, which takes 166441 of them.
const Bytes& TallText() {
  static const Bytes text = [] {
    Bytes out;
    const std::string line = "A line of a long plain text file, wider than most: 0123456789\r\n";
    while (out.size() < 10 * 1024 * 1024) out.insert(out.end(), line.begin(), line.end());
    return out;
  }();
  return text;
}

// The phrase is 42 bytes, which does not divide 80, so successive rows begin at different places
// in it. Like TallText it is built once, in whole phrases, up to at least 10 MiB.
const Bytes& UnbrokenText() {
  static const Bytes text = [] {
    Bytes out;
    const std::string words = "words of a text that never ends its line, ";
    while (out.size() < 10 * 1024 * 1024) out.insert(out.end(), words.begin(), words.end());
    return out;
  }();
  return text;
}

// Calls sink(pointer, length) on consecutive slices in order, without copying. The last slice is
// whatever remains: 150000 bytes in 64 KiB pieces give 65536, 65536 and 18928. Empty input makes
// no call, and piece must not be 0 or the loop would not advance.
template <typename Sink>
void Pieces(const Bytes& bytes, Sink&& sink, std::size_t piece = kPiece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    sink(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
}

// The segment and device are set up once, outside the timed loop, so each pass after the first
// starts from the screen, cursor and attribute the previous one left.
void BM_ConsoleDevice_Corpus(benchmark::State& state) {
  const Bytes& corpus = Corpus();
  auto segment = std::make_unique<machine::SegmentData>();
  machine::InitializeSegment(*segment);
  machine::ConsoleDevice device(*segment);
  for (auto _ : state) {
    Pieces(corpus, [&](const std::uint8_t* p, std::size_t n) { device.Write(p, n); });
    // Marks the screen memory as used, so that the optimizer cannot discard the writes being
    // measured.
    benchmark::DoNotOptimize(segment->video[0]);
  }
  // Turns the time into bytes per second, so that runs over texts of different sizes can be
  // compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_ConsoleDevice_Corpus);

// Writes to the driver directly; set beside the previous benchmark, it shows what the device
// around it costs.
void BM_AnsiDriver_Corpus(benchmark::State& state) {
  const Bytes& corpus = Corpus();
  auto segment = std::make_unique<machine::SegmentData>();
  machine::InitializeSegment(*segment);
  auto driver = std::make_unique<machine::AnsiDriver>(*segment);
  for (auto _ : state) {
    Pieces(corpus, [&](const std::uint8_t* p, std::size_t n) { driver->Write(p, n); });
    benchmark::DoNotOptimize(segment->video[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_AnsiDriver_Corpus);

// A 64 KiB piece becomes 4096 writes here, so the cost of entering and leaving Write weighs far
// more.
void BM_AnsiDriver_CorpusIn16BytePieces(benchmark::State& state) {
  const Bytes& corpus = Corpus();
  auto segment = std::make_unique<machine::SegmentData>();
  machine::InitializeSegment(*segment);
  auto driver = std::make_unique<machine::AnsiDriver>(*segment);
  for (auto _ : state) {
    Pieces(corpus, [&](const std::uint8_t* p, std::size_t n) { driver->Write(p, n); }, 16);
    benchmark::DoNotOptimize(segment->video[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_AnsiDriver_CorpusIn16BytePieces);

void BM_ConsoleDevice_UnbrokenText(benchmark::State& state) {
  const Bytes& text = UnbrokenText();
  auto segment = std::make_unique<machine::SegmentData>();
  machine::InitializeSegment(*segment);
  machine::ConsoleDevice device(*segment);
  for (auto _ : state) {
    Pieces(text, [&](const std::uint8_t* p, std::size_t n) { device.Write(p, n); });
    benchmark::DoNotOptimize(segment->video[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// One pass covers 10 MiB, hence milliseconds as the unit.
BENCHMARK(BM_ConsoleDevice_UnbrokenText)->Unit(benchmark::kMillisecond);

// Once the cursor has reached row 24 it stays there, across passes too, so nearly every CR LF
// scrolls.
void BM_ConsoleDevice_TallText(benchmark::State& state) {
  const Bytes& text = TallText();
  auto segment = std::make_unique<machine::SegmentData>();
  machine::InitializeSegment(*segment);
  machine::ConsoleDevice device(*segment);
  for (auto _ : state) {
    Pieces(text, [&](const std::uint8_t* p, std::size_t n) { device.Write(p, n); });
    benchmark::DoNotOptimize(segment->video[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConsoleDevice_TallText)->Unit(benchmark::kMillisecond);

// Every piece lands on the same 64 KiB buffer, which is large enough because no piece exceeds
// kPiece.
void BM_Memcpy_Corpus(benchmark::State& state) {
  const Bytes& corpus = Corpus();
  Bytes out(kPiece);
  for (auto _ : state) {
    Pieces(corpus, [&](const std::uint8_t* p, std::size_t n) { std::memcpy(out.data(), p, n); });
    benchmark::DoNotOptimize(out[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_Memcpy_Corpus);

void BM_Iconv_Corpus(benchmark::State& state) {
  const Bytes& corpus = Corpus();
  iconv_t cd = iconv_open("UTF-8", "CP437");
  // iconv_open reports failure as (iconv_t)-1, not as null. The benchmark is then skipped, and
  // there is no descriptor to close.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("no CP437 in iconv");
    return;
  }
  // A CP437 character takes at most three bytes in UTF-8, so a full piece fits with 16 bytes to
  // spare.
  std::vector<char> out(3 * kPiece + 16);
  for (auto _ : state) {
    Pieces(corpus, [&](const std::uint8_t* p, std::size_t n) {
      // iconv takes a non-const input pointer although it only reads the bytes. It also advances
      // the pointers and counts it is given, so they are set afresh for each piece. CP437 has one
      // byte per character, so a piece boundary cannot split one.
      char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(p));
      char* o = out.data();
      std::size_t in_left = n, out_left = out.size();
      iconv(cd, &in, &in_left, &o, &out_left);
    });
    benchmark::DoNotOptimize(out[0]);
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_Iconv_Corpus);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
