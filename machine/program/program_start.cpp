#include "machine/program/program_start.h"

#include "machine/terminal/pc_signals.h"

namespace machine {

int ProgramStart::RunProgram(const std::string& program, const std::string& tail, const Suite& suite) {
  start_error_ = 0;
  return RunChild(drives_, suite, program, tail, *this);
}

int ProgramStart::RunHostCommand(const std::vector<std::string>& words, const std::string& dos_file) {
  start_error_ = 0;
  return machine::RunHostCommand(drives_, words, dos_file, *this);
}

void ProgramStart::BeforeChild(bool foreign) {
  // What this program printed comes before what the child prints.
  terminal_.FlushLines();
  if (terminal_.attached()) {
    terminal_.Present();
    if (foreign) terminal_.LeaveFullScreen();
  }
  if (foreign) session_.signals().HandOverKeyboardSignals();
}

void ProgramStart::AfterChild(bool foreign) {
  if (foreign) session_.signals().TakeBackKeyboardSignals();
  // A stop while the child ran was the child's to act on.
  session_.signals().ForgetJobControl();
  if (foreign && terminal_.attached()) terminal_.Present();  // takes the terminal back, repaints
  session_.AfterWork();
}

void ProgramStart::ChildStarted(pid_t child) { PcSignals::PassOnTo(child); }

}  // namespace machine
