// Support for program tests: a headless console session that starts a real
// executable in a temporary directory, types keys whenever the program waits
// for one (no sleeps of guessed length), and reads cells, cursor and files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/program/headless_session.h"
#include "testing/folders.h"
#include "testing/run_command.h"

namespace zantest {

class Session {
 public:
  enum class State { kRunning, kWaitingForKey, kWaitingForKeyOrClock, kExited, kTimedOut };

  Session() = default;
  machine::SegmentData& segment() { return session_.segment(); }

  // The screen before the program starts: 4000 bytes, optionally 2 of cursor.
  void LoadScreen(std::string_view image);
  // From now on the clock starts at `tick` and runs `rate` times as fast.
  void DriveClock(std::uint32_t tick, std::uint32_t rate);

  // Starts the program (a path, or a name of the build's bin directory) in
  // `directory` with the current environment plus `env` (NAME=value).
  // Returns false (and a message in error()) when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& args = {},
             const std::string& directory = "", const std::vector<std::string>& env = {});
  // Waits until the program waits for a key, or has ended.
  State WaitIdle(double timeout_s = 20);
  // Types each key of the script when the program waits for one, then waits
  // again. {NAME} keys as for zanrun.
  State Keys(std::string_view script, double timeout_s = 20);
  // Pushes keys into the buffer at once, without waiting for the program
  // to wait (before it starts, or while it works). A wait it had already
  // reported is still reported by the next WaitIdle.
  void Push(std::string_view script);
  // Ends the program cleanly and returns its exit code.
  int End();

  bool exited() const { return !session_.running(); }
  pid_t pid() const { return session_.pid(); }
  int exit_code() const { return session_.exit_code(); }
  State state() const { return state_; }
  const std::string& error() const { return error_; }

  std::uint8_t Char(int row, int column) { return segment().video[2 * (machine::kColumns * row + column)]; }
  std::uint8_t Attr(int row, int column) { return segment().video[2 * (machine::kColumns * row + column) + 1]; }
  // The characters of a row from `column`, `count` of them (code page 437 bytes).
  std::string Row(int row, int column = 0, int count = 80);
  // The whole row as text with trailing blanks removed.
  std::string Line(int row);
  int CursorRow() { return segment().cursor_row; }
  int CursorColumn() { return segment().cursor_column; }
  // The 4000 bytes of video memory.
  std::string Screen();

 private:
  machine::HeadlessSession session_;
  State state_ = State::kExited;
  bool idle_ = false;  // the last wait ended with the program waiting for a key
  std::string error_;
};

// A screen image of 2000 cells of one character and attribute.
std::string FilledScreen(std::uint8_t character, std::uint8_t attribute);

}  // namespace zantest
