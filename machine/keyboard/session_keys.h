// Key scripts for headless sessions: characters stand for themselves,
// {NAME} is a key (ENTER ESC SPACE BS TAB UP DOWN LEFT RIGHT HOME END PGUP
// PGDN INS DEL F1-F12 ALT-A..ALT-Z ALT-0..ALT-9), and F1-F12 and the cursor
// keys with SHIFT-, CTRL- or ALT- before them ({CTRL-F1}) are the PC's keys
// with that modifier (modified_keys.h); {{ is a {.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/session/console_segment.h"

namespace machine {

// The BIOS key a PC keyboard gives for a character byte (code page 437).
BiosKey KeyForCharacter(std::uint8_t character);
// The BIOS key of a {NAME}, or nothing for an unknown name.
std::optional<BiosKey> KeyForName(std::string_view name);
// The keys of a script; false and a message in `error` for a bad one.
bool ParseKeyScript(std::string_view script, std::vector<BiosKey>& keys, std::string& error);

}  // namespace machine
