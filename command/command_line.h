// Taking command lines apart: the command tail of /C, and one command with
// its redirection. Pure functions over bytes, so that the fuzzer and the
// unit tests reach them without a PC.
//
// A command is a name, then its arguments. The name ends at a blank, a TAB,
// '/', a '"', or at '.' right after ECHO ("ECHO." is ECHO with an empty text).
// ">file" and ">>file" anywhere in the line (with or without blanks before
// the name) send the command's console output to that file; ">NUL" to the
// null device. A later redirection replaces an earlier one, as on DOS. A '>'
// inside double quotes belongs to a name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace command {

enum class Redirection { kNone, kReplace, kAppend };

struct Command {
  bool hidden = false;        // '@' before it: not echoed
  std::string name;           // as written (compare in capitals)
  std::string arguments;      // what follows the name, redirection taken out
  Redirection redirection = Redirection::kNone;
  std::string target;         // the redirection's file name
};

// Splits a command line. Leading blanks and '@' are taken off.
Command ParseCommand(std::string_view line);

// The words of an argument text: separated by blanks, TABs, ',', ';', '=';
// a part in double quotes may hold them ("My Best Picture.ans"), the quotes
// taken out.
std::vector<std::string> Words(std::string_view arguments);

// The /C (or /c) switch of a command tail and the command after it (without
// the quotes around it, when the whole command is quoted); false when the
// tail holds no /C.
bool CommandOfTail(std::string_view tail, std::string& command);

// A batch file's lines one at a time, from its bytes as they are read, in
// constant memory: each ends at LF, a CR before the LF is dropped, a last
// line without LF counts, the first 1Ah ends the file. DOS's buffer holds
// 127 bytes of a line: a longer one keeps its first 127, the rest up to its
// LF is skipped, and it is told as too long, since run cut it could name
// another file than the one written.
class BatchLineReader {
 public:
  static constexpr std::size_t kMaxLine = 127;

  // Takes bytes up to the end of a line: how many were used. `complete`
  // tells that line() now holds a whole line (the next Feed starts anew).
  std::size_t Feed(std::string_view bytes, bool& complete);
  // At the end of the input: true when a last line without LF is left.
  bool Finish(bool& complete);
  // After a 1Ah: no more lines.
  bool ended() const { return ended_; }
  const std::string& line() const { return line_; }
  // The line now complete was longer than 127 bytes (its CR not counted).
  bool too_long() const { return too_long_; }

 private:
  void Complete(bool& complete);
  std::string line_;
  bool fresh_ = true;    // the next byte starts a line
  bool cut_ = false;     // past 127 bytes: skipping to the LF
  bool held_cr_ = false;  // a CR after 127 bytes, which the LF may follow
  bool too_long_ = false;
  bool ended_ = false;
};

// Every line of a batch file's bytes, as the reader gives them.
std::vector<std::string> BatchLines(std::string_view bytes);

}  // namespace command
