#include "platform/host_install.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/pc_instance.h"

// Filled in the installed executable by installer/fix_program_directory.cpp;
// volatile, so that the compiler never reads the build's empty copy instead.
extern "C" {
volatile char zan_install_slot[kInstallSlotMarkerLength + kInstallSlotPathBytes + 1] = "ZAN-PROGRAM-DIRECTORY:";
}

Text InstalledProgramDirectory() {
  std::string path;
  for (std::size_t i = kInstallSlotMarkerLength; i < sizeof zan_install_slot && zan_install_slot[i] != '\0'; ++i) {
    path.push_back(zan_install_slot[i]);
  }
  return Text(path);
}

namespace {

// A program name without a slash, found on PATH as the shell would (never
// in the current directory unless PATH says so); empty when it is not there.
std::string OnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace

bool SplitCommandWords(std::string_view command, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool in_word = false;
  std::size_t i = 0;
  while (i < command.size()) {
    const char c = command[i++];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (i == command.size()) return false;
      const char next = command[i++];
      if (next != '\n') word.push_back(next);
    } else if (c == '\'') {
      std::size_t close = command.find('\'', i);
      if (close == std::string_view::npos) return false;
      word.append(command.substr(i, close - i));
      i = close + 1;
    } else if (c == '"') {
      for (;;) {
        if (i == command.size()) return false;
        const char q = command[i++];
        if (q == '"') break;
        if (q == '\\' && i < command.size() && std::string_view("$`\"\\\n").find(command[i]) != std::string_view::npos) {
          if (command[i] != '\n') word.push_back(command[i]);
          ++i;
        } else {
          word.push_back(q);
        }
      }
    } else {
      word.push_back(c);
    }
  }
  if (in_word) words.push_back(word);
  return !words.empty();
}

std::vector<std::string> HostEditorWords() {
  std::vector<std::string> words;
  bool found = false;
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && SplitCommandWords(value, words)) {
      found = true;
      break;
    }
  }
  if (!found) words = {"/usr/bin/editor"};
  words[0] = OnPath(words[0]);
  return words;
}

void RunHostEditor(const Text& file_name) {
  int code = ThePc().programs().RunHostCommand(HostEditorWords(), std::string(file_name.view()));
  error_value = static_cast<std::uint8_t>(code);
  ServeBreak();
}
