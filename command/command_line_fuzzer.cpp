// libFuzzer target: the batch parser. Any bytes as a batch file are split
// into lines and each line into a command, its words and its redirection;
// any bytes as a command tail are searched for /C. The batch reader is fed
// the same bytes in reads of the sizes the first byte picks, as a pipe
// gives them: it must give the same lines, none longer than 127 bytes, and
// tell the same ones too long.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_line.h"
#include "machine/disk/short_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = command::BatchLines(bytes);
  // Which lines are too long, with the bytes fed in pieces of `step`.
  auto read_in_pieces = [bytes](std::size_t step, std::vector<std::string>& read, std::vector<bool>& too_long) {
    command::BatchLineReader reader;
    std::string_view rest = bytes;
    bool complete = false;
    while (!rest.empty() && !reader.ended()) {
      std::string_view piece = rest.substr(0, step);
      rest.remove_prefix(piece.size());
      while (!piece.empty() && !reader.ended()) {
        piece.remove_prefix(reader.Feed(piece, complete));
        if (complete) {
          read.push_back(reader.line());
          too_long.push_back(reader.too_long());
        }
      }
    }
    if (reader.Finish(complete)) {
      read.push_back(reader.line());
      too_long.push_back(reader.too_long());
    }
  };
  {
    std::vector<std::string> read, whole;
    std::vector<bool> too_long, whole_too_long;
    read_in_pieces(size > 0 ? 1 + data[0] % 7 : 1, read, too_long);
    read_in_pieces(size > 0 ? size : 1, whole, whole_too_long);
    if (read != lines || whole != lines || too_long != whole_too_long) std::abort();
    // Only a line that filled the buffer can have been longer.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (too_long[i] && lines[i].size() != command::BatchLineReader::kMaxLine) std::abort();
    }
  }
  for (const std::string& line : lines) {
    if (line.size() > command::BatchLineReader::kMaxLine) std::abort();
    if (line.find('\n') != std::string::npos || line.find('\x1a') != std::string::npos) std::abort();
    const command::Command c = command::ParseCommand(line);
    if (c.name.find_first_of(" \t>") != std::string::npos) std::abort();
    // A '>' stays in the arguments only inside quotes, where it is part of a
    // name; a quote may open in the command's name already.
    bool quoted = std::count(c.name.begin(), c.name.end(), '"') % 2 == 1;
    for (char ch : c.arguments) {
      if (ch == '"') quoted = !quoted;
      if (ch == '>' && !quoted) std::abort();
    }
    if (c.redirection == command::Redirection::kNone && !c.target.empty()) std::abort();
    const bool any_quote = c.arguments.find('"') != std::string::npos;
    for (const std::string& w : command::Words(c.arguments)) {
      if (w.find('"') != std::string::npos) std::abort();
      // Only quotes make an empty word or one that holds a separator.
      if (!any_quote && (w.empty() || w.find_first_of(" \t,;=") != std::string::npos)) std::abort();
    }
    (void)machine::UpperAscii(c.name);
  }
  std::string command_line;
  if (command::CommandOfTail(bytes, command_line) && command_line.size() > size) std::abort();
  return 0;
}
