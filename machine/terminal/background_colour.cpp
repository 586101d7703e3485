/*
 * Asks a terminal for its background colour and works out from the reply whether that colour is
 * light. Input is gathered byte by byte, and after each byte both finders search all that is held;
 * a whole answer is cut out and the rest is kept as typing. The finders hold no state, and a
 * length of 0 tells the caller to read on. The terminal's modes are changed only for the wait, so
 * the modes passed in must be those to go back to.
 */
#include "machine/terminal/background_colour.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "machine/session/clock.h"

namespace machine {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One colour of 1 to 4 hex digits as 0 to 1, followed by `end` (0: by
// nothing); false when it is not one.
bool ReadChannel(std::string_view& s, char end, double& value) {
  std::size_t digits = 0;
  unsigned v = 0;
  while (digits < s.size() && HexDigit(s[digits]) >= 0) {
    // A fifth digit fails here, which also keeps the shift below at 16 bits or fewer.
    if (++digits > 4) return false;
    v = v * 16 + static_cast<unsigned>(HexDigit(s[digits - 1]));
  }
  if (digits == 0) return false;
  std::size_t taken = digits;
  if (end != 0) {
    if (digits >= s.size() || s[digits] != end) return false;
    ++taken;
  }
  // Divides by the largest value of that many digits, so each length spans 0 to 1: "f" is 15/15
  // and "ff" is 255/255. With `end` 0, leftover bytes stay in s for the caller to refuse.
  value = v / static_cast<double>((1u << (4 * digits)) - 1);
  s.remove_prefix(taken);
  return true;
}

}  // namespace

BackgroundAnswer FindBackgroundAnswer(std::string_view bytes) {
  constexpr std::string_view kStart = "\x1b]11;";
  for (std::size_t at = bytes.find(kStart); at != std::string_view::npos; at = bytes.find(kStart, at + 1)) {
    std::string_view rest = bytes.substr(at + kStart.size());
    std::size_t end = rest.find_first_of("\a\x1b");
    if (end == std::string_view::npos) return {};
    std::size_t terminator = 1;
    if (rest[end] == '\x1b') {
      // ESC as the last byte may be the first half of ESC \, so the answer is not whole yet.
      if (end + 1 >= rest.size()) return {};
      if (rest[end + 1] != '\\') continue;
      terminator = 2;
    }
    BackgroundAnswer answer{at, kStart.size() + end + terminator, false};
    std::string_view colour = rest.substr(0, end);
    double r = 0, g = 0, b = 0;
    // The comma expression drops "rgb:" inside the condition, before the first channel is read. A
    // colour in another form still returns its length, with light false, so that it can be cut
    // from the input.
    if (colour.substr(0, 4) == "rgb:" && (colour.remove_prefix(4), true) && ReadChannel(colour, '/', r) &&
        ReadChannel(colour, '/', g) && ReadChannel(colour, 0, b) && colour.empty()) {
      // Weighted by how bright each primary looks. Grey 80/80/80 gives 128/255, about 0.502, and
      // is light; 7f/7f/7f gives about 0.498 and is dark.
      answer.light = 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.5;
    }
    return answer;
  }
  return {};
}

BackgroundAnswer FindDeviceAttributes(std::string_view bytes) {
  constexpr std::string_view kStart = "\x1b[?";
  for (std::size_t at = bytes.find(kStart); at != std::string_view::npos; at = bytes.find(kStart, at + 1)) {
    std::size_t end = at + kStart.size();
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
    if (end >= bytes.size()) return {};
    // For ESC [ ? 62;4c the length is 8, from ESC to the c. A sequence ending in another byte is
    // passed over and the search goes on.
    if (bytes[end] == 'c') return {at, end + 1 - at, false};
  }
  return {};
}

void AskBackground(TerminalState& t, int in_fd, int out_fd, const void* modes) {
  termios found{};
  std::memcpy(&found, modes, sizeof found);
  // Raw for the wait, so the answer is neither echoed nor held for a line.
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  // With both at 0 a read returns at once, so poll alone does the waiting.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_fd, TCSANOW, &raw) != 0) return;
  const std::size_t query = sizeof kBackgroundQuery - 1;
  std::string got;
  // A short or failed write skips the wait but still goes on to put the modes back.
  if (write(out_fd, kBackgroundQuery, query) == static_cast<ssize_t>(query)) {
    const std::int64_t deadline = MonotonicNanos() + std::int64_t{kBackgroundWait_ms} * 1000000;
    for (;;) {
      const std::int64_t left = deadline - MonotonicNanos();
      if (left <= 0) break;
      pollfd fd{in_fd, POLLIN, 0};
      // Rounded up to whole milliseconds: with 400000 ns left, poll waits 1 ms instead of spinning
      // with a timeout of 0.
      if (poll(&fd, 1, static_cast<int>(left / 1000000 + 1)) <= 0) break;
      // One byte at a time: nothing typed after the answer is taken.
      char c = 0;
      if (read(in_fd, &c, 1) != 1) break;
      got += c;
      // The colour's answer comes first where there is one; the device
      // attributes' ends the wait.
      if (const BackgroundAnswer answer = FindBackgroundAnswer(got); answer.length > 0) {
        // Set only when an answer came; otherwise the field keeps the value it had.
        t.light_background = answer.light ? 1 : 0;
        got.erase(answer.start, answer.length);
      }
      if (const BackgroundAnswer attributes = FindDeviceAttributes(got); attributes.length > 0) {
        got.erase(attributes.start, attributes.length);
        break;
      }
    }
  }
  // An answer cut off by the wait is no key; what was typed before it is.
  for (const char* answer : {"\x1b]", "\x1b[?"}) {
    const std::size_t cut = got.find(answer);
    if (cut != std::string::npos) got.resize(cut);
  }
  // Typing beyond the size of the field is dropped.
  const std::size_t kept = std::min(got.size(), sizeof t.typed_ahead);
  std::memcpy(t.typed_ahead, got.data(), kept);
  t.typed_ahead_length = static_cast<std::uint8_t>(kept);
  (void)tcsetattr(in_fd, TCSANOW, &found);
}

}  // namespace machine
