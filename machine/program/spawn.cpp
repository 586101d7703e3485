#include "machine/program/spawn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/session/fd.h"
#include "machine/session/session_variables.h"
#include "machine/session/settings.h"

namespace machine {
namespace {

constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindOnSearchPath(const std::string& name, const std::string& search_path) {
  if (name.find('/') != std::string::npos) return name;
  std::string dirs = search_path;
  if (dirs.empty()) {
    const std::optional<std::string> path = ValueIn(EnvironmentNow(), "PATH");
    dirs = path ? *path : kDefaultSearchPath;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (IsExecutable(candidate)) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

namespace {

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void Report(int fd, int error) {
  (void)!write(fd, &error, sizeof error);
  _exit(127);
}

// The child, from the fork to the exec: async-signal-safe calls only, and
// no return (it runs on this process's stack, see vfork below).
[[noreturn]] void RunChild(const SpawnRequest& r, const char* file, char* const* argv, char* const* envp,
                           pid_t parent, int report) {
#if defined(__linux__)
  if (r.parent_death_signal != 0) {
    prctl(PR_SET_PDEATHSIG, r.parent_death_signal);
    // The parent may have gone before the signal was asked for.
    if (getppid() != parent) _exit(127);
  }
#else
  (void)parent;
#endif
  if (r.new_process_group) setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int i = 0; i < 3; ++i) {
    int from = r.stdio[i];
    if (from < 0) continue;
    if (from == i) {
      fcntl(i, F_SETFD, 0);
    } else if (dup2(from, i) < 0) {
      Report(report, errno);
    }
  }
  for (int fd : r.keep_fds) fcntl(fd, F_SETFD, 0);
  for (int fd : r.hide_fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (!r.directory.empty() && chdir(r.directory.c_str()) != 0) Report(report, errno);
  if (file == nullptr) Report(report, ENOENT);
  execve(file, argv, envp);
  Report(report, errno);
  _exit(127);
}

}  // namespace

Spawned Spawn(const SpawnRequest& request) {
  Spawned result;
  if (request.argv.empty()) {
    result.error = EINVAL;
    return result;
  }
  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = request.env;
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  const std::string file = FindOnSearchPath(args[0], request.search_path);

  // The exec's failure comes back through a close-on-exec pipe, so that a
  // child that never ran is told from one that exited 127.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  Fd report_read(fds[0]), report_write(fds[1]);
  // No handler of the parent's may run in the child before its signals
  // are reset: they would act on the parent's descriptors.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  const pid_t parent = getpid();
  // vfork: the child borrows this process's memory until its exec instead
  // of a copy of its page tables, and this process takes no copy-on-write
  // faults afterwards; the child writes nothing of ours but errno (read
  // below only when the start failed) and leaves by exec or _exit.
  const pid_t pid = request.own_memory ? fork() : vfork();
  if (pid == 0) {
    RunChild(request, file.empty() ? nullptr : file.c_str(), argv.data(), envp.data(), parent, report_write.get());
  }
  const int fork_errno = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    result.error = fork_errno;
    return result;
  }
  // Both sides set the group, so that it exists whichever runs first.
  if (request.new_process_group) setpgid(pid, pid);
  report_write.Close();
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(report_read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  result.pid = pid;
  if (n == static_cast<ssize_t>(sizeof child_errno)) result.error = child_errno;
  return result;
}

std::vector<std::string> ChildEnvironment(bool with_session, const std::vector<std::string>& set) {
  auto replaced = [&set](const char* name_value) {
    for (const std::string& v : set) {
      std::size_t name = v.find('=');
      if (name != std::string::npos && std::strncmp(name_value, v.c_str(), name + 1) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (std::string& e : EnvironmentNow()) {
    if ((with_session || !IsSessionVariable(e.c_str())) && !replaced(e.c_str())) env.push_back(std::move(e));
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

pid_t WaitForChild(pid_t pid, int& status, int options) {
  pid_t r;
  do {
    r = waitpid(pid, &status, options);
  } while (r < 0 && errno == EINTR);
  return r;
}

int ExitCodeOf(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace machine
