// --help and --version, for a program of the suite started from a host
// command line. A program the loader starts gets its DOS command tail
// through the session's environment, and that tail keeps its DOS meaning:
// there "--help" is only text.
#pragma once

#include <string_view>

namespace machine {

// True when the suite's loader started this program (its tail was waiting
// in the environment when the process began).
bool StartedByLoader();

// Started from a host shell (or a host script), neither by the loader nor
// in a session that the session runner runs: the host's conventions hold
// for exit statuses and options.
bool StartedFromShell();

// Started from a shell with standard output not a terminal: error messages
// go to standard error, never into the output.
bool ErrorsToStandardError();

// "zancom: missing.ans: File not found" on standard error; the subject is
// left out when empty.
void PrintHostError(std::string_view program, std::string_view subject, std::string_view message);

// A program's exit status: the host's for a program started from a shell
// or a runner (1 an error, 2 a wrong option), 0 under the loader, where
// every program ends with 0 and no parent looks at it.
int HostExitStatus(int host_status);

// A wrong option from a shell: the usage on standard error, exit status 2.
[[noreturn]] void RefuseOption(std::string_view program, std::string_view usage, std::string_view option);

// A program's usage text, which the program itself holds, on standard
// output; the version line of the program named.
void PrintUsage(std::string_view usage);
void PrintVersion(std::string_view program);
// The end after the usage or the version: 0 once standard output took it
// all, else 1 with the reason on standard error (a full disk, a closed pipe).
[[noreturn]] void EndAfterAnswer(std::string_view program);

// A path from a host command line that names a folder becomes the current
// folder: true, with `error` 0 once it is, or the errno of the change;
// false when it names no folder. A pack is a folder: the folder that holds
// it becomes the current one, and the pack stands for it (ZANRT_PACK), where
// `packs` reads packs.
class PackReader;
bool EnterHostFolder(const char* path, const PackReader* packs, int& error);
// A path that names a file (anything but a folder): its folder becomes the
// current folder, as above; false when it names nothing or a folder.
bool EnterFolderOfHostFile(const char* path, int& error);

// Started from the host with "--help" (or "-h") or "--version" as its only argument:
// prints the program's usage or version on standard output and ends the
// process with 0. Otherwise returns and the program goes on as usual.
void AnswerHostOptions(int argc, char** argv, std::string_view program, std::string_view usage);

}  // namespace machine
