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

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/session/console_segment.h"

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

// The key each ASCII byte gives on a US keyboard. Control bytes are the
// Ctrl+letter keys (character 1-26 with the letter's scan code), except the
// ones terminals send for Backspace (08h and 7Fh), Tab, Enter (0Dh, and the
// 0Ah that tmux sends for the keypad's Enter) and Esc; 00h is Ctrl-2's
// extended key 0300h, as on the PC.
//      x0      x1      x2      x3      x4      x5      x6      x7      x8      x9      xA      xB      xC      xD      xE      xF
inline constexpr std::array<BiosKey, 128> kAsciiKeys = {
    0x0300, 0x1E01, 0x3002, 0x2E03, 0x2004, 0x1205, 0x2106, 0x2207, 0x0E08, 0x0F09, 0x1C0D, 0x250B, 0x260C, 0x1C0D, 0x310E, 0x180F,  // 0x
    0x1910, 0x1011, 0x1312, 0x1F13, 0x1414, 0x1615, 0x2F16, 0x1117, 0x2D18, 0x1519, 0x2C1A, 0x011B, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F,  // 1x
    0x3920, 0x0221, 0x2822, 0x0423, 0x0524, 0x0625, 0x0826, 0x2827, 0x0A28, 0x0B29, 0x092A, 0x0D2B, 0x332C, 0x0C2D, 0x342E, 0x352F,  // 2x  sp ! " # $ % & ' ( ) * + , - . /
    0x0B30, 0x0231, 0x0332, 0x0433, 0x0534, 0x0635, 0x0736, 0x0837, 0x0938, 0x0A39, 0x273A, 0x273B, 0x333C, 0x0D3D, 0x343E, 0x353F,  // 3x  0-9 : ; < = > ?
    0x0340, 0x1E41, 0x3042, 0x2E43, 0x2044, 0x1245, 0x2146, 0x2247, 0x2348, 0x1749, 0x244A, 0x254B, 0x264C, 0x324D, 0x314E, 0x184F,  // 4x  @ A-O
    0x1950, 0x1051, 0x1352, 0x1F53, 0x1454, 0x1655, 0x2F56, 0x1157, 0x2D58, 0x1559, 0x2C5A, 0x1A5B, 0x2B5C, 0x1B5D, 0x075E, 0x0C5F,  // 5x  P-Z [ \ ] ^ _
    0x2960, 0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265, 0x2166, 0x2267, 0x2368, 0x1769, 0x246A, 0x256B, 0x266C, 0x326D, 0x316E, 0x186F,  // 6x  ` a-o
    0x1970, 0x1071, 0x1372, 0x1F73, 0x1474, 0x1675, 0x2F76, 0x1177, 0x2D78, 0x1579, 0x2C7A, 0x1A7B, 0x2B7C, 0x1B7D, 0x297E, 0x0E08,  // 7x  p-z { | } ~ DEL
};
static_assert(kAsciiKeys.size() == 128);

// The key an ASCII byte gives on a US keyboard (0 for bytes from 80h up),
// and the key of Alt held with a printable byte (0 for others): Alt with a
// digit row key has the scan code 78h-83h, Alt with the others the key's own.
constexpr BiosKey KeyOfAscii(std::uint8_t byte) { return byte < kAsciiKeys.size() ? kAsciiKeys[byte] : 0; }
constexpr BiosKey AltKey(std::uint8_t byte) {
  if (byte < 0x21 || byte > 0x7E) return 0;
  std::uint8_t scan = KeyScan(kAsciiKeys[byte]);
  if (scan >= 0x02 && scan <= 0x0D) scan = static_cast<std::uint8_t>(scan + 0x76);
  return MakeKey(scan, 0);
}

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
