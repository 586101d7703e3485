/*
 * Keeps the SAUCE tail of a typed picture in the segment as raw bytes, parsed again on request.
 * The same pass sets the picture's colour depth, code page, background mode and column count.
 */
#include "machine/pictures/typed_record.h"

#include <unistd.h>

#include <cstring>

#include "machine/pictures/record_font.h"

namespace machine {

static_assert(kTypedRecordBytes == kSauceMaxTail);

namespace {
constexpr char kTundraHeader[] = "\x18TUNDRA24";
}  // namespace

// A width asked for wins; a followed record can only widen the screen, so one of kColumns or less
// changes nothing.
int ColumnsForPicture(int asked, bool followed, const std::optional<Sauce>& record) {
  if (asked > 0) return ModeColumns(asked);
  if (followed && record && record->width() > kColumns) return ModeColumns(record->width());
  return kColumns;
}

std::uint64_t KeepTypedRecord(SegmentData& segment, int fd, bool followed, int asked_columns) {
  TypedRecord& r = segment.typed_record;
  // Cleared first, so that a file without a record does not leave the previous file's tail for
  // TypedRecordOf.
  r.tail_length = 0;
  r.file_size = 0;
  SauceTail tail;
  const SauceLookup found = ReadSauce(fd, &tail);
  if (found.sauce && tail.bytes.size() <= kTypedRecordBytes) {
    std::memcpy(r.tail, tail.bytes.data(), tail.bytes.size());
    r.tail_length = static_cast<std::uint32_t>(tail.bytes.size());
    r.file_size = tail.file_size;
  }
  // Every TYPE sets the mode: a picture without the hint, or typed without
  // the setting, is back to blink.
  r.followed = followed ? 1 : 0;
  // A TundraDraw file's colours are 24-bit from its header on.
  std::uint8_t head[sizeof kTundraHeader - 1] = {};
  // pread leaves the file offset where it was; a file shorter than the nine header bytes fails the
  // count before the compare.
  const bool tundra =
      pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kTundraHeader, sizeof head) == 0;
  segment.ansi.deep_colour = tundra ? 1 : 0;
  r.code_page = static_cast<std::uint16_t>(RecordCodePage(found.sauce, followed));
  const std::uint8_t bright = followed && found.sauce && found.sauce->ice_colours() ? 1 : 0;
  // Attribute bit 7 shows as blink or bright background by this flag, so a change clears
  // shown_valid.
  if (bright != r.bright_background) {
    r.bright_background = bright;
    segment.terminal.shown_valid = 0;
  }
  const int columns = ColumnsForPicture(asked_columns, followed, found.sauce);
  if (columns != segment.columns) SetTextMode(segment, columns);
  return followed && found.sauce ? found.sauce->picture_size : kWholeFile;
}

std::optional<Sauce> TypedRecordOf(const SegmentData& segment) {
  const TypedRecord& r = segment.typed_record;
  // Zero means no record was kept; a length past the array would make the parser read beyond it.
  if (r.tail_length == 0 || r.tail_length > kTypedRecordBytes) return std::nullopt;
  return ParseSauce({r.tail, r.tail_length}, r.file_size);
}

// A setting given, even false, overrides the mode stored by KeepTypedRecord.
bool BrightBackground(const SegmentData& segment, std::optional<bool> setting) {
  if (setting) return *setting;
  return segment.typed_record.bright_background != 0;
}

}  // namespace machine
