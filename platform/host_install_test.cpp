// The host editor's command split into words as a shell splits a plain
// command: what a user writes in VISUAL or EDITOR.
#include "platform/host_install.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SplitCommandWords, AsAShellSplitsAPlainCommand) {
  struct Case {
    const char* command;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"vi", {"vi"}},
      {"code --wait", {"code", "--wait"}},
      {"  emacs \t -nw\n", {"emacs", "-nw"}},
      {"'/opt/My Editor/ed' -w", {"/opt/My Editor/ed", "-w"}},
      {"\"/opt/My Editor/ed\" -w", {"/opt/My Editor/ed", "-w"}},
      {"/opt/My\\ Editor/ed", {"/opt/My Editor/ed"}},
      {"vim -c 'set nu'", {"vim", "-c", "set nu"}},
      {"a'b'\"c\"d", {"abcd"}},
      {"ed ''", {"ed", ""}},
      {"ed \"\"", {"ed", ""}},
      {"ed 'it\\'s", {"ed", "it\\s"}},  // inside single quotes a backslash is only itself
      {"ed \"a\\\"b\"", {"ed", "a\"b"}},
      {"ed \"a\\$b\\\\c\\d\"", {"ed", "a$b\\c\\d"}},
      {"ed $HOME ~ *.ans", {"ed", "$HOME", "~", "*.ans"}},  // nothing is expanded
      {"ed a\\\nb", {"ed", "ab"}},
      {"ed \"a\\\nb\"", {"ed", "ab"}},
      {"ed 'a\\nb'", {"ed", "a\\nb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> words{"left over"};
    EXPECT_EQ(SplitCommandWords(c.command, words), !c.words.empty());
    if (!c.words.empty()) {
      EXPECT_EQ(words, c.words);
    }
  }
}

TEST(SplitCommandWords, RefusesWhatAShellWouldRefuse) {
  for (const char* command : {"", " \t\n", "ed 'open", "ed \"open", "ed \\", "ed \"a\\\""}) {
    SCOPED_TRACE(command);
    std::vector<std::string> words;
    EXPECT_FALSE(SplitCommandWords(command, words));
  }
}

}  // namespace
