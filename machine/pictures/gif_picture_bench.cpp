// A real picture arriving at 2400 baud recorded as a GIF, a screen after
// every byte as the session would give them, against the PNG of its final
// screen: time a recording and the file's size.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/console/console_device.h"
#include "machine/session/line_speed.h"
#include "machine/pictures/gif_picture.h"
#include "machine/pictures/png_picture.h"
#include "machine/session/console_segment.h"
#include "machine/video/psf_font.h"

namespace {

// Types a sample picture's bytes into an emulated console and times two ways of saving what
// appears. The GIF benchmark rebuilds console and recorder on each pass and hands over the screen
// after each byte; the PNG benchmark types everything once, before timing, and repeats only the
// drawing and writing. Both report the size of the file they leave as a counter, then delete it.
const char* kPicture = ZAN_SOURCE_DIR "/samples/CASTLE.ANS";
const char* kOut = "/tmp/zan-bench-picture";

std::vector<std::uint8_t> Typed() {
  std::ifstream in(kPicture, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A mark at index 100 leaves bytes 0 to 99. Shrinking the vector also ends the loop, since i
    // is then its size.
    if (bytes[i] == 0x1A) bytes.resize(i);  // TYPE stops at the end-of-file mark
  }
  return bytes;
}

// Points into the segment without copying, so the rows show later writes and must not outlive it.
// A cell takes two bytes, so row 3 starts 6 * kColumns bytes in.
std::vector<const std::uint8_t*> Rows(const machine::SegmentData& segment) {
  std::vector<const std::uint8_t*> rows;
  for (int r = 0; r < machine::kRows; ++r) rows.push_back(segment.video + 2 * machine::kColumns * r);
  return rows;
}

// Gives -1 when stat fails, and file_bytes then shows that.
long FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// On false the benchmark is already marked as skipped, so the caller just returns.
bool Font(machine::Font& font, benchmark::State& state) {
  std::string error;
  if (access(machine::kDefaultFontPath, R_OK) != 0 || !machine::LoadFont(machine::kDefaultFontPath, font, error)) {
    state.SkipWithError("the console font is missing (Debian's console-data package)");
    return false;
  }
  return true;
}

void BM_GifOfArrival(benchmark::State& state) {
  machine::Font font;
  if (!Font(font, state)) return;
  const std::vector<std::uint8_t> typed = Typed();
  const machine::LineSpeed line(2400);
  const std::string path = std::string(kOut) + ".gif";
  std::string error;
  for (auto _ : state) {
    // A recorder can be finished only once, so each pass needs a new one and a blank screen; their
    // setup is timed too.
    auto segment = std::make_unique<machine::SegmentData>();
    machine::InitializeSegment(*segment);
    machine::ConsoleDevice device(*segment);
    machine::GifRecorder gif(font, machine::PictureOptions{9, false});
    gif.Add(0, Rows(*segment), false, error);
    for (std::size_t k = 0; k < typed.size(); ++k) {
      device.Write(&typed[k], 1);
      // Byte k shows once k + 1 bytes have come. The division drops the fraction: 4,900,000 ns
      // becomes 4 ms.
      gif.Add(line.NanosUntilByte(static_cast<std::int64_t>(k) + 1) / 1000000, Rows(*segment), false, error);
    }
    if (!gif.Finish(line.NanosUntilByte(static_cast<std::int64_t>(typed.size())) / 1000000, path, "", error)) {
      state.SkipWithError(error.c_str());
    }
  }
  state.counters["bytes_typed"] = static_cast<double>(typed.size());
  state.counters["seconds_played"] = static_cast<double>(line.NanosUntilByte(static_cast<std::int64_t>(typed.size()))) / 1e9;
  state.counters["file_bytes"] = static_cast<double>(FileSize(path));
  unlink(path.c_str());
}
BENCHMARK(BM_GifOfArrival)->Unit(benchmark::kMillisecond);

void BM_PngOfFinalScreen(benchmark::State& state) {
  machine::Font font;
  if (!Font(font, state)) return;
  const std::vector<std::uint8_t> typed = Typed();
  auto segment = std::make_unique<machine::SegmentData>();
  machine::InitializeSegment(*segment);
  machine::ConsoleDevice device(*segment);
  device.Write(typed.data(), typed.size());
  const std::string path = std::string(kOut) + ".png";
  std::string error;
  for (auto _ : state) {
    // The same options as the GIF's: cells 9 pixels wide, attribute bit 7 not taken as a bright
    // background.
    if (!machine::WritePicture(path, Rows(*segment), font, machine::PictureOptions{9, false}, error)) {
      state.SkipWithError(error.c_str());
    }
  }
  state.counters["file_bytes"] = static_cast<double>(FileSize(path));
  unlink(path.c_str());
}
BENCHMARK(BM_PngOfFinalScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
