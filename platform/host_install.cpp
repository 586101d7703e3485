#include "platform/host_install.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "machine/program/spawn.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/pc_instance.h"

// Filled in the installed executable by installer/fix_program_directory.cpp;
// volatile, so that the compiler never reads the build's empty copy instead.
extern "C" {
// 22 marker bytes, 80 for the path and a closing NUL; the bytes after the marker start as zeros,
// which reads as an empty path.
volatile char zan_install_slot[kInstallSlotMarkerLength + kInstallSlotPathBytes + 1] = "ZAN-PROGRAM-DIRECTORY:";
}

Text InstalledProgramDirectory() {
  std::string path;
  for (std::size_t i = kInstallSlotMarkerLength; i < sizeof zan_install_slot && zan_install_slot[i] != '\0'; ++i) {
    path.push_back(zan_install_slot[i]);
  }
  return Text(path);
}

bool SplitCommandWords(std::string_view command, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  // Kept apart from word.empty(), so that a quoted empty word ('') still counts as a word.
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
        // Before any other character the backslash stays: "c\d" gives c\d, while "a\$b" gives a$b.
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

namespace {

// The words of the first editor variable that has any, before the lookup.
std::vector<std::string> NamedHostEditorWords() {
  std::vector<std::string> words;
  const machine::Settings& settings = ThePc().settings();
  for (const std::optional<std::string>* value : {&settings.visual, &settings.editor}) {
    if (*value && SplitCommandWords(**value, words)) return words;
  }
  return {"/usr/bin/editor"};
}

}  // namespace

std::vector<std::string> HostEditorWords() {
  std::vector<std::string> words = NamedHostEditorWords();
  // Found on PATH as the spawner finds a program (never in the current
  // directory unless PATH says so); empty when it is not there.
  words[0] = machine::FindOnSearchPath(words[0]);
  return words;
}

Text HostEditorName() { return Text(NamedHostEditorWords()[0]); }

void RunHostEditor(const Text& file_name) {
  int code = ThePc().programs().RunHostCommand(HostEditorWords(), std::string(file_name.view()));
  error_value = static_cast<std::uint8_t>(code);
  ServeBreak();
  TellRefusedProgram();
}
