// The end of the session and what signals ask of it: resizes, job control
// (stop and continue), breaks, the clean end of the program.
//
// A break is only noted here, never acted on: the service that notices it
// stops and returns, and the platform routine that called the service takes
// the break (TakeBreak), runs the program's own handler and ends the
// program. So no machine object is on the stack while program code runs.
// An end the PC itself asks for (its output lost, no full screen on this
// terminal) is noted and returned the same way (EndNoted); no service exits.
#pragma once

#include <optional>
#include <string>

#include "machine/session/console_segment.h"
#include "machine/session/pc_idle.h"
#include "machine/terminal/pc_signals.h"
#include "machine/terminal/terminal.h"

namespace machine {

class SessionEnd {
 public:
  // `term`: TERM as the settings read it, for the message of a terminal
  // that cannot show a full screen.
  SessionEnd(SegmentData& segment, Terminal& terminal, PcIdle& idle, bool owner, int terminal_out,
             std::string name, std::optional<std::string> term);
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  // After a call that did work (not a poll or a clock read): the idle run
  // starts again, pending signals are seen to, the screen shown when due.
  void AfterWork();
  // A resize, a stop or a continue acted on; a break stays noted.
  void HandleSignals();
  // A break (Ctrl-C, a termination signal, a hang-up) is noted and not yet
  // taken, or the PC asks to end: a service that notices it returns at once.
  static bool Interrupted();
  // The program ends as on a hang-up (its input has gone).
  static void NoteHangUp() { PcSignals::NoteBreak(SIGHUP); }
  // The break noted, or 0; taken, so that the program ends by that signal
  // and writes that cannot be made do not hold up its end.
  int TakeBreak();

  PcSignals& signals() { return signals_; }

  // Presents, restores the terminal if this program owns the session and
  // prints the rows above the cursor; once.
  void Shutdown();
  // Shutdown and a write error told: the exit code the program ends with
  // (a write error turns 0 into 1). The caller exits.
  int Finish(int exit_code);

  // Output that no longer arrives: the program is to end rather than go on
  // unseen, and Finish tells the write error.
  void NoteOutputLost();
  // No full screen on this terminal: told now; the program is to end with
  // nothing more written (no screen, no rows).
  void NoteFullScreenRefused();
  // The exit code of an end noted above, which the caller ends the program
  // with (through Finish), before it takes any break; -1 while none is.
  int EndNoted() const;

 private:
  void Suspend();
  void Resume();

  SegmentData& segment_;
  Terminal& terminal_;
  PcIdle& idle_;
  bool owner_;
  std::string name_;
  std::optional<std::string> term_;
  PcSignals signals_;
  bool ended_ = false;
  bool refused_ = false;  // the full screen was refused, and told
  bool screen_before_stop_ = false;
  std::uint32_t video_calls_ = 0;
};

}  // namespace machine
