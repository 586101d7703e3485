// F1-F12 and the cursor keys with Shift, Ctrl or Alt held: the PC's BIOS
// gives each its own scan code (character 0), as the IBM PC/AT's keyboard
// BIOS (INT 16h) with the enhanced keyboard gives them, in the tables of
// extended codes of the standard references: IBM's "Personal System/2 and
// Personal Computer BIOS Interface Technical Reference" (1987), keyboard
// section, and the INT 16h entry of Ralf Brown's Interrupt List. Shift with
// a cursor key is the key itself. With more than one held the BIOS takes
// Alt first, then Ctrl, then Shift, and so does WithModifiers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "machine/session/console_segment.h"

namespace machine {

// Modifier bits as xterm counts them (its parameter is 1 + these).
inline constexpr unsigned kShiftHeld = 1;
inline constexpr unsigned kAltHeld = 2;
inline constexpr unsigned kCtrlHeld = 4;

struct ModifiedKey {
  std::string_view name;  // the key script's name
  BiosKey plain, shift, ctrl, alt;
};

inline constexpr std::array<ModifiedKey, 22> kModifiedKeys = {{
    //  name     plain   Shift   Ctrl    Alt
    {"F1", 0x3B00, 0x5400, 0x5E00, 0x6800},
    {"F2", 0x3C00, 0x5500, 0x5F00, 0x6900},
    {"F3", 0x3D00, 0x5600, 0x6000, 0x6A00},
    {"F4", 0x3E00, 0x5700, 0x6100, 0x6B00},
    {"F5", 0x3F00, 0x5800, 0x6200, 0x6C00},
    {"F6", 0x4000, 0x5900, 0x6300, 0x6D00},
    {"F7", 0x4100, 0x5A00, 0x6400, 0x6E00},
    {"F8", 0x4200, 0x5B00, 0x6500, 0x6F00},
    {"F9", 0x4300, 0x5C00, 0x6600, 0x7000},
    {"F10", 0x4400, 0x5D00, 0x6700, 0x7100},
    {"F11", 0x8500, 0x8700, 0x8900, 0x8B00},  // enhanced keyboard only
    {"F12", 0x8600, 0x8800, 0x8A00, 0x8C00},  //
    {"UP", 0x4800, 0x4800, 0x8D00, 0x9800},   // the cursor keys: Ctrl and Alt codes of the enhanced keyboard
    {"DOWN", 0x5000, 0x5000, 0x9100, 0xA000},
    {"LEFT", 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {"RIGHT", 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {"HOME", 0x4700, 0x4700, 0x7700, 0x9700},
    {"END", 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {"PGUP", 0x4900, 0x4900, 0x8400, 0x9900},
    {"PGDN", 0x5100, 0x5100, 0x7600, 0xA100},
    {"INS", 0x5200, 0x5200, 0x9200, 0xA200},
    {"DEL", 0x5300, 0x5300, 0x9300, 0xA300},
}};
static_assert(kModifiedKeys.size() == 22, "F1-F12 and ten cursor keys");

// The key `plain` with the modifiers held (bits as above), as the BIOS
// gives it; `plain` itself when it has no row or none is held.
constexpr BiosKey WithModifiers(BiosKey plain, unsigned held) {
  for (const ModifiedKey& k : kModifiedKeys) {
    if (k.plain != plain) continue;
    if (held & kAltHeld) return k.alt;
    if (held & kCtrlHeld) return k.ctrl;
    if (held & kShiftHeld) return k.shift;
    return k.plain;
  }
  return plain;
}

}  // namespace machine
