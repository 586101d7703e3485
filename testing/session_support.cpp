/*
 * Drives a program in a headless session for a test: starts it, types scripted keys, waits until
 * it is idle and reads its screen from the session's video memory. WaitIdle turns session events
 * into state_, and idle_ remembers that the program is already waiting, so that Keys need not wait
 * again before typing. A test calls Start first, then Keys or WaitIdle before it looks at the
 * screen, and End for the exit code.
 */
#include "testing/session_support.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "machine/session/clock.h"
#include "machine/keyboard/session_keys.h"

namespace zantest {

// A short image overwrites only the start of the video memory, and a longer one is cut at
// kVideoBytes. The cursor is set only if both bytes, row then column, follow the screen.
void Session::LoadScreen(std::string_view image) {
  std::memcpy(segment().video, image.data(), std::min<std::size_t>(image.size(), machine::kVideoBytes));
  if (image.size() >= machine::kVideoBytes + 2) {
    segment().cursor_row = static_cast<std::uint8_t>(image[machine::kVideoBytes]);
    segment().cursor_column = static_cast<std::uint8_t>(image[machine::kVideoBytes + 1]);
  }
}

void Session::DriveClock(std::uint32_t tick, std::uint32_t rate) {
  machine::Clock(segment().clock).Drive(tick, rate);
}

bool Session::Start(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                    const std::vector<std::string>& env) {
  std::vector<std::string> argv{Program(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  error_.clear();
  if (!session_.Start(argv, directory, env, error_)) return false;
  // The state changes only after a successful start. Clearing idle_ makes the first Keys wait
  // until the program asks for input.
  state_ = State::kRunning;
  idle_ = false;
  return true;
}

Session::State Session::WaitIdle(double timeout_s) {
  // The deadline is fixed once, so moving the simulated clock on does not lengthen the real time
  // allowed.
  auto deadline = machine::MonotonicNanos() + static_cast<std::int64_t>(timeout_s * 1e9);
  machine::HeadlessSession::Event event;
  // Under simulated time the clock moves on whenever only it is awaited.
  while ((event = session_.Wait(deadline)) == machine::HeadlessSession::Event::kIdleForClock) session_.AdvanceClock();
  switch (event) {
    // The loop above does not end on this event; the case only completes the switch.
    case machine::HeadlessSession::Event::kIdleForClock: break;
    case machine::HeadlessSession::Event::kIdleForKey: state_ = State::kWaitingForKey; idle_ = true; break;
    case machine::HeadlessSession::Event::kIdleForKeyOrClock: state_ = State::kWaitingForKeyOrClock; idle_ = true; break;
    case machine::HeadlessSession::Event::kExited: state_ = State::kExited; break;
    case machine::HeadlessSession::Event::kTimedOut: state_ = State::kTimedOut; break;
  }
  return state_;
}

Session::State Session::Keys(std::string_view script, double timeout_s) {
  std::vector<machine::BiosKey> keys;
  std::string error;
  // The whole script is parsed before anything is typed, so a bad one throws without half of its
  // keys sent.
  if (!machine::ParseKeyScript(script, keys, error)) throw std::invalid_argument(error);
  if (state_ == State::kExited) return state_;
  // WaitIdle runs only if the program is not known to be idle, and state_ is read after it has
  // been updated. Either kind of key wait lets the typing go on.
  if (!idle_ && WaitIdle(timeout_s) != State::kWaitingForKey && state_ != State::kWaitingForKeyOrClock) return state_;
  for (machine::BiosKey k : keys) {
    idle_ = false;
    session_.Type(k);
    // Each key gets the full timeout, so three keys at 2 seconds may take 6, besides the first
    // wait. An exit or a timeout drops the remaining keys.
    if (WaitIdle(timeout_s) == State::kExited || state_ == State::kTimedOut) return state_;
  }
  return state_;
}

// The keys are typed with no wait before, between or after them, and state_ stays as it was; call
// WaitIdle to see their effect.
void Session::Push(std::string_view script) {
  std::vector<machine::BiosKey> keys;
  std::string error;
  if (!machine::ParseKeyScript(script, keys, error)) throw std::invalid_argument(error);
  for (machine::BiosKey k : keys) session_.Type(k);
}

int Session::End() {
  session_.End();
  state_ = State::kExited;
  return session_.exit_code();
}

// A range that runs past the last column is cut there, so the string may be shorter than count.
std::string Session::Row(int row, int column, int count) {
  std::string s;
  for (int c = column; c < column + count && c < machine::kColumns; ++c) s += static_cast<char>(Char(row, c));
  return s;
}

// Blanks and NULs are trimmed from the right only, so an empty row gives an empty string and
// leading blanks stay.
std::string Session::Line(int row) {
  std::string s = Row(row);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Session::Screen() {
  // The explicit length keeps zero bytes, which would otherwise end the string early.
  return std::string(reinterpret_cast<const char*>(segment().video), machine::kVideoBytes);
}

// Each cell takes two bytes, character first and then attribute, as text-mode video memory holds
// them.
std::string FilledScreen(std::uint8_t character, std::uint8_t attribute) {
  std::string s;
  for (int i = 0; i < machine::kCells; ++i) {
    s += static_cast<char>(character);
    s += static_cast<char>(attribute);
  }
  return s;
}

}  // namespace zantest
