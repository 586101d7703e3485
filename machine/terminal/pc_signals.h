// The signals of one program of the suite, set up as one object that puts
// back what it changed when it goes.
//
// Handlers can only reach the program through process-wide state: they note
// the signal and write a byte to a self-pipe, so that a sleeping poll wakes.
// The services act on a resize or a stop at their next call; a break they
// only stop for, and the platform routine that called them takes it
// (machine/terminal/session_end.h).
//
// A hang-up or a termination signal sent to this program is passed on to
// the child it waits for, so that no program of the session outlives it.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <vector>

#include "machine/session/console_segment.h"
#include "machine/session/fd.h"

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
  // The break noted, or 0; `signalled` tells whether a signal came (else
  // the program noted it itself).
  int TakeBreak(bool* signalled = nullptr);
  // Ends the program as if `sig` had come (end of input, a hang-up the
  // kernel did not signal), unless a break is noted already: true when
  // this call noted it. Either thread may call it.
  static bool NoteBreak(int sig);
  // A break noted and not yet taken.
  static bool BreakPending();
  // The self-pipe's read end, for a blocking write that must wake on a
  // signal; -1 without one.
  static int WakeFd();
  // A descriptor a byte is written to on every break noted as well, for a
  // thread that waits on its own (the self-pipe is the main thread's to
  // drain); one at a time. Stopping names the descriptor watched.
  static void WatchBreaks(int write_fd);
  static void StopWatchingBreaks(int write_fd);
  // The child this program waits for (its pid), or none (-1): the hang-up
  // and termination signals that come meanwhile are passed on to it.
  static void PassOnTo(pid_t pid);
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
  void InstallWithInfo(int sig, void (*handler)(int, siginfo_t*, void*));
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
