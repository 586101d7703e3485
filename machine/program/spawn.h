// The one way the suite starts a host program: vfork and execve, never a
// shell. Everything the child needs (argument vector, environment, the
// executable found on the search path) is made before the fork, so that
// the child makes only async-signal-safe calls until the exec.
//
// Every child starts with every signal at its default action and none
// blocked (ignored signals survive an exec: a child must not inherit the
// parent's ignored SIGPIPE or SIGXFSZ and miss a closed pipe or a full
// file), and with a parent-death signal, so that a parent killed outright
// takes its children with it (the kernel sends it when the thread that
// started the child ends).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace machine {

struct SpawnRequest {
  std::vector<std::string> argv;     // argv[0]: a path, or a name looked up on search_path
  std::vector<std::string> env;      // the whole environment, NAME=value
  std::string search_path;           // for a name without '/'; empty: PATH, else /usr/local/bin:/usr/bin:/bin
  std::string directory;             // empty: the parent's
  int stdio[3] = {-1, -1, -1};       // the child's standard streams; -1: the parent's
  std::vector<int> keep_fds;         // inherited although close-on-exec
  std::vector<int> hide_fds;         // not inherited although open across exec
  bool new_process_group = false;    // the child leads a group of its own; else it shares the parent's
  int parent_death_signal = SIGHUP;  // sent to the child when the parent dies; 0: none
  // Started by fork, not vfork: a vfork child's peak memory (wait4's
  // maxrss) counts this process's until the exec, so a child whose peak is
  // measured needs memory of its own from the start.
  bool own_memory = false;
};

struct Spawned {
  pid_t pid = -1;  // -1: nothing was started
  // 0, or the errno of the fork or the exec. A child whose exec failed has
  // exited with 127 and is still to be reaped.
  int error = 0;
};

Spawned Spawn(const SpawnRequest& request);

// The file Spawn executes for argv[0]: a name with a '/' as it stands, else
// the first executable regular file of that name on the search path (empty:
// PATH, else /usr/local/bin:/usr/bin:/bin; an empty entry is the current
// directory); empty when there is none.
std::string FindOnSearchPath(const std::string& name, const std::string& search_path = {});

// This process's environment for a child: the session's own variables
// left out unless `with_session`, then `set` (NAME=value), each replacing
// a variable of its name.
std::vector<std::string> ChildEnvironment(bool with_session, const std::vector<std::string>& set = {});

// waitpid for one child, retried on EINTR: its pid, or -1.
pid_t WaitForChild(pid_t pid, int& status, int options = 0);

// 128 + the signal for a child a signal ended, else its exit status.
int ExitCodeOf(int wait_status);

}  // namespace machine
