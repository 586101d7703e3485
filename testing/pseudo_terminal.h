// A program on a pseudo-terminal of 80x25 (or as many columns as a test
// asks), as a user runs it in a terminal
// window: its standard input and output are the terminal, its standard
// error a pipe of its own. The test types keys and reads what the terminal
// shows all along, so that the program never blocks on a full terminal.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zantest {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  // A program still running is killed and reaped.
  ~PseudoTerminal();

  // argv[0] a path; `env` (NAME=value) added to the test's environment
  // without the session's variables, TERM=xterm unless it says otherwise.
  // False, with the reason in error(), when no terminal or process could be had.
  bool Start(const std::vector<std::string>& argv, const std::string& directory,
             const std::vector<std::string>& env = {}, int columns = 80);
  void Type(std::string_view bytes);
  // Answers the background colour query (OSC 11) with `colour` (such as
  // rgb:ffff/ffff/ffff), as a terminal does, each time the program asks:
  // call before Start. Unset, the query goes unanswered.
  void AnswerBackground(std::string colour) { background_ = std::move(colour); }
  // Reads on until `done` holds or `timeout_s` has passed; false then.
  bool ReadUntil(const std::function<bool()>& done, double timeout_s = 20);
  // Reads on until the program has read every byte typed, then answered
  // with output and written nothing more for `quiet_s`, or has ended; false
  // after `timeout_s`. The wait a key needs before
  // the next: an ESC is a key of its own only when its answer came before
  // the next byte.
  bool Settle(double quiet_s = 0.05, double timeout_s = 20);
  // Whether the program keeps the terminal raw (its own), not cooked (as it
  // hands it to another program).
  bool Raw() const;
  // Reads on until the program ends: its exit code, or -1 after `timeout_s`.
  int Wait(double timeout_s = 20);

  const std::string& output() const { return output_; }
  const std::string& error_output() const { return error_output_; }
  const std::string& error() const { return error_; }

 private:
  // Whether the program has ended (not yet reaped).
  bool Ended() const;
  // What the terminal and the error pipe hold now, waiting up to `ms` for it.
  void ReadAvailable(int ms);

  int master_ = -1;
  int slave_ = -1;  // kept to see what the program has not read yet
  int errors_ = -1;
  pid_t pid_ = -1;
  std::string output_, error_output_, error_;
  std::string background_;
  std::size_t queries_answered_ = 0;
};

}  // namespace zantest
