// Words from a host shell as names; see host_words.h.
#include "command/host_words.h"

#include <cstddef>
#include <cstdint>

namespace command {
namespace {

// Bytes DOS parts words at or refuses in a name.
constexpr std::string_view kNotInDosNames = "+=,;[]\t";

std::string_view LastName(std::string_view word) {
  const std::size_t slash = word.find_last_of('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// A word that DOS would read as something else than the host file it names.
bool ReadOtherwiseByDos(std::string_view word) {
  return word.find_first_of(kNotInDosNames) != std::string_view::npos || IsDeviceName(LastName(word));
}

bool IsSwitch(std::string_view word) { return word.size() == 2 && word[0] == '/'; }

}  // namespace

std::vector<std::string> WordsAsHostNames(DosDisk& disk, std::vector<std::string> words) {
  // Switches before /C, as DOS passes over them; then the command and its words.
  std::size_t at = 0;
  while (at < words.size() && UpperAscii(words[at]) != "/C") ++at;
  if (at + 2 >= words.size()) return words;
  // A redirection's own word and its target, a file to make, of any command.
  std::vector<bool> redirection(words.size(), false);
  for (std::size_t i = at + 1; i + 1 < words.size(); ++i) {
    if (words[i] != ">" && words[i] != ">>") continue;
    redirection[i] = redirection[i + 1] = true;
    std::string dos_path;
    if (words[i + 1].find_first_of(kNotInDosNames) != std::string::npos &&
        disk.DosPathOfHostFile(words[i + 1], true, dos_path) == DosError::kNone) {
      words[i + 1] = std::move(dos_path);
    }
  }
  const std::string command = UpperAscii(words[at + 1]);
  if (command != "TYPE" && command != "COPY") return words;
  std::vector<std::size_t> names;
  for (std::size_t i = at + 2; i < words.size(); ++i) {
    if (!IsSwitch(words[i]) && !redirection[i]) names.push_back(i);
  }
  // COPY into a folder: the copy takes the source's host name, not its alias.
  bool into_folder = false;
  if (command == "COPY" && names.size() == 2 && ReadOtherwiseByDos(words[names[0]])) {
    std::string folder = words[names[1]];
    std::uint8_t attributes = 0;
    if (DosDisk::AttributesOf(folder, attributes) == DosError::kNone && (attributes & kDosDirectory) != 0) {
      if (folder.back() != '/') folder.push_back('/');
      words[names[1]] = folder.append(LastName(words[names[0]]));
      into_folder = true;
    }
  }
  for (std::size_t n = 0; n < names.size(); ++n) {
    std::string& word = words[names[n]];
    if (!ReadOtherwiseByDos(word)) continue;
    // COPY's destination may be a file to make; a device name typed stays
    // the device unless such a file is there.
    const bool to_make = command == "COPY" && n == 1 &&
                         (into_folder || word.find_first_of(kNotInDosNames) != std::string::npos);
    std::string dos_path;
    if (disk.DosPathOfHostFile(word, to_make, dos_path) == DosError::kNone) word = std::move(dos_path);
  }
  return words;
}

}  // namespace command
