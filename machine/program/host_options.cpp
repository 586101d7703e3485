#include "machine/program/host_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/disk/pack_reader.h"
#include "machine/session/session_variables.h"
#include "machine/session/settings.h"

#ifndef ZAN_VERSION
// Must be a string literal when the build defines it, since PrintVersion prints it with %s.
#define ZAN_VERSION "unknown"
#endif

namespace machine {
namespace {

// Read as the process begins: the host's manners are asked before any PC
// is made, and the PC's start then takes the tail out of the environment,
// so that it does not reach the program's own children, and a new
// session's owner drops the runner's variables. Program-wide, as the
// programs' manners are routines of theirs.
const StartedBy started_by = ReadStartedBy();
const bool started_by_loader = started_by.loader;
const bool started_by_runner = started_by.runner;

}  // namespace

bool StartedByLoader() { return started_by_loader; }

bool StartedFromShell() { return !started_by_loader && !started_by_runner; }

// With standard output redirected to a file, a program started from a shell gets true; under the
// runner it is false whatever the output is. isatty also gives 0 on an error, such as a closed
// descriptor.
bool ErrorsToStandardError() { return StartedFromShell() && isatty(STDOUT_FILENO) == 0; }

void PrintHostError(std::string_view program, std::string_view subject, std::string_view message) {
  std::string line(program);
  line += ": ";
  if (!subject.empty()) line.append(subject).append(": ");
  line.append(message).push_back('\n');
  // Flushed first so that output printed before the error also appears before it when both streams
  // go to the same place.
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
}

int HostExitStatus(int host_status) { return started_by_loader ? 0 : host_status; }

void RefuseOption(std::string_view program, std::string_view usage, std::string_view option) {
  std::string message = "unknown option: ";
  message.append(option);
  PrintHostError(program, "", message);
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  std::exit(2);
}

void PrintUsage(std::string_view usage) { std::fwrite(usage.data(), 1, usage.size(), stdout); }

void PrintVersion(std::string_view program) {
  // A string_view need not end in a NUL, so its length goes along as the precision, which printf
  // takes as an int.
  std::printf("%.*s (ZAN suite) %s\n", static_cast<int>(program.size()), program.data(), ZAN_VERSION);
}

bool EnterHostFolder(const char* path, const PackReader* packs, int& error) {
  struct stat st {};
  if (stat(path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    error = chdir(path) == 0 ? 0 : errno;
    return true;
  }
  PackListing listing;
  if (packs == nullptr || packs->List(path, st, listing) != DosError::kNone) return false;
  // A pack is entered from the folder that holds it, where what is written goes.
  std::string folder(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::size_t slash = folder.rfind('/');
  const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  error = chdir(folder.c_str()) == 0 && setenv(kPackVariable, name.c_str(), 1) == 0 ? 0 : errno;
  return true;
}

bool EnterFolderOfHostFile(const char* path, int& error) {
  struct stat st {};
  if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  const char* slash = std::strrchr(path, '/');
  error = 0;
  if (slash == nullptr) return true;
  const std::string folder = slash == path ? "/" : std::string(path, slash);
  error = chdir(folder.c_str()) == 0 ? 0 : errno;
  return true;
}

void AnswerHostOptions(int argc, char** argv, std::string_view program, std::string_view usage) {
  if (argc != 2 || StartedByLoader()) return;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(usage);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    PrintVersion(program);
  } else {
    return;
  }
  EndAfterAnswer(program);
}

void EndAfterAnswer(std::string_view program) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) std::exit(0);
  PrintHostError(program, "standard output", std::strerror(errno));
  std::exit(1);
}

}  // namespace machine
