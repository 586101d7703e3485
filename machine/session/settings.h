// The settings a program takes from its environment, read once at its start
// into one table (Pc::Start for the DOS programs, main for zanrun), parsed,
// with the one message for a wrong value, and handed down to the services
// that act on them. Nothing else reads the environment (.ci/house-rules).
//
// A user's setting that is set but empty is not set, but for ZAN (an empty
// program directory is one the user gave). TERM keeps its empty value for
// the message that tells it, and the session's own variables
// (session_variables.h) are kept as they are passed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/session/line_speed.h"

namespace machine {

// A variable the suite reads.
struct SettingName {
  const char* name;
  bool in_manual;     // a user's setting: the manual pages list it under ENVIRONMENT
  bool empty_counts;  // set but empty is a value; else it is not set
};

inline constexpr SettingName kSettingNames[] = {
    {"ZAN", true, true},                     // the program directory
    {"ZAN_DRIVE_C", true, false},            // the host folder drive C: stands for
    {"ZAN_FONT", true, false},               // the console font of the pictures drawn
    {"ZAN_SAUCE", true, false},              // a picture's own record followed
    {"ZAN_COLUMNS", true, false},            // the text mode's width for every picture TYPE types
    {"ZAN_BRIGHT_BACKGROUND", true, false},  // what bit 7 shows, either way
    {"ZAN_TRUECOLOR", true, false},          // 24-bit colour, either way
    {"ZAN_BAUD", true, false},               // TYPE at a line speed
    {"NO_COLOR", true, false},               // plain text into pipes and files
    {"ZAN_TRASH", true, false},              // ALT-K to the trash, or (0) deleted outright
    {"COLORTERM", true, false},              // the terminal says it takes 24-bit colour
    {"TERM", false, true},                   // the terminal's kind and terminfo entry
    {"STY", false, false},                   // inside GNU screen
    {"TMUX", false, false},                  // inside tmux
    {"TERMINFO", false, false},              // where terminfo entries lie
    {"TERMINFO_DIRS", false, false},
    {"HOME", false, false},
    {"XDG_DATA_HOME", false, false},  // where the home trash lies
    {"XTERM_VERSION", false, false},  // xterm, which keeps the title it had
    {"VISUAL", false, false},  // the host's editor for F2
    {"EDITOR", false, false},
    {"TMPDIR", false, false},  // where temporary files go
    {"ZANRT_CONSOLE", false, true},  // the session's own (session_variables.h)
    {"ZANRT_NAMES", false, true},
    {"ZANRT_WAKE", false, true},
    {"ZANRT_IDLE", false, true},
    {"ZANRT_TAIL", false, true},
};

struct Settings {
  std::optional<std::string> program_directory;  // ZAN
  std::string drive_c = "/";                     // ZAN_DRIVE_C, else the root
  std::optional<std::string> font;               // ZAN_FONT
  bool sauce = false;                            // ZAN_SAUCE, and not 0
  int columns = 0;                               // ZAN_COLUMNS, 1 to kMaxColumns; else 0, none asked
  std::optional<bool> bright_background;         // ZAN_BRIGHT_BACKGROUND: not 0, or 0
  LineSpeed line_speed;                          // ZAN_BAUD, instant when unset or wrong
  std::string line_speed_error;                  // the one message for a wrong ZAN_BAUD, else empty
  bool no_color = false;                         // NO_COLOR
  bool trash = true;                             // ZAN_TRASH, unless 0

  // What tells whether the terminal takes 24-bit colour (text_picture.h).
  std::optional<std::string> truecolor;  // ZAN_TRUECOLOR
  std::optional<std::string> colorterm;
  std::optional<std::string> term;
  std::optional<std::string> sty;
  std::optional<std::string> tmux;
  std::optional<std::string> xterm_version;
  // Where ncurses would look for the terminal's entry (terminfo.h).
  std::vector<std::string> terminfo_folders;

  std::optional<std::string> visual;
  std::optional<std::string> editor;
  // The home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash; "" for none.
  std::string home_trash;
  std::string temporary_folder = "/tmp";  // TMPDIR, else /tmp

  // The session's own variables, as passed.
  std::optional<std::string> console;
  std::optional<std::string> names;
  std::optional<std::string> wake;
  std::optional<std::string> idle;
  std::optional<std::string> tail;

  // The whole environment as it was read, "NAME=value" each, in its order.
  std::vector<std::string> environment;
};

// The table, from this process's environment as it stands.
Settings ReadSettings();

// Who started this process, of the session's variables alone: the host's
// manners ask it before any PC (and so any table) is made, as the process
// begins, before the PC's start takes those variables out of the
// environment.
struct StartedBy {
  bool loader = false;  // ZANRT_TAIL: a program of the suite, through the loader
  bool runner = false;  // ZANRT_WAKE: a runner's session
};
StartedBy ReadStartedBy();

// The environment as it stands now, "NAME=value" each, for a child to
// inherit and for what the spawner and the loader look up in it (PATH, the
// session's descriptors): not settings of the program, since the PC's start
// sets the session's variables in it.
std::vector<std::string> EnvironmentNow();
// The value of `name` in such an environment, if it is there.
std::optional<std::string> ValueIn(const std::vector<std::string>& environment, std::string_view name);

}  // namespace machine
