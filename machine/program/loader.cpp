#include "machine/program/loader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/session/fd.h"
#include "machine/session/session_variables.h"
#include "machine/session/settings.h"
#include "machine/disk/short_names.h"
#include "machine/program/planted_programs.h"
#include "machine/program/spawn.h"

namespace machine {
namespace {

// 0 for a regular file this process may execute, else why not (an errno).
int NotExecutable(const std::string& host_path) {
  struct stat st {};
  if (host_path.empty()) return ENOENT;
  if (stat(host_path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EACCES;
  return access(host_path.c_str(), X_OK) == 0 ? 0 : errno;
}

bool IsExecutableFile(const std::string& host_path) { return NotExecutable(host_path) == 0; }

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EndsInExeOrCom(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view extension = name.substr(name.size() - 4);
  return EqualIgnoringCase(extension, ".EXE") || EqualIgnoringCase(extension, ".COM");
}

// The program as named, or for NAME.EXE / NAME.COM the executable NAME.
bool FindExecutable(Drives& drives, std::string_view dos_program, std::string& host_path) {
  DosPath path;
  if (ParseDosPath(dos_program, Wildcards::kRefused, path) != DosError::kNone || !path.NamesEntry()) return false;
  if (drives.Resolve(dos_program, host_path) == DosError::kNone && IsExecutableFile(host_path)) return true;
  if (!EndsInExeOrCom(path.names.back())) return false;
  std::string_view without_extension = dos_program.substr(0, dos_program.size() - 4);
  return drives.Resolve(without_extension, host_path) == DosError::kNone && IsExecutableFile(host_path);
}

bool NamesCommandInterpreter(std::string_view dos_program) {
  DosPath path;
  return ParseDosPath(dos_program, Wildcards::kRefused, path) == DosError::kNone && path.absolute &&
         (path.drive == 0 || path.drive == 'C') &&
         path.NamesEntry() && path.names.size() == 1 && EqualIgnoringCase(path.names[0], "COMMAND.COM");
}

std::vector<std::string> WordsOf(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && tail[i] == ' ') ++i;
    std::size_t start = i;
    while (i < tail.size() && tail[i] != ' ') ++i;
    if (i > start) words.emplace_back(tail.substr(start, i - start));
  }
  return words;
}

// A word of a foreign program's tail that names a file or folder through the
// DOS names is handed over as its host path, so that the user's editor opens
// the real file; a path that starts with '-' is made one no program takes
// for an option. Other words pass as they are.
std::string HostArgument(Drives& drives, std::string word) {
  std::string host;
  if (drives.HostPathOf(word, host) != DosError::kNone) return word;
  if (host.front() == '-') host.insert(0, "./");
  return host;
}

// What a child inherits of the console session. A program of the suite
// joins it: the session's descriptors and variables, and its command tail
// exactly. A foreign program, and whatever it starts, is outside it: neither
// the session's descriptors nor its variables.
void JoinSessionOrNot(SpawnRequest& request, bool foreign, std::string_view tail) {
  if (foreign) {
    request.env = ChildEnvironment(false);
    const std::vector<std::string> now = EnvironmentNow();
    for (const char* variable : {kConsoleVariable, kNamesVariable, kWakeVariable, kIdleVariable}) {
      int fd = DescriptorOf(ValueIn(now, variable));
      if (fd >= 0) request.hide_fds.push_back(fd);
    }
  } else {
    // The environment cannot carry a NUL; DOS programs stop their strings there anyway.
    request.env = ChildEnvironment(true, {std::string(kTailVariable) + "=" + std::string(tail.substr(0, tail.find('\0')))});
  }
}

// Starts the child and waits for it: its exit code, or kChildFailed when
// it never ran or a signal ended it.
int StartAndWait(SpawnRequest& request, ChildHooks& hooks) {
  // The child shares this program's process group, so that the terminal's
  // signals reach it; the parent passes on those sent to it alone.
  request.parent_death_signal = SIGHUP;
  const Spawned child = Spawn(request);
  if (child.pid < 0) {
    hooks.NotStarted(child.error);
    return kChildFailed;
  }
  hooks.ChildStarted(child.pid);
  int status = 0;
  const pid_t r = WaitForChild(child.pid, status);
  hooks.ChildStarted(-1);
  if (child.error != 0) hooks.NotStarted(child.error);
  if (child.error != 0 || r != child.pid || !WIFEXITED(status)) return kChildFailed;
  return WEXITSTATUS(status);
}

// A program another user could have planted is refused, with one line on
// standard error; true when it may run.
bool MayRun(const std::string& host_path, ChildHooks& hooks) {
  const std::string why = WhyNotRun(host_path);
  if (why.empty()) return true;
  std::fprintf(stderr, "%s: %s: not run: %s\n", program_invocation_short_name, host_path.c_str(), why.c_str());
  hooks.ChildRefused();
  return false;
}

}  // namespace

bool IsSuiteProgram(const Suite& suite, std::string_view host_path) {
  std::size_t slash = host_path.rfind('/');
  std::string name = LowerAscii(slash == std::string_view::npos ? host_path : host_path.substr(slash + 1));
  if (EndsInExeOrCom(name)) name.resize(name.size() - 4);
  for (std::string_view program : suite.programs) {
    if (name == program) return true;
  }
  return !suite.prefix.empty() && name.size() > suite.prefix.size() &&
         name.compare(0, suite.prefix.size(), suite.prefix) == 0;
}

std::string RunningProgramDirectory() {
  std::array<char, PATH_MAX> buffer{};
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool ResolveProgram(Drives& drives, const Suite& suite, std::string_view dos_program,
                    const std::string& self_directory, ResolvedProgram& program) {
  std::string host_path;
  bool found = FindExecutable(drives, dos_program, host_path);
  if (!found && NamesCommandInterpreter(dos_program) && !suite.interpreter.empty()) {
    if (!self_directory.empty()) {
      host_path = self_directory + "/" + std::string(suite.interpreter);
      found = IsExecutableFile(host_path);
    }
    if (!found && !suite.program_directory.empty()) {
      found = FindExecutable(drives, suite.program_directory + "\\" + UpperAscii(suite.interpreter) + ".EXE",
                             host_path);
    }
  }
  if (!found) return false;
  program.host_path = host_path;
  program.foreign = !IsSuiteProgram(suite, host_path);
  return true;
}

int RunChild(Drives& drives, const Suite& suite, std::string_view dos_program, std::string_view tail,
             ChildHooks& hooks) {
  return RunChild(drives, suite, dos_program, tail, hooks, RunningProgramDirectory());
}

int RunChild(Drives& drives, const Suite& suite, std::string_view dos_program, std::string_view tail,
             ChildHooks& hooks, const std::string& self_directory) {
  ResolvedProgram program;
  if (!ResolveProgram(drives, suite, dos_program, self_directory, program)) {
    hooks.NotStarted(ENOENT);
    return kChildFailed;
  }
  if (!MayRun(program.host_path, hooks)) return kChildFailed;

  SpawnRequest request;
  request.argv = {program.host_path};
  if (program.foreign) {
    for (std::string& word : WordsOf(tail)) request.argv.push_back(HostArgument(drives, std::move(word)));
  }
  JoinSessionOrNot(request, program.foreign, tail);

  hooks.BeforeChild(program.foreign);
  int code = StartAndWait(request, hooks);
  hooks.AfterChild(program.foreign);
  return code;
}

int RunHostCommand(Drives& drives, const std::vector<std::string>& words, std::string_view dos_file,
                   ChildHooks& hooks) {
  if (const int error = words.empty() ? ENOENT : NotExecutable(words[0]); error != 0) {
    hooks.NotStarted(error);
    return kChildFailed;
  }
  if (!MayRun(words[0], hooks)) return kChildFailed;
  SpawnRequest request;
  request.argv = words;
  request.argv.push_back(HostArgument(drives, std::string(dos_file)));
  JoinSessionOrNot(request, true, "");

  hooks.BeforeChild(true);
  int code = StartAndWait(request, hooks);
  hooks.AfterChild(true);
  return code;
}

bool TailFromHost(int argc, char** argv, const std::optional<std::string>& passed, std::string& tail,
                  std::string& error) {
  tail.clear();
  if (passed) {
    tail = *passed;
    unsetenv(kTailVariable);
    return true;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    // A quote cannot be passed inside a quoted DOS word.
    if (word.find('"') != std::string_view::npos) {
      error = "a quote (\") in an argument cannot be passed on: " + std::string(word);
      return false;
    }
    tail.push_back(' ');
    bool quoted = word.find_first_of(" \t") != std::string_view::npos;
    if (quoted) tail.push_back('"');
    tail.append(word);
    if (quoted) tail.push_back('"');
  }
  return true;
}

}  // namespace machine
