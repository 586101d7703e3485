// The whole picture of a 383-row ANSI picture: as PNG (8- and 9-pixel cells)
// and as coloured text lines (16 colours and 24-bit), rows a second and
// bytes a row; and the lines of the rows the whole corpus scrolls through.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "machine/session/console_segment.h"
#include "machine/pictures/png_picture.h"
#include "machine/video/psf_font.h"
#include "machine/pictures/text_picture.h"
#include "machine/console/console_device.h"
#include "testing/typed_corpus.h"

namespace {

// Picture sizes its buffer with this and Rows walks that many rows, so the two must agree; the
// item counts use it too, which makes the reported rate rows a second, not pictures.
constexpr int kPictureRows = 383;

// Rows like an ANSI picture: shading blocks and blanks in runs of colour.
std::vector<std::uint8_t> Picture() {
  // The fixed seed gives the same cells on every run, so timings can be compared.
  std::mt19937 random(14);
  // The blank is listed twice, so about 2 cells in 11 are blank.
  const std::uint8_t glyphs[] = {' ', ' ', 0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 'Z', 'a', 'n'};
  std::vector<std::uint8_t> cells(2 * machine::kColumns * kPictureRows);
  std::uint8_t attribute = 0x07;
  for (std::size_t i = 0; i < cells.size() / 2; ++i) {
    // One cell in six draws a new attribute, so a colour lasts about six cells on average and may
    // run on past a row's end.
    if (random() % 6 == 0) attribute = static_cast<std::uint8_t>(random() & 0xFF);
    cells[2 * i] = glyphs[random() % sizeof glyphs];
    cells[2 * i + 1] = attribute;
  }
  return cells;
}

// The pointers borrow from `cells`, which must hold at least kPictureRows rows and must outlive
// the result without being resized.
std::vector<const std::uint8_t*> Rows(const std::vector<std::uint8_t>& cells) {
  std::vector<const std::uint8_t*> rows;
  for (int r = 0; r < kPictureRows; ++r) rows.push_back(cells.data() + 2 * machine::kColumns * r);
  return rows;
}

void BM_Png(benchmark::State& state) {
  machine::Font font;
  std::string error;
  if (access(machine::kDefaultFontPath, R_OK) != 0 || !machine::LoadFont(machine::kDefaultFontPath, font, error)) {
    state.SkipWithError("the console font is missing (Debian's console-data package)");
    return;
  }
  const std::vector<std::uint8_t> cells = Picture();
  const std::vector<const std::uint8_t*> rows = Rows(cells);
  // The argument is the cell width: with a font 8 wide, 9 adds the ninth column to every cell.
  const machine::PictureOptions options{static_cast<int>(state.range(0)), true};
  for (auto _ : state) {
    // Writing to /dev/null times drawing and compression without a disk's speed.
    if (!machine::WritePicture("/dev/null", rows, font, options, error)) state.SkipWithError(error.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kPictureRows);
}
BENCHMARK(BM_Png)->Arg(8)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_TextLines(benchmark::State& state) {
  const std::vector<std::uint8_t> cells = Picture();
  const std::vector<const std::uint8_t*> rows = Rows(cells);
  const machine::TextOptions options{state.range(0) ? machine::TextColours::kTruecolor : machine::TextColours::kSixteen};
  std::string out;
  machine::ColourChanges changes;
  for (auto _ : state) {
    // Emptying the string each pass leaves one picture's text in it after the loop, which the
    // bytes_a_row counter divides by the rows.
    out.clear();
    for (const std::uint8_t* row : rows) machine::AppendRowLine(out, row, options, changes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPictureRows);
  state.counters["bytes_a_row"] = static_cast<double>(out.size()) / kPictureRows;
}
BENCHMARK(BM_TextLines)->Arg(0)->Arg(1);

// The rows the typed corpus leaves in the history and on the screen.
std::vector<std::uint8_t> CorpusRows() {
  const std::vector<std::uint8_t>& typed = zantest::TypedCorpus();
  auto segment = std::make_unique<machine::SegmentData>();
  machine::InitializeSegment(*segment);
  machine::ConsoleDevice device(*segment);
  device.Write(typed.data(), typed.size());
  std::vector<std::uint8_t> cells;
  const machine::ScrollHistory& h = segment->history;
  // Row numbers count every row ever added, so the loop starts at the oldest one still kept.
  for (std::uint64_t n = machine::FirstKeptRow(h); n < h.added; ++n) {
    const std::uint8_t* row = machine::HistoryRow(h, n);
    cells.insert(cells.end(), row, row + machine::kHistoryRowBytes);
  }
  // The screen follows the history, so the rows stay in order from oldest to newest.
  cells.insert(cells.end(), segment->video, segment->video + machine::kVideoBytes);
  return cells;
}

void BM_TextLines_Corpus(benchmark::State& state) {
  const std::vector<std::uint8_t> cells = CorpusRows();
  const std::size_t rows = cells.size() / machine::kHistoryRowBytes;
  // The argument is cast straight to the enum, so renumbering TextColours changes what each run
  // measures; BM_TextLines picks its enumerators by name.
  const machine::TextOptions options{static_cast<machine::TextColours>(state.range(0))};
  std::string out;
  machine::ColourChanges changes;
  for (auto _ : state) {
    out.clear();
    for (std::size_t r = 0; r < rows; ++r) {
      machine::AppendRowLine(out, cells.data() + r * machine::kHistoryRowBytes, options, changes);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
  state.counters["bytes_a_row"] = static_cast<double>(out.size()) / static_cast<double>(rows);
}
BENCHMARK(BM_TextLines_Corpus)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
