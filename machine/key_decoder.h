// Terminal input bytes to BIOS keys (scan code << 8 | character; character 0
// for an extended key), the US keyboard layout.
//
// Terminals send function, cursor and Alt keys as sequences that start with
// ESC, and ESC itself is a key. Each lookup has three answers, as tmux's
// tty-keys has: a complete sequence (one key, or an unknown sequence swallowed
// whole), a partial one (more bytes may follow: wait), or no sequence (ESC is
// the Esc key, or Alt with the byte after it). A partial sequence waits at
// most kEscapeDelay_ns after its ESC came; the time is an argument, so a lone
// ESC is told from a sequence without sleeping, and the unfinished bytes live
// in the console segment so that they survive from one program to the next.
//
// UTF-8 input becomes the code page 437 byte of its character; characters the
// code page lacks are dropped. Bytes with the high bit set are never Alt
// (the 8-bit meta form), since UTF-8 uses them.
//
// Split reads give the keys one read would give, as long as the pieces come
// within the escape delay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/console_segment.h"

namespace machine {

// How long an ESC waits for the rest of a sequence. Terminals send a key's
// sequence in one write; 30 ms is short for a person and long for a pty or a
// local network.
inline constexpr std::int64_t kEscapeDelay_ns = 30'000'000;

// Decodes n bytes (n may be 0: only time passed) that arrived at now_ns
// (monotonic), appending the keys to out.
void DecodeKeys(KeyDecoderState& state, const std::uint8_t* bytes, std::size_t n, std::int64_t now_ns,
                std::vector<BiosKey>& out);

// The monotonic time at which a pending sequence must be resolved by a call
// of DecodeKeys (with n 0), or -1 when nothing waits for time.
std::int64_t DecoderDeadline(const KeyDecoderState& state);

// The key an ASCII byte gives on a US keyboard (0 for bytes from 80h up),
// and the key of Alt held with a printable byte (0 for others).
BiosKey KeyOfAscii(std::uint8_t byte);
BiosKey AltKey(std::uint8_t byte);

// The PC keys the decoder produces for the terminal's extended keys.
inline constexpr BiosKey kKeyEsc = MakeKey(0x01, 0x1B);
inline constexpr BiosKey kKeyEnter = MakeKey(0x1C, 0x0D);
inline constexpr BiosKey kKeyBackspace = MakeKey(0x0E, 0x08);
inline constexpr BiosKey kKeyTab = MakeKey(0x0F, 0x09);
inline constexpr BiosKey kKeyShiftTab = MakeKey(0x0F, 0);
inline constexpr BiosKey kKeyF1 = MakeKey(0x3B, 0);
inline constexpr BiosKey kKeyF2 = MakeKey(0x3C, 0);
inline constexpr BiosKey kKeyF3 = MakeKey(0x3D, 0);
inline constexpr BiosKey kKeyF4 = MakeKey(0x3E, 0);
inline constexpr BiosKey kKeyF5 = MakeKey(0x3F, 0);
inline constexpr BiosKey kKeyF6 = MakeKey(0x40, 0);
inline constexpr BiosKey kKeyF7 = MakeKey(0x41, 0);
inline constexpr BiosKey kKeyF8 = MakeKey(0x42, 0);
inline constexpr BiosKey kKeyF9 = MakeKey(0x43, 0);
inline constexpr BiosKey kKeyF10 = MakeKey(0x44, 0);
inline constexpr BiosKey kKeyF11 = MakeKey(0x85, 0);
inline constexpr BiosKey kKeyF12 = MakeKey(0x86, 0);
inline constexpr BiosKey kKeyHome = MakeKey(0x47, 0);
inline constexpr BiosKey kKeyUp = MakeKey(0x48, 0);
inline constexpr BiosKey kKeyPgUp = MakeKey(0x49, 0);
inline constexpr BiosKey kKeyLeft = MakeKey(0x4B, 0);
inline constexpr BiosKey kKeyRight = MakeKey(0x4D, 0);
inline constexpr BiosKey kKeyEnd = MakeKey(0x4F, 0);
inline constexpr BiosKey kKeyDown = MakeKey(0x50, 0);
inline constexpr BiosKey kKeyPgDn = MakeKey(0x51, 0);
inline constexpr BiosKey kKeyIns = MakeKey(0x52, 0);
inline constexpr BiosKey kKeyDel = MakeKey(0x53, 0);

}  // namespace machine
