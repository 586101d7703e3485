// The keys the programs act on, as PollKey gives them: the character of an
// ordinary key, the scan code of an extended one (extended_key_flag 1).
// Taken from the key decoder's own keys, so that a program tests for the
// very key the keyboard gives.
#pragma once

#include <cstdint>

#include "machine/keyboard/key_decoder.h"

// Ordinary keys: the character.
inline constexpr std::uint8_t kEnter = machine::KeyChar(machine::kKeyEnter);
inline constexpr std::uint8_t kEscape = machine::KeyChar(machine::kKeyEsc);
inline constexpr std::uint8_t kBackspace = machine::KeyChar(machine::kKeyBackspace);
inline constexpr std::uint8_t kSpace = machine::KeyChar(machine::KeyOfAscii(' '));

// Extended keys: the scan code.
inline constexpr std::uint8_t kScanF1 = machine::KeyScan(machine::kKeyF1);
inline constexpr std::uint8_t kScanF2 = machine::KeyScan(machine::kKeyF2);
inline constexpr std::uint8_t kScanF5 = machine::KeyScan(machine::kKeyF5);
inline constexpr std::uint8_t kScanHome = machine::KeyScan(machine::kKeyHome);
inline constexpr std::uint8_t kScanUp = machine::KeyScan(machine::kKeyUp);
inline constexpr std::uint8_t kScanLeft = machine::KeyScan(machine::kKeyLeft);
inline constexpr std::uint8_t kScanRight = machine::KeyScan(machine::kKeyRight);
inline constexpr std::uint8_t kScanPageUp = machine::KeyScan(machine::kKeyPgUp);
inline constexpr std::uint8_t kScanEnd = machine::KeyScan(machine::kKeyEnd);
inline constexpr std::uint8_t kScanDown = machine::KeyScan(machine::kKeyDown);
inline constexpr std::uint8_t kScanPageDown = machine::KeyScan(machine::kKeyPgDn);
inline constexpr std::uint8_t kScanAltK = machine::KeyScan(machine::AltKey('K'));
inline constexpr std::uint8_t kScanAltS = machine::KeyScan(machine::AltKey('S'));

// A key the terminal has only begun to send: a lone ESC, which the key
// decoder holds for a moment in case a sequence follows. PollKey gives it
// once the moment is over.
bool KeyBeingSent();
