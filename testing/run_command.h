// The one way tests run a host command: its argument vector, no shell, in a
// directory, with bytes on its standard input and variables added to the
// environment; what it printed and how it ended. A command that outlives its
// time is killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zantest {

struct CommandOptions {
  std::string directory;             // empty: the test's own
  std::string input;                 // written to the command's standard input
  std::vector<std::string> env;      // NAME=value, added to the test's environment
  double timeout_s = 60;             // then the command is killed
  bool hold_input_open = false;      // no end of input after `input`, as a terminal gives none
};

struct CommandResult {
  int exit_code = -1;    // 128 + the signal when a signal ended it
  int wait_status = 0;   // as waitpid gave it
  bool timed_out = false;
  std::string out;
  std::string err;
};

// argv[0] is a name of the build's bin directory, a path, or a name found in
// /usr/local/bin, /usr/bin or /bin. The session's own variables are not
// passed on, so a test run inside a session starts its commands afresh.
CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// A shell script run as a second local user (nobody, 65534) in `directory`,
// as that user would plant files in a shared folder; exit code -1 (and the
// reason in `err`) where no second user can be had: not root, or not
// allowed to change user.
CommandResult RunAsSecondUser(const std::string& script, const std::string& directory);

// The same start for a test that watches the command, signals and reaps it
// itself: its standard streams on /dev/null; its pid, or -1.
pid_t StartCommand(const std::vector<std::string>& argv, const std::string& directory = "");

// Whether the process sleeps now (S in /proc): it waits in a read, a write
// or a poll.
bool Asleep(pid_t pid);

}  // namespace zantest
