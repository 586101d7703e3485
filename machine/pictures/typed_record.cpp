#include "machine/pictures/typed_record.h"

#include <cstdlib>
#include <cstring>

namespace machine {

static_assert(kTypedRecordBytes == kSauceMaxTail);

bool SauceFollowedFromEnvironment() {
  const char* v = std::getenv("ZAN_SAUCE");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

std::uint64_t KeepTypedRecord(SegmentData& segment, int fd) {
  TypedRecord& r = segment.typed_record;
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
  const bool followed = SauceFollowedFromEnvironment();
  r.followed = followed ? 1 : 0;
  const std::uint8_t bright = followed && found.sauce && found.sauce->ice_colours() ? 1 : 0;
  if (bright != r.bright_background) {
    r.bright_background = bright;
    segment.terminal.shown_valid = 0;
  }
  return followed && found.sauce ? found.sauce->picture_size : kWholeFile;
}

std::optional<Sauce> TypedRecordOf(const SegmentData& segment) {
  const TypedRecord& r = segment.typed_record;
  if (r.tail_length == 0 || r.tail_length > kTypedRecordBytes) return std::nullopt;
  return ParseSauce({r.tail, r.tail_length}, r.file_size);
}

std::optional<bool> BrightBackgroundSetting() {
  const char* v = std::getenv("ZAN_BRIGHT_BACKGROUND");
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::strcmp(v, "0") != 0;
}

bool BrightBackground(std::optional<bool> setting, const SegmentData& segment) {
  if (setting) return *setting;
  return segment.typed_record.bright_background != 0;
}

}  // namespace machine
