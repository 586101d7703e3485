// The speed of a serial line that TYPE's bytes may arrive at, as pictures
// were seen over a modem: N bits a second, 10 bits a character (start, 8
// data, stop). Every byte's time is counted from the start of the TYPE,
// never from the byte before, so no rounding adds up however long the
// picture: the k-th byte (from 1) is complete k * 10 / N seconds in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

inline constexpr int kSlowestLine = 300;
inline constexpr int kFastestLine = 115200;
inline constexpr int kBitsPerCharacter = 10;
// The environment variable that sets it.
inline constexpr const char* kLineSpeedVariable = "ZAN_BAUD";

class LineSpeed {
 public:
  LineSpeed() = default;  // instant
  // 0 for instant, or kSlowestLine to kFastestLine; see ParseLineSpeed.
  explicit LineSpeed(int baud) : baud_(baud) {}

  int baud() const { return baud_; }
  bool instant() const { return baud_ == 0; }

  // Nanoseconds from the start of a TYPE until its k-th byte (from 1) is
  // complete; 0 when instant.
  std::int64_t NanosUntilByte(std::int64_t k) const;
  // How many bytes are complete `nanos` after the start: the largest k
  // with NanosUntilByte(k) <= nanos. Instant: every byte (INT64_MAX).
  std::int64_t BytesBy(std::int64_t nanos) const;

 private:
  int baud_ = 0;
};

// Reads a line speed setting: absent (nullptr) or "0" is instant; decimal
// digits from 300 to 115200 a speed. Anything else is false, with a
// one-line message naming the setting (`name`, e.g. "ZAN_BAUD" or
// "--baud") in `error`.
bool ParseLineSpeed(std::string_view name, const char* value, LineSpeed& speed, std::string& error);

}  // namespace machine
