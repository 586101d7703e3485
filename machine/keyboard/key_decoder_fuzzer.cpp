// Feeds the input to the key decoder whole and cut into random reads, and
// checks: the pending bytes stay within the segment's buffer, every key is one
// a PC keyboard has, the cut input gives the keys of the whole one, and the
// escape delay leaves nothing waiting for time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/keyboard/key_decoder.h"
#include "machine/keyboard/modified_keys.h"

namespace {

using machine::BiosKey;
using machine::KeyDecoderState;

// The scan codes of the extended keys the decoder gives.
bool KnownExtendedScan(std::uint8_t scan) {
  return scan == 0x03 || scan == 0x0F || (scan >= 0x10 && scan <= 0x1B) || (scan >= 0x1E && scan <= 0x29) ||
         (scan >= 0x2B && scan <= 0x35) || (scan >= 0x3B && scan <= 0x44) ||
         (scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4C && scan != 0x4E) ||
         (scan >= 0x78 && scan <= 0x86 && scan != 0x84);
}

// A key of the modifiers' table, in any column.
bool ModifiedKey(BiosKey k) {
  for (const machine::ModifiedKey& row : machine::kModifiedKeys) {
    if (k == row.plain || k == row.shift || k == row.ctrl || k == row.alt) return true;
  }
  return false;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckKeys(const std::vector<BiosKey>& keys) {
  for (BiosKey k : keys) {
    std::uint8_t scan = machine::KeyScan(k);
    std::uint8_t character = machine::KeyChar(k);
    if (character == 0) {
      Check(KnownExtendedScan(scan) || ModifiedKey(k));
    } else if (scan == 0) {
      Check(character >= 0x80);  // typed as UTF-8
    }
  }
}

void CheckState(const KeyDecoderState& s) { Check(s.length <= sizeof s.pending); }

struct Random {
  std::uint32_t state;
  std::uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t seed = 0;
  std::memcpy(&seed, data, 4);
  data += 4;
  size -= 4;

  KeyDecoderState whole{};
  std::vector<BiosKey> whole_keys;
  machine::DecodeKeys(whole, data, size, 0, whole_keys);
  CheckState(whole);

  // The same bytes in reads of 0 to 8 bytes, all within the delay.
  Random random{seed};
  KeyDecoderState split{};
  std::vector<BiosKey> split_keys;
  std::size_t at = 0;
  while (at < size) {
    std::size_t n = random.Next() % 9;
    if (n > size - at) n = size - at;
    machine::DecodeKeys(split, data + at, n, 0, split_keys);
    CheckState(split);
    at += n;
  }
  Check(split_keys == whole_keys);
  Check(split.length == whole.length && std::memcmp(split.pending, whole.pending, whole.length) == 0);

  // Time passing resolves what waits for it, and both resolve alike.
  std::int64_t deadline = machine::DecoderDeadline(whole);
  Check(deadline == -1 || deadline == machine::kEscapeDelay_ns);
  machine::DecodeKeys(whole, nullptr, 0, machine::kEscapeDelay_ns, whole_keys);
  machine::DecodeKeys(split, nullptr, 0, machine::kEscapeDelay_ns, split_keys);
  Check(machine::DecoderDeadline(whole) == -1);
  Check(split_keys == whole_keys);
  CheckKeys(whole_keys);

  // Reads spread over time, some after the delay: only the bounds hold.
  random.state = seed ^ 0x9E3779B9u;
  KeyDecoderState timed{};
  std::vector<BiosKey> timed_keys;
  std::int64_t now = 0;
  at = 0;
  while (at < size) {
    std::size_t n = random.Next() % 9;
    if (n > size - at) n = size - at;
    now += static_cast<std::int64_t>(random.Next() % 3) * (machine::kEscapeDelay_ns / 2);
    machine::DecodeKeys(timed, data + at, n, now, timed_keys);
    CheckState(timed);
    std::int64_t d = machine::DecoderDeadline(timed);
    Check(d == -1 || (d > now && d <= now + machine::kEscapeDelay_ns));
    at += n;
  }
  machine::DecodeKeys(timed, nullptr, 0, now + machine::kEscapeDelay_ns, timed_keys);
  Check(machine::DecoderDeadline(timed) == -1);
  CheckKeys(timed_keys);
  return 0;
}
