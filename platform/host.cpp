// The host's manners live in machine/program/host_options.*, beside the
// host calls they make. The programs may include platform/ only, so each
// routine of them a program calls is named here and forwards to it; that
// layering is this file's only reason. A routine no program calls gets no
// forwarder (zanrun and zansauce, host programs, call machine/ directly).
#include "platform/host.h"

#include "machine/program/host_options.h"
#include "machine/program/loader.h"
#include "platform/dos.h"
#include "platform/pc_instance.h"

// The machine:: in these bodies is needed: without it each call would name the wrapper itself and
// never return.
void AnswerHostOptions(int argc, char** argv, std::string_view program, std::string_view usage) {
  machine::AnswerHostOptions(argc, argv, program, usage);
}

bool StartedByLoader() { return machine::StartedByLoader(); }

bool StartedFromShell() { return machine::StartedFromShell(); }

bool ErrorsToStandardError() { return machine::ErrorsToStandardError(); }

void PrintHostError(std::string_view program, std::string_view subject, std::string_view message) {
  machine::PrintHostError(program, subject, message);
}

int HostExitStatus(int host_status) { return machine::HostExitStatus(host_status); }

void RefuseOption(std::string_view program, std::string_view usage, std::string_view option) {
  machine::RefuseOption(program, usage, option);
}

void PrintUsage(std::string_view usage) { machine::PrintUsage(usage); }

bool SessionHasTerminal() { return ThePc().has_terminal(); }

void RequireTerminalFromShell(std::string_view program) {
  if (!StartedFromShell() || SessionHasTerminal()) return;
  std::string message = "needs a terminal for its screen and keys (zanrun runs ";
  message.append(program).append(" without one)");
  machine::PrintHostError(program, "", message);
  EndProgram(1);
}

bool EnterFolderOfHostFile(const char* path, int& error) { return machine::EnterFolderOfHostFile(path, error); }

bool TailFromHost(int argc, char** argv, std::string& tail, std::string& error) {
  return machine::TailFromHost(argc, argv, std::nullopt, tail, error);
}

// A reference into the PC; before StartProgram there is none, and ThePc aborts.
const std::string& WholeCommandTail() { return ThePc().command_tail(); }
