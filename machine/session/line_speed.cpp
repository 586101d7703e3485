#include "machine/session/line_speed.h"

#include <cstdlib>
#include <limits>

namespace machine {
namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
// A character takes this over N nanoseconds.
constexpr std::int64_t kCharacterTimesBaud = kBitsPerCharacter * kNanosPerSecond;

}  // namespace

// k * 10e9 / N without overflow for any k below INT64_MAX / 10e9 * N: the
// whole seconds and the rest apart.
std::int64_t LineSpeed::NanosUntilByte(std::int64_t k) const {
  if (instant() || k <= 0) return 0;
  return k / baud_ * kCharacterTimesBaud + k % baud_ * kCharacterTimesBaud / baud_;
}

std::int64_t LineSpeed::BytesBy(std::int64_t nanos) const {
  if (instant()) return std::numeric_limits<std::int64_t>::max();
  if (nanos < 0) return 0;
  // The largest k with k * 10e9 < (nanos + 1) * N, in parts as above.
  const std::int64_t whole = (nanos + 1) / kCharacterTimesBaud, rest = (nanos + 1) % kCharacterTimesBaud;
  return rest == 0 ? whole * baud_ - 1 : whole * baud_ + (rest * baud_ - 1) / kCharacterTimesBaud;
}

bool ParseLineSpeed(std::string_view name, const char* value, LineSpeed& speed, std::string& error) {
  if (value == nullptr) {
    speed = LineSpeed();
    return true;
  }
  const std::string_view text(value);
  long long n = 0;
  bool digits = !text.empty() && text.size() <= 9;
  for (std::size_t i = 0; digits && i < text.size(); ++i) {
    digits = text[i] >= '0' && text[i] <= '9';
    n = n * 10 + (text[i] - '0');
  }
  if (digits && (n == 0 || (n >= kSlowestLine && n <= kFastestLine))) {
    speed = LineSpeed(static_cast<int>(n));
    return true;
  }
  // The value is not repeated: it may hold anything, even control characters.
  error = std::string(name) + " is a line speed from 300 to 115200 bits a second, or 0 for none";
  return false;
}

}  // namespace machine
