// DOS names for host names. A host name that is a valid 8.3 name shows in
// capitals; any other (long, several dots, a leading dot, bytes DOS forbids,
// or one that another name of the directory already claims) shows as an
// alias BASIS~N.EXT. The aliases of a directory are a function of its names
// alone: names are taken in the order of their bytes, valid 8.3 names claim
// themselves first, then each other name takes the smallest free N.
//
// Names are bytes (code page 437 on the DOS side); only a-z and A-Z have a
// case. Bytes from 80h pass through unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// Bytes that may not appear in a DOS file name: the wildcards, the
// separators and the characters DOS reserves, and control bytes.
constexpr bool IsForbiddenNameByte(std::uint8_t b) {
  if (b < 0x20) return true;
  switch (b) {
    case '*': case '?': case '<': case '>': case '|': case '"': case '+': case ',':
    case ';': case '=': case '[': case ']': case '/': case '\\': case ':':
      return true;
    default:
      return false;
  }
}

constexpr std::uint8_t UpperAscii(std::uint8_t b) {
  return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 'a' + 'A') : b;
}
std::string UpperAscii(std::string_view s);
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// True when `name` is a DOS 8.3 name in any case: 1 to 8 bytes, optionally a
// dot and 1 to 3 bytes, none of them blank, dot or forbidden.
bool IsValidShortName(std::string_view name);

// The DOS names of one directory's entries, in the order of `host_names`
// (which must not hold "." or ".." and may come in any order).
std::vector<std::string> ShortNamesOf(const std::vector<std::string>& host_names);

// A search pattern or a DOS name as DOS compares them: 8 bytes of basis and 3
// of extension, blank-padded, letters in capitals; in a pattern '*' fills its
// part with '?', and '?' matches any byte, the padding blank included (so
// "*.??_" matches only a three-byte extension ending in '_').
using FcbName = std::array<std::uint8_t, 11>;
FcbName ToFcbName(std::string_view name);
bool FcbMatches(const FcbName& pattern, const FcbName& name);

}  // namespace machine
