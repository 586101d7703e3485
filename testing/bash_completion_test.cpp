// The bash completion of the programs on PATH, asked as bash asks it: the
// words of a command line in COMP_WORDS, the function `complete` names for
// the program, and what it offers in COMPREPLY.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/folders.h"
#include "testing/run_command.h"

namespace {

using zantest::RunCommand;

const char* const kAsk =
    "source \"$1\" || exit 3; shift\n"
    "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
    "f=$(complete -p \"$1\" | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')\n"
    "[ -n \"$f\" ] || exit 4\n"
    "COMPREPLY=()\n"
    "\"$f\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
    "printf '%s\\n' \"${COMPREPLY[@]}\"\n";

// What the completion offers for the last of `words`, in `directory`.
std::set<std::string> Offered(const std::vector<std::string>& words, const std::string& directory = "") {
  std::vector<std::string> argv{"/bin/bash", "--norc", "--noprofile", "-c", kAsk, "bash",
                                zantest::SourceDir() + "/completion/zan.bash"};
  argv.insert(argv.end(), words.begin(), words.end());
  const zantest::CommandResult r = RunCommand(argv, {.directory = directory});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

// Every long option a program's --help names, and the options every
// program answers.
std::vector<std::string> OptionsOf(const std::string& program) {
  const zantest::CommandResult help = RunCommand({zantest::Program(program), "--help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  std::vector<std::string> options{"--help", "-h", "--version"};
  const std::regex option("(^|[\\[ ])(--[a-z][a-z-]*)");
  for (std::sregex_iterator m(help.out.begin(), help.out.end(), option), end; m != end; ++m) {
    options.push_back((*m)[2].str());
  }
  return options;
}

TEST(BashCompletion, EveryProgramOnPathOffersEveryOptionItsUsageNames) {
  for (const char* program : {"zanpro", "zanrun", "zancom", "zansauce", "zanpic"}) {
    SCOPED_TRACE(program);
    const std::set<std::string> offered = Offered({program, "-"});
    const std::vector<std::string> options = OptionsOf(program);
    for (const std::string& o : options) EXPECT_EQ(offered.count(o), 1u) << o;
    if (std::string(program) == "zanrun") {
      EXPECT_GE(options.size(), 18u) << "zanrun's usage lost its options";
    }
  }
}

// Past the options, each program's own words: zanpro's folders and
// pictures (any case) and S, zanrun's values and then its program's files,
// zancom's /C and commands, zansauce's pictures and -.
TEST(BashCompletion, OffersEachProgramsOwnWords) {
  zantest::TempDir dir;
  dir.Write("My Pic.ans", "x");
  dir.Write("loud.ANS", "x");
  dir.Write("notes.txt", "x");
  dir.MakeDirectory("sub folder");
  using Set = std::set<std::string>;
  const struct {
    std::vector<std::string> words;
    Set offered;
  } cases[] = {
      {{"zanpro", ""}, {"S", "My Pic.ans", "loud.ANS", "sub folder"}},
      {{"zanpro", "sub folder", ""}, {"S"}},
      {{"zanrun", "--cell-width", ""}, {"8", "9"}},
      {{"zanrun", "--png", "n"}, {"notes.txt"}},
      {{"zanrun", "--text", "--", "true", "-"}, {}},
      {{"zanrun", "--text", "true", "n"}, {"notes.txt"}},
      {{"zancom", ""}, {"/C", "--help", "-h", "--version"}},
      {{"zancom", "/C", "ty"}, {"TYPE"}},
      {{"zancom", "/C", "TYPE", "M"}, {"My Pic.ans"}},
      {{"zansauce", ""}, {"My Pic.ans", "loud.ANS", "sub folder"}},
      {{"zanpic", "--png", ""}, {"My Pic.ans", "loud.ANS", "sub folder"}},
      {{"zanpic", "--cell-width", ""}, {"8", "9"}},
      {{"zanpic", "-o", "s"}, {"sub folder"}},
      {{"zansauce", "-"}, {"-", "--", "--json", "--help", "-h", "--version"}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += "[" + w + "]";
    SCOPED_TRACE(line);
    EXPECT_EQ(Offered(c.words, dir.path()), c.offered);
  }
}

}  // namespace
