// The program loader (INT 21h 4B00h): a DOS program path becomes a host
// executable, started directly with an argument vector (never through a
// shell), in the current directory with the current environment; the
// parent waits for it.
//
// Resolution: the DOS path through the drives; a host file that is
// executable runs as it is. A name ending in .EXE or .COM with no executable
// host file behind it runs the executable of the same name without the
// extension in the same directory (ZANC.EXE is zanc). C:\COMMAND.COM, with
// no host file there, is the suite's command interpreter: found beside the
// running program, else in the suite's program directory.
//
// The loader knows no program by name: the platform tells it which are the
// suite's (`Suite`). Suite programs (by host file name without .exe/.com)
// receive the command tail byte for byte in ZANRT_TAIL; any other host
// program is foreign and gets the tail split into words at blanks, as a
// host program expects, each word that names a file through the DOS names
// as that file's host path.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/disk/drives.h"

namespace machine {

// What the PC does around a child: present the screen before it, and for a
// foreign program hand over the terminal and take it back after.
struct ChildHooks {
  virtual void BeforeChild(bool foreign) = 0;
  virtual void AfterChild(bool foreign) = 0;
  // The child now running (its pid), or none any more (-1).
  virtual void ChildStarted(pid_t /*child*/) {}
  // The program was refused as one another user could have planted
  // (planted_programs.h); the loader has told why on standard error.
  virtual void ChildRefused() {}
  // Nothing ran: the program was not found or could not be executed (the
  // host's errno of why).
  virtual void NotStarted(int /*error*/) {}

 protected:
  ~ChildHooks() = default;
};

// The exit code of a child that could not be started, or that ended through
// a signal instead of an exit.
inline constexpr int kChildFailed = 255;

// What the loader is told of the suite: its programs' host names (lower
// case, without .exe/.com), a prefix that makes any name one of them (the
// tests' own programs), the host name of the command interpreter that
// C:\COMMAND.COM stands for, and the program directory where it is found
// when it is not beside the running program (a host path; empty for none).
struct Suite {
  std::vector<std::string_view> programs;
  std::string_view prefix;
  std::string_view interpreter;
  std::string program_directory;
};

struct ResolvedProgram {
  std::string host_path;
  bool foreign = false;
};

// True for the suite's own programs, by the host executable's file name.
bool IsSuiteProgram(const Suite& suite, std::string_view host_path);

// The directory of the running executable (from /proc/self/exe), or empty.
std::string RunningProgramDirectory();

// Finds the host executable for a DOS program path; false when there is none.
// `self_directory` is where zancom is looked for first.
bool ResolveProgram(Drives& drives, const Suite& suite, std::string_view dos_program,
                    const std::string& self_directory, ResolvedProgram& program);

// Runs the program with the command tail (the bytes after the count byte,
// without the closing carriage return) and waits: the child's exit code, or
// kChildFailed. A program another user could have planted is not run: one
// line on standard error names it and why, and the hooks hear of it.
int RunChild(Drives& drives, const Suite& suite, std::string_view dos_program, std::string_view tail,
             ChildHooks& hooks);
int RunChild(Drives& drives, const Suite& suite, std::string_view dos_program, std::string_view tail,
             ChildHooks& hooks, const std::string& self_directory);

// Runs a host command given as words, such as the editor "code --wait"
// that a host variable names: the first word is the executable's host path,
// the others pass as they are, and last comes the file that the DOS name
// gives, as its host path. The program is foreign whatever it is, and
// refused as RunChild refuses one. The child's exit code, or kChildFailed.
int RunHostCommand(Drives& drives, const std::vector<std::string>& words, std::string_view dos_file,
                   ChildHooks& hooks);

// The command tail of this program, read once at start: the ZANRT_TAIL a
// suite parent passed (settings.h; then removed from the environment, so
// that it does not reach this program's own children), else as DOS builds it from a command
// line: a blank and the arguments joined by blanks, or empty; a word holding
// blanks is quoted. False, with a message, for a word holding a quote.
bool TailFromHost(int argc, char** argv, const std::optional<std::string>& passed, std::string& tail,
                  std::string& error);

}  // namespace machine
