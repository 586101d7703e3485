// libFuzzer target: any bytes through the console device, written in pieces
// whose sizes the first byte chooses, must give exactly the reference
// model's screen, cursor and state (ansi_driver_reference.h), never leave
// the cursor off the screen, and mark as drawn every row a glyph other than
// a blank stands in (an erase or a scroll writes only blanks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "testing/ansi_driver_reference.h"
#include "machine/console/console_device.h"
#include "machine/session/console_segment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 97;
  ++data;
  --size;
  static auto segment = std::make_unique<machine::SegmentData>();
  machine::InitializeSegment(*segment);
  machine::ConsoleDevice device(*segment);
  for (std::size_t at = 0; at < size; at += piece) {
    device.Write(data + at, size - at < piece ? size - at : piece);
    if (segment->cursor_row >= machine::kRows || segment->cursor_column >= machine::kColumns) {
      std::abort();
    }
  }
  machine::reference::Console model;
  model.Write(data, size);
  if (std::memcmp(segment->video, model.video.data(), machine::kVideoBytes) != 0 ||
      segment->cursor_row != model.row || segment->cursor_column != model.column ||
      segment->ansi.attribute != model.attribute || (segment->ansi.wrap != 0) != model.wrap ||
      segment->ansi.saved_row != model.saved_row ||
      segment->ansi.saved_column != model.saved_column ||
      segment->ansi.column_counter != model.column_counter) {
    std::abort();
  }
  const machine::ScrollHistory& h = segment->history;
  if (h.drawn > h.added + machine::kRows) std::abort();
  for (int r = 0; r < machine::kRows; ++r) {
    for (int c = 0; c < machine::kColumns; ++c) {
      if (segment->video[2 * (r * machine::kColumns + c)] != ' ' && h.drawn <= h.added + static_cast<std::uint64_t>(r)) {
        std::abort();
      }
    }
  }
  return 0;
}
