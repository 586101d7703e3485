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

// A batch file's lines, up to its first 1Ah: each ends at LF, a CR before
// the LF is dropped, a last line without LF counts.
std::vector<std::string> BatchLines(std::string_view bytes);

}  // namespace command
