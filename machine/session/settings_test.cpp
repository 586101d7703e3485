// The table of settings: each read by its row's rule, and the manual pages
// and the README listing exactly the user's settings the table holds.
#include "machine/session/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "testing/folders.h"
#include "testing/scoped_variable.h"

namespace machine {
namespace {

using zantest::ScopedVariable;

// A file that cannot be opened gives an empty text, which the callers then see as a list with
// every user's setting missing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The settings a manual page lists: the names on the line after each .TP of
// its ENVIRONMENT section.
std::set<std::string> ManualSettings(const std::string& roff) {
  std::set<std::string> names;
  std::istringstream lines(roff);
  std::string line;
  bool in_section = false, tagged = false;
  const std::regex name("^[A-Z][A-Z0-9_]*$");
  while (std::getline(lines, line)) {
    if (line.rfind(".SH", 0) == 0) {
      // Each heading decides afresh, so the section ends at the next .SH whatever its title is.
      in_section = line.find("ENVIRONMENT") != std::string::npos;
      continue;
    }
    if (!in_section) continue;
    if (line == ".TP") {
      tagged = true;
      continue;
    }
    if (!tagged) continue;
    // Cleared before the line is read, so only one line counts after each .TP; bold names in the
    // description below it are not taken as listed.
    tagged = false;
    std::istringstream words(line);
    std::string word;
    words >> word;  // .B or .BR
    while (words >> word) {
      // Splitting at blanks breaks a quoted separator such as ", " into pieces of quotes and
      // commas. Stripped, they are empty and fail the pattern, which wants a capital first.
      std::erase_if(word, [](char c) { return c == '"' || c == ','; });
      if (std::regex_match(word, name)) names.insert(word);
    }
  }
  return names;
}

// The settings the README names: `NAME=value`, `$NAME`, and the suite's
// own (`ZAN`, `ZAN_...`) in backquotes.
std::set<std::string> ReadmeSettings(const std::string& markdown) {
  std::set<std::string> names;
  // The closing backquote must follow the name or its value directly, so `ZANPRO.DEF` does not
  // match at all: the dot fits neither.
  const std::regex quoted("`(\\$?)([A-Z][A-Z0-9_]*)(=[^`]*)?`");
  for (std::sregex_iterator m(markdown.begin(), markdown.end(), quoted), end; m != end; ++m) {
    const std::string variable = (*m)[2];
    // A bare word in capitals, such as `TYPE`, matches the pattern too, so it needs one more sign
    // of being a variable: a dollar, a value, or the suite's own prefix.
    if ((*m)[1].length() > 0 || (*m)[3].matched || variable == "ZAN" || variable.rfind("ZAN_", 0) == 0) {
      names.insert(variable);
    }
  }
  return names;
}

std::set<std::string> TableSettings() {
  std::set<std::string> names;
  for (const SettingName& s : kSettingNames) {
    if (s.in_manual) names.insert(s.name);
  }
  return names;
}

// Asks about all rows, not just the user's: a document that mentions HOME is no mismatch here,
// though TableSettings leaves HOME out.
bool InTable(const std::string& name) {
  for (const SettingName& s : kSettingNames) {
    if (name == s.name) return true;
  }
  return false;
}

// What a list of documented names gets wrong against the table: the user's
// settings it lacks, and the names it has that the table does not read.
std::string Mismatch(const std::set<std::string>& documented, bool all_of_the_users) {
  std::string wrong;
  // Without this flag a partial list passes, as long as each name in it is in the table.
  if (all_of_the_users) {
    for (const std::string& name : TableSettings()) {
      if (documented.count(name) == 0) wrong += "missing " + name + "\n";
    }
  }
  for (const std::string& name : documented) {
    if (!InTable(name)) wrong += "not in the table " + name + "\n";
  }
  return wrong;
}

TEST(Settings, TheManualPagesAndTheReadmeListTheTable) {
  const std::string docs = zantest::SourceDir() + "/docs/man";
  // Gathered over all the pages before the comparison, so one page may list just some of the
  // settings, but together they must cover the user's rows.
  std::set<std::string> listed;
  for (const auto& page : std::filesystem::directory_iterator(docs)) {
    if (page.path().extension() != ".1") continue;
    for (const std::string& name : ManualSettings(ReadFile(page.path()))) {
      listed.insert(name);
      for (const SettingName& s : kSettingNames) {
        if (name == s.name) {
          // Mismatch would let through a name that is in the table but not meant for users, such
          // as TERM, so each page is checked for that here, where the message can still name the
          // page.
          EXPECT_TRUE(s.in_manual) << page.path() << " lists " << name;
        }
      }
    }
  }
  EXPECT_EQ(Mismatch(listed, true), "") << "the manual pages' ENVIRONMENT sections";
  const std::set<std::string> readme = ReadmeSettings(ReadFile(zantest::SourceDir() + "/README.md"));
  EXPECT_EQ(Mismatch(readme, true), "") << "README.md";
}

TEST(Settings, AListThatMissesOrAddsASettingIsSeen) {
  // Holds one trap for each rule of the parser: two names on one tag line, a bold name on a line
  // not following .TP, and a tagged name in a later section. ZAN_COLOUR is deliberately not in the
  // table.
  const std::string page =
      ".SH ENVIRONMENT\n.TP\n.B ZAN\nThe folder.\n.TP\n.BR COLORTERM \", \" ZAN_COLOUR\nColours.\n"
      ".B NO_COLOR\nnamed in prose, not listed\n.SH SEE ALSO\n.TP\n.B ZAN_BAUD\n";
  EXPECT_EQ(ManualSettings(page), (std::set<std::string>{"ZAN", "COLORTERM", "ZAN_COLOUR"}));
  const std::string wrong = Mismatch(ManualSettings(page), true);
  EXPECT_NE(wrong.find("not in the table ZAN_COLOUR\n"), std::string::npos) << wrong;
  EXPECT_NE(wrong.find("missing ZAN_BAUD\n"), std::string::npos) << wrong;
  // The newline in the sought text matters: without a line end, "missing ZAN" would also be found
  // in "missing ZAN_BAUD".
  EXPECT_EQ(wrong.find("missing ZAN\n"), std::string::npos) << wrong;
  EXPECT_EQ(ReadmeSettings("`ZAN_FONT`, `ZANPRO.DEF`, `TYPE`, `$VISUAL`, `NO_COLOR=1`, `ZAN_PAGE=2`"),
            (std::set<std::string>{"ZAN_FONT", "VISUAL", "NO_COLOR", "ZAN_PAGE"}));
}

TEST(Settings, EachIsReadByItsRowsRule) {
  struct Case {
    const char* name;
    const char* value;  // nullptr: unset
    const char* shown;  // what the table holds, as text
  };
  // The brackets keep a value that is set but empty, "[]", apart from one that is not set.
  auto shown = [](const std::optional<std::string>& v) { return v ? "[" + *v + "]" : std::string("unset"); };
  auto flag = [](std::optional<bool> v) { return v ? (*v ? "yes" : "no") : "unset"; };
  // A case for a variable with no branch here gives "?" and so fails, unless a branch is added
  // with it.
  auto field = [&](const Settings& s, const std::string& name) -> std::string {
    if (name == "ZAN") return shown(s.program_directory);
    if (name == "ZAN_DRIVE_C") return s.drive_c;
    if (name == "ZAN_FONT") return shown(s.font);
    if (name == "ZAN_SAUCE") return s.sauce ? "yes" : "no";
    if (name == "ZAN_BRIGHT_BACKGROUND") return flag(s.bright_background);
    // The speed, a blank, then the message: "2400 " with its trailing blank means no error, while
    // "2400x" falls back to 0 and brings the message along.
    if (name == "ZAN_BAUD") return std::to_string(s.line_speed.baud()) + " " + s.line_speed_error;
    if (name == "NO_COLOR") return s.no_color ? "yes" : "no";
    if (name == "TERM") return shown(s.term);
    if (name == "VISUAL") return shown(s.visual);
    if (name == "ZANRT_TAIL") return shown(s.tail);
    return "?";
  };
  const Case cases[] = {
      {"ZAN", "", "[]"},  // an empty program directory is one the user gave
      {"ZAN", nullptr, "unset"},
      {"ZAN_DRIVE_C", "", "/"},
      {"ZAN_DRIVE_C", "/srv/dos", "/srv/dos"},
      {"ZAN_FONT", "", "unset"},
      {"ZAN_SAUCE", "", "no"},
      {"ZAN_SAUCE", "0", "no"},
      {"ZAN_SAUCE", "yes", "yes"},
      {"ZAN_BRIGHT_BACKGROUND", "", "unset"},
      {"ZAN_BRIGHT_BACKGROUND", "0", "no"},
      {"ZAN_BRIGHT_BACKGROUND", "1", "yes"},
      {"ZAN_BAUD", "", "0 "},
      {"ZAN_BAUD", "2400", "2400 "},
      {"ZAN_BAUD", "2400x", "0 ZAN_BAUD is a line speed from 300 to 115200 bits a second, or 0 for none"},
      {"NO_COLOR", "", "no"},
      {"NO_COLOR", "1", "yes"},
      {"TERM", "", "[]"},  // told as empty, not as unset
      {"VISUAL", "", "unset"},
      {"ZANRT_TAIL", "", "[]"},  // a parent's empty tail is still the tail
  };
  for (const Case& c : cases) {
    // Made before ReadSettings runs and living for one turn of the loop. Only the field of the
    // variable under test is compared, so the rest of the environment may hold anything.
    ScopedVariable variable(c.name, c.value);
    EXPECT_EQ(field(ReadSettings(), c.name), c.shown) << c.name << "=" << (c.value ? c.value : "(unset)");
  }
}

TEST(Settings, TheEnvironmentNowIsLookedUpByWholeNames) {
  // PATHS stands before PATH to show that a longer name is passed over, and PATH stands twice to
  // show that the first entry wins. EMPTY gives an empty string, not nullopt.
  const std::vector<std::string> env = {"PATHS=/no", "PATH=/first", "PATH=/second", "EMPTY="};
  EXPECT_EQ(ValueIn(env, "PATH"), "/first");
  EXPECT_EQ(ValueIn(env, "EMPTY"), "");
  EXPECT_EQ(ValueIn(env, "PAT"), std::nullopt);
  // Set only now, to show that EnvironmentNow reads the environment at the moment of the call.
  ScopedVariable later("ZANT_SETTINGS_LATER", "set");
  EXPECT_EQ(ValueIn(EnvironmentNow(), "ZANT_SETTINGS_LATER"), "set");
}

}  // namespace
}  // namespace machine
