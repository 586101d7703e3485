// The signals of one program of the suite, set up as one object that puts
// back what it changed when it goes.
//
// Handlers can only reach the program through process-wide state: they note
// the signal and write a byte to a self-pipe, so that a sleeping poll wakes.
// The program acts on what was noted at its next service call.
#pragma once

#include <signal.h>

#include <vector>

#include "machine/console_segment.h"
#include "machine/fd.h"

namespace machine {

class PcSignals {
 public:
  // With crash handlers (the session's owner): a crash restores the terminal
  // kept in `segment` on the given descriptors before the default action runs.
  PcSignals(SegmentData& segment, bool crash_handlers, int terminal_in, int terminal_out);
  PcSignals(const PcSignals&) = delete;
  PcSignals& operator=(const PcSignals&) = delete;
  ~PcSignals();

  // The read end of the self-pipe, for poll.
  int wake_fd() const { return pipe_read_.get(); }
  void Drain() const;

  // Anything noted and not yet taken (a cheap test).
  static bool Pending();
  int TakeBreak();
  // Ends the program as if `sig` had come (end of input, a hang-up the
  // kernel did not signal).
  static void NoteBreak(int sig);
  bool TakeResize();
  bool TakeStop();
  bool TakeContinue();
  // Forgets a stop and a continue: a child of the session dealt with them.
  void ForgetJobControl();

  // While a foreign program runs it owns Ctrl-C; Ctrl-Z stops the whole job.
  void HandOverKeyboardSignals();
  void TakeBackKeyboardSignals();

 private:
  void Install(int sig, void (*handler)(int), int flags);
  struct Saved {
    int sig;
    struct sigaction old;
  };
  std::vector<Saved> saved_;
  Fd pipe_read_;
  Fd pipe_write_;
};

// Whether a stop can suspend this process's job: a process group whose
// parent is in another group of the same session has a shell to resume it.
// Without one (setsid, a daemon, `ssh host zanpro` with no job control, a
// parent that has gone) a stop would freeze the program for good. Asked of
// the first program of a group; its children share its answer.
bool JobControlForThisGroup();

}  // namespace machine
