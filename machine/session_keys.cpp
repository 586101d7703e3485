/*
 * Turns characters, key names and whole key scripts into BiosKey values, which pair a scan code
 * with a character byte. ParseKeyScript walks a script once, sending names in braces to KeyForName
 * and other text through code page 437 to KeyForCharacter. Both lookups share the ASCII scan code
 * table, which is indexed from 20h, so a character must be known to lie in its range before it is
 * looked up.
 */
#include "machine/session_keys.h"

#include <array>

#include "machine/glyphs.h"

namespace machine {
namespace {

// US keyboard scan codes of the printable ASCII characters, 20h to 7Eh.
//                                       sp    !     "     #     $     %     &     '
constexpr std::array<std::uint8_t, 95> kScanOfAscii = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,
    //  (     )     *     +     ,     -     .     /
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    //  0     1     2     3     4     5     6     7     8     9
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
    //  :     ;     <     =     >     ?     @
    0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,
    //  A-Z
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    //  [     \     ]     ^     _     `
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,
    //  a-z
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    //  {     |     }     ~
    0x1A, 0x2B, 0x1B, 0x29};

// Keys that type no character carry 0 as their character, leaving the scan code to tell them
// apart.
struct NamedKey {
  std::string_view name;
  BiosKey key;
};

//                        name     scan  char
constexpr NamedKey kNamedKeys[] = {
    {"ENTER", MakeKey(0x1C, 0x0D)}, {"ESC", MakeKey(0x01, 0x1B)},  {"SPACE", MakeKey(0x39, 0x20)},
    {"BS", MakeKey(0x0E, 0x08)},    {"TAB", MakeKey(0x0F, 0x09)},  {"UP", MakeKey(0x48, 0)},
    {"DOWN", MakeKey(0x50, 0)},     {"LEFT", MakeKey(0x4B, 0)},    {"RIGHT", MakeKey(0x4D, 0)},
    {"HOME", MakeKey(0x47, 0)},     {"END", MakeKey(0x4F, 0)},     {"PGUP", MakeKey(0x49, 0)},
    {"PGDN", MakeKey(0x51, 0)},     {"INS", MakeKey(0x52, 0)},     {"DEL", MakeKey(0x53, 0)},
    {"F1", MakeKey(0x3B, 0)},       {"F2", MakeKey(0x3C, 0)},      {"F3", MakeKey(0x3D, 0)},
    {"F4", MakeKey(0x3E, 0)},       {"F5", MakeKey(0x3F, 0)},      {"F6", MakeKey(0x40, 0)},
    {"F7", MakeKey(0x41, 0)},       {"F8", MakeKey(0x42, 0)},      {"F9", MakeKey(0x43, 0)},
    {"F10", MakeKey(0x44, 0)},      {"F11", MakeKey(0x85, 0)},     {"F12", MakeKey(0x86, 0)},
};

// Alt scan codes: letters by their key's scan code, digits 78h (1) to 81h (0).
constexpr std::uint8_t kAltDigitScan[10] = {0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};

}  // namespace

BiosKey KeyForCharacter(std::uint8_t c) {
  if (c >= 0x20 && c <= 0x7E) return MakeKey(kScanOfAscii[c - 0x20], c);
  switch (c) {
    case 0x0D: return MakeKey(0x1C, 0x0D);
    case 0x1B: return MakeKey(0x01, 0x1B);
    case 0x08: return MakeKey(0x0E, 0x08);
    case 0x09: return MakeKey(0x0F, 0x09);
    default: break;
  }
  // Code 3 looks up 'c' (63h - 20h = index 67) and gets scan code 2Eh, keeping 3 as the character.
  if (c >= 1 && c <= 26) return MakeKey(kScanOfAscii['a' + c - 1 - 0x20], c);  // Ctrl+letter
  return MakeKey(0, c);  // typed on the numeric pad with Alt held, as on a PC
}

// Names match exactly, in capitals: "ALT-A" gives scan code 1Eh with character 0, and "ALT-1"
// gives 78h, but "ALT-a" is unknown.
std::optional<BiosKey> KeyForName(std::string_view name) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) return k.key;
  }
  if (name.size() == 5 && name.substr(0, 4) == "ALT-") {
    char c = name[4];
    if (c >= 'A' && c <= 'Z') return MakeKey(kScanOfAscii[c - 0x20], 0);
    if (c >= '0' && c <= '9') return MakeKey(kAltDigitScan[c - '0'], 0);
  }
  return std::nullopt;
}

// Keys are appended to what the vector already holds. On failure error is set and the keys parsed
// before the bad spot remain, so a caller that wants all or nothing must discard them. On success
// error is left untouched.
bool ParseKeyScript(std::string_view script, std::vector<BiosKey>& keys, std::string& error) {
  std::size_t i = 0;
  while (i < script.size()) {
    unsigned char c = static_cast<unsigned char>(script[i]);
    if (c == '{') {
      // Must be tested before the search for a closing brace, or "{{" would start a key name. A
      // single "}" outside a name needs no doubling and is typed as itself.
      if (i + 1 < script.size() && script[i + 1] == '{') {
        keys.push_back(KeyForCharacter('{'));
        i += 2;
        continue;
      }
      std::size_t close = script.find('}', i);
      if (close == std::string_view::npos) {
        error = "unclosed { in the keys";
        return false;
      }
      // "{}" yields an empty name, which no key has, so it fails as unknown.
      std::string_view name = script.substr(i + 1, close - i - 1);
      auto key = KeyForName(name);
      if (!key) {
        error = "unknown key {" + std::string(name) + "}";
        return false;
      }
      keys.push_back(*key);
      i = close + 1;
      continue;
    }
    // UTF-8 characters are typed as their code page 437 byte.
    std::uint32_t code_point = c;
    std::size_t length = 1;
    if (c >= 0xC0) {
      length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      // Keeps the reads of script[i + k] below inside the script.
      if (i + length > script.size()) {
        error = "broken UTF-8 in the keys";
        return false;
      }
      // The mask keeps the lead byte's payload: 1Fh, 0Fh or 07h for 2, 3 or 4 bytes. C3 A9 gives
      // 3, then 3 << 6 | 29h = E9h.
      code_point = c & (0x3F >> (length - 1));
      for (std::size_t k = 1; k < length; ++k) code_point = code_point << 6 | (static_cast<unsigned char>(script[i + k]) & 0x3F);
    }
    int byte = UnicodeToCp437(code_point);
    if (byte < 0) {
      error = "a character of the keys has no code page 437 form";
      return false;
    }
    keys.push_back(KeyForCharacter(static_cast<std::uint8_t>(byte)));
    // length counts bytes of the script, not characters, so a multibyte sequence is passed whole.
    i += length;
  }
  return true;
}

}  // namespace machine
