// INT 21h 4B00h and the host commands a program runs (the editor): the
// child started through the loader, with the terminal and the keyboard's
// signals handed over to a foreign program and taken back after it. A
// break that came while the child ran is left noted for the caller.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "machine/disk/drives.h"
#include "machine/program/loader.h"
#include "machine/terminal/session_end.h"
#include "machine/terminal/terminal.h"

namespace machine {

class ProgramStart final : private ChildHooks {
 public:
  ProgramStart(Drives& drives, Terminal& terminal, SessionEnd& session)
      : drives_(drives), terminal_(terminal), session_(session) {}

  // The child's exit code, or 255. `suite` tells which programs join the session.
  int RunProgram(const std::string& program, const std::string& tail, const Suite& suite);
  // A host command of words with a file's host path last.
  int RunHostCommand(const std::vector<std::string>& words, const std::string& dos_file);
  // True once after a run that refused its program as one another user
  // could have planted, for DOS's word on the screen.
  bool TakeRefusal() { return std::exchange(refused_, false); }
  // Why the last of these started nothing (an errno), or 0 when it started:
  // 255 alone does not tell a program that failed from one never run.
  int start_error() const { return start_error_; }

 private:
  void BeforeChild(bool foreign) override;
  void AfterChild(bool foreign) override;
  void ChildStarted(pid_t child) override;
  void ChildRefused() override { refused_ = true; }
  void NotStarted(int error) override { start_error_ = error; }

  Drives& drives_;
  Terminal& terminal_;
  SessionEnd& session_;
  bool refused_ = false;
  int start_error_ = 0;
};

}  // namespace machine
