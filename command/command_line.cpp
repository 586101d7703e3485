// Command line parsing; see command_line.h.
#include "command/command_line.h"

#include "platform/dos_disk.h"

namespace command {
namespace {

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsSeparator(char c) {
  return IsBlank(c) || c == ',' || c == ';' || c == '=';
}

}  // namespace

Command ParseCommand(std::string_view line) {
  Command c;
  // Redirection first: ">name" or ">>name", the name up to a blank.
  std::string rest;
  bool quoted = false;  // a '>' inside quotes is part of a name
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] != '>' || quoted) {
      rest += line[i++];
      continue;
    }
    c.redirection = Redirection::kReplace;
    ++i;
    if (i < line.size() && line[i] == '>') {
      c.redirection = Redirection::kAppend;
      ++i;
    }
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i]) && line[i] != '>' && line[i] != '<' &&
           line[i] != '|') {
      ++i;
    }
    c.target = std::string(line.substr(start, i - start));
  }
  std::size_t i = 0;
  while (i < rest.size() && (IsBlank(rest[i]) || rest[i] == '@')) {
    if (rest[i] == '@') c.hidden = true;
    ++i;
  }
  const std::size_t start = i;
  while (i < rest.size() && !IsBlank(rest[i]) && rest[i] != '/' && rest[i] != '"') {
    if (rest[i] == '.' && UpperAscii(rest.substr(start, i - start)) == "ECHO") break;
    ++i;
  }
  c.name = rest.substr(start, i - start);
  c.arguments = rest.substr(i);
  return c;
}

std::vector<std::string> Words(std::string_view arguments) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < arguments.size()) {
    while (i < arguments.size() && IsSeparator(arguments[i])) ++i;
    std::string word;
    bool any = false;
    bool quoted = false;
    for (; i < arguments.size() && (quoted || !IsSeparator(arguments[i])); ++i) {
      any = true;
      if (arguments[i] == '"') {
        quoted = !quoted;
      } else {
        word += arguments[i];
      }
    }
    if (any) words.push_back(std::move(word));
  }
  return words;
}

bool CommandOfTail(std::string_view tail, std::string& command) {
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsBlank(tail[i])) ++i;
    if (i + 1 < tail.size() && tail[i] == '/' && (tail[i + 1] == 'C' || tail[i + 1] == 'c')) {
      command = std::string(tail.substr(i + 2));
      // The whole command in one pair of quotes, as a host shell user writes
      // it (zancom /C "TYPE a.ans"): the quotes go.
      const std::size_t first = command.find_first_not_of(" \t");
      const std::size_t last = command.find_last_not_of(" \t");
      if (first != std::string::npos && last > first && command[first] == '"' && command[last] == '"' &&
          command.find('"', first + 1) == last) {
        command = command.substr(first + 1, last - first - 1);
      }
      return true;
    }
    // Other switches before /C (such as /E:n or /P) are passed over.
    while (i < tail.size() && !IsBlank(tail[i])) ++i;
  }
  return false;
}

void BatchLineReader::Complete(bool& complete) {
  // A CR before the LF is no part of the line; a cut line keeps its 127 bytes.
  if (!cut_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
  complete = true;
  fresh_ = true;
  too_long_ = cut_;
  cut_ = false;
  held_cr_ = false;
}

std::size_t BatchLineReader::Feed(std::string_view bytes, bool& complete) {
  complete = false;
  if (fresh_) {
    line_.clear();
    fresh_ = false;
    too_long_ = false;
  }
  std::size_t i = 0;
  while (i < bytes.size() && !ended_) {
    const char c = bytes[i++];
    if (c == '\x1a') {
      ended_ = true;
      // What came before the 1Ah on its line is the last line.
      if (!line_.empty() || cut_) Complete(complete);
      break;
    }
    if (c == '\n') {
      Complete(complete);
      break;
    }
    if (line_.size() < kMaxLine) {
      line_.push_back(c);
    } else if (c == '\r' && !held_cr_ && !cut_) {
      held_cr_ = true;  // a line of 127 bytes and its CR LF still fits
    } else {
      cut_ = true;
    }
  }
  return i;
}

bool BatchLineReader::Finish(bool& complete) {
  complete = false;
  if (!fresh_ && !ended_ && (!line_.empty() || cut_)) Complete(complete);
  ended_ = true;
  return complete;
}

std::vector<std::string> BatchLines(std::string_view bytes) {
  std::vector<std::string> lines;
  BatchLineReader reader;
  bool complete = false;
  while (!bytes.empty() && !reader.ended()) {
    bytes.remove_prefix(reader.Feed(bytes, complete));
    if (complete) lines.push_back(reader.line());
  }
  if (reader.Finish(complete)) lines.push_back(reader.line());
  return lines;
}

}  // namespace command
