// A console session: the segment, and how a program of the session finds it
// and tells a headless runner that it waits for a key.
//
// The variables of a session are in session_variables.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/session/console_segment.h"
#include "machine/session/fd.h"
#include "machine/session/pc_idle.h"
#include "machine/session/session_variables.h"

namespace machine {

// The runner's side of a headless session (the session runner and the
// program tests): it owns the segment and the pipes, starts the program in
// its own process group, types keys when the session waits for one, and
// reads the screen.
class HeadlessSession {
 public:
  enum class Event { kIdleForKey, kIdleForKeyOrClock, kIdleForClock, kExited, kTimedOut };

  HeadlessSession();
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;
  ~HeadlessSession();  // ends the session's programs if they still run

  bool ok() const { return segment_.ok() && wake_read_.ok(); }
  SegmentData& segment() { return *segment_; }

  // Starts argv[0] (looked up on PATH when it holds no slash) in `directory`
  // (empty: the current one) with the current environment plus `extra_env`.
  // Returns false and sets `error` when it cannot be started.
  bool Start(const std::vector<std::string>& argv, const std::string& directory,
             const std::vector<std::string>& extra_env, std::string& error);

  // Waits for the next event, at most until deadline_ns (monotonic).
  Event Wait(std::int64_t deadline_ns);
  // Pushes a key and wakes the session. False when the buffer is full.
  bool Type(BiosKey key);
  // Simulated time (Clock::Simulate): moves it to the moment the waiting
  // program is due and wakes the session; false when none is due.
  bool AdvanceClock();
  // Stops the session's programs where they are (SIGSTOP to its process
  // group), so that the screen can be read as it stands; End follows.
  void Stop();
  // Ends the session cleanly (SIGTERM to its process group, continued if
  // stopped, then SIGKILL after grace_ms) and reaps it.
  void End(int grace_ms = 2000);
  bool running() const { return pid_ > 0; }
  // The program's process id (its process group's too), or -1.
  pid_t pid() const { return pid_; }
  // The program's exit code (valid after kExited): its status, or 128 + the
  // signal that ended it.
  int exit_code() const { return exit_code_; }

 private:
  void Reap(bool block);
  ConsoleSegment segment_;
  Fd wake_read_, wake_write_, idle_read_, idle_write_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
};

}  // namespace machine
