// libFuzzer target: the batch parser. Any bytes as a batch file are split
// into lines and each line into a command, its words and its redirection;
// any bytes as a command tail are searched for /C.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command/command_line.h"
#include "machine/short_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : command::BatchLines(bytes)) {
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
