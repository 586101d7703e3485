// The host's manners for a program started from a shell: --help and
// --version, errors on standard error, exit statuses, wrong options. Each
// program hands its own name and usage text; the PC knows no program.
#pragma once

#include <string>
#include <string_view>

// Answers "--help" (or "-h") and "--version" as the only argument from a
// shell with the usage or version line on standard output, and ends the
// process with 0; otherwise returns.
void AnswerHostOptions(int argc, char** argv, std::string_view program, std::string_view usage);

// Started by the suite's loader (its tail waited in the environment as the
// process began); from a host shell, neither by the loader nor under the
// session runner; from a shell with standard output not a terminal, where
// error messages go to standard error.
bool StartedByLoader();
bool StartedFromShell();
bool ErrorsToStandardError();

// "zancom: missing.ans: File not found" on standard error; the subject is
// left out when empty.
void PrintHostError(std::string_view program, std::string_view subject, std::string_view message);
// The host's exit status (1 an error, 2 a wrong option) from a shell or a
// runner, 0 under the loader.
int HostExitStatus(int host_status);
// A wrong option from a shell: the message and the usage on standard
// error, exit status 2.
[[noreturn]] void RefuseOption(std::string_view program, std::string_view usage, std::string_view option);
// The usage on standard output.
void PrintUsage(std::string_view usage);

// A program that draws the full screen needs a terminal when a shell
// starts it: without one for both its keys and its screen (a pipe or a
// file on either side, and no controlling terminal to draw on) it ends
// with a line on standard error and exit status 1. Under the session
// runner and as a child of the suite it goes on as the session has it.
void RequireTerminalFromShell(std::string_view program);
// The session has a terminal, to draw on and to hand to a host program;
// a runner's session has none.
bool SessionHasTerminal();

// A path from a host command line that names a folder (or a link to one)
// becomes the current folder: true, with `error` 0 once it is, or the
// host's error number when it cannot be entered; false when it names no
// folder.
// A pack is a folder too (platform/packs.cpp: a program that calls this
// links machine_pack).
bool EnterHostFolder(const char* path, int& error);
// A path that names a file: its folder entered, as above; false when it
// names nothing or a folder.
bool EnterFolderOfHostFile(const char* path, int& error);

// The command tail as DOS builds it from a host command line (a blank and
// the words, a word holding blanks quoted), for a program not started by
// the loader (the loader's tail is the PC's, WholeCommandTail); false, with
// a message, for a word holding a quote. Usable before StartProgram.
bool TailFromHost(int argc, char** argv, std::string& tail, std::string& error);
// The whole command tail of this program, however long: from a host shell
// it may be longer than the prefix's 126 bytes.
const std::string& WholeCommandTail();
