// What a terminal's terminfo entry says of 24-bit colour, read from the
// compiled entry where ncurses keeps it, without the library: the extended
// capability RGB (of any type) or Tc (tmux's name for it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// True when the compiled entry (both the 16-bit and the 32-bit number
// formats) has RGB or Tc; false for anything that is not a sound entry.
bool EntrySaysTruecolor(const std::uint8_t* entry, std::size_t size);

// Where ncurses looks for entries, in order: $TERMINFO, ~/.terminfo, the
// members of $TERMINFO_DIRS (an empty one, or none, standing for
// /etc/terminfo, /lib/terminfo and /usr/share/terminfo). Null or empty
// arguments are not set.
std::vector<std::string> TerminfoFolders(const char* terminfo, const char* home, const char* terminfo_dirs);

// What the first entry of `term` in these folders says (a folder per first
// letter, or per its hex code: x/xterm or 78/xterm). A name with a slash, or
// none, has no entry.
bool TerminfoSaysTruecolor(std::string_view term, const std::vector<std::string>& folders);

}  // namespace machine
