/*
 * Reads the process environment into one Settings value. Named finds a variable's row in the
 * table, Value applies that row's rule for empty values, and ReadSettings turns what is left into
 * typed fields, keeping a field's default where nothing usable is given. ReadStartedBy asks only
 * whether two variables are present. EnvironmentNow copies the raw list, and ValueIn searches such
 * a copy.
 */
#include "machine/session/settings.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "machine/session/screen.h"
#include "machine/session/terminfo.h"

extern char** environ;

namespace machine {
namespace {

const SettingName& Named(std::string_view name) {
  for (const SettingName& s : kSettingNames) {
    if (name == s.name) return s;
  }
  std::abort();  // every name read is in the table
}

// The value of a variable of the table, by its row's rule for empty values.
std::optional<std::string> Value(const char* name) {
  const SettingName& row = Named(name);
  const char* v = std::getenv(row.name);
  if (v == nullptr || (*v == '\0' && !row.empty_counts)) return std::nullopt;
  return std::string(v);
}

const char* Pointer(const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; }

}  // namespace

Settings ReadSettings() {
  Settings s;
  s.program_directory = Value("ZAN");
  if (auto c = Value("ZAN_DRIVE_C")) s.drive_c = *c;
  s.font = Value("ZAN_FONT");
  if (auto v = Value("ZAN_SAUCE")) s.sauce = *v != "0";
  // A width that is no number from 1 to kMaxColumns asks for none.
  if (auto v = Value("ZAN_COLUMNS"); v && (*v)[0] >= '1' && (*v)[0] <= '9' && v->size() <= 4) {
    // The checks above keep stoi from throwing: it sees a leading digit and at most four
    // characters. It stops at the first non-digit, so "80x" gives 80 and the search on the next
    // line turns it down; "400" passes that search but exceeds kMaxColumns, so columns stays 0.
    const int n = std::stoi(*v);
    if (v->find_first_not_of("0123456789") == std::string::npos && n <= kMaxColumns) s.columns = n;
  }
  if (auto v = Value("ZAN_BRIGHT_BACKGROUND")) s.bright_background = *v != "0";
  // Kept in a named variable because Pointer hands out the string's own buffer, which has to
  // outlive the parse.
  const std::optional<std::string> baud = Value(kLineSpeedVariable);
  if (!ParseLineSpeed(kLineSpeedVariable, Pointer(baud), s.line_speed, s.line_speed_error)) s.line_speed = LineSpeed();
  s.no_color = Value("NO_COLOR").has_value();
  if (auto v = Value("ZAN_TRASH")) s.trash = *v != "0";
  s.truecolor = Value("ZAN_TRUECOLOR");
  s.colorterm = Value("COLORTERM");
  s.term = Value("TERM");
  s.sty = Value("STY");
  s.tmux = Value("TMUX");
  s.xterm_version = Value("XTERM_VERSION");
  s.terminfo_folders =
      TerminfoFolders(Pointer(Value("TERMINFO")), Pointer(Value("HOME")), Pointer(Value("TERMINFO_DIRS")));
  s.visual = Value("VISUAL");
  s.editor = Value("EDITOR");
  // Only absolute places count, as desktops take them.
  if (auto data = Value("XDG_DATA_HOME"); data && (*data)[0] == '/') {
    s.home_trash = *data + "/Trash";
  } else if (auto home = Value("HOME"); home && (*home)[0] == '/') {
    // A home of "/" gives "/.local/share/Trash", without a doubled slash.
    s.home_trash = *home + (home->back() == '/' ? "" : "/") + ".local/share/Trash";
  }
  if (auto t = Value("TMPDIR")) s.temporary_folder = *t;
  s.console = Value("ZANRT_CONSOLE");
  s.names = Value("ZANRT_NAMES");
  s.wake = Value("ZANRT_WAKE");
  s.idle = Value("ZANRT_IDLE");
  s.tail = Value("ZANRT_TAIL");
  s.environment = EnvironmentNow();
  return s;
}

StartedBy ReadStartedBy() {
  // Presence alone counts, so an empty tail still marks a start by the loader.
  return {std::getenv(Named("ZANRT_TAIL").name) != nullptr, std::getenv(Named("ZANRT_WAKE").name) != nullptr};
}

std::vector<std::string> EnvironmentNow() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

std::optional<std::string> ValueIn(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& e : environment) {
    // The size test comes first so that the index stays inside the entry. The '=' forces a whole
    // name: "PATHS=/no" has 'S' there when PATH is sought.
    if (e.size() > name.size() && e[name.size()] == '=' && e.compare(0, name.size(), name) == 0) {
      return e.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace machine
