// DOS names for host names, one name at a time: which bytes a DOS name may
// hold, how a host name reads in code page 437, the parts an alias is made
// of, and the FCB form searches compare. Which alias a name of a folder gets
// is the business of folder_names.h.
//
// DOS names are code page 437 bytes; host names are UTF-8 where they are
// valid UTF-8. Upper case is DOS's code page upper case (UpperCp437).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "machine/video/glyphs.h"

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
std::string UpperCp437(std::string_view s);
// Case-blind as DOS compares names: in code page 437 capitals.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// True when `name` is a DOS 8.3 name in any case: 1 to 8 bytes, optionally a
// dot and 1 to 3 bytes, none of them blank, dot or forbidden.
bool IsValidShortName(std::string_view name);

// A host name as code page 437 bytes: each UTF-8 character as its byte. A
// character the code page lacks, or a byte that is not UTF-8, becomes '_'
// and makes the form inexact (such a name can only be shown as an alias).
struct Cp437Form {
  std::string bytes;
  bool exact = true;
};
Cp437Form Cp437OfHost(std::string_view host_name);
// One character of that form: the byte of the character at host_name[i]
// ('_' with `exact` made false where the code page lacks it), `i` moved past
// it. For going through a name's form without making it.
std::uint8_t Cp437ByteAt(std::string_view host_name, std::size_t& i, bool& exact);

// NUL, CON, AUX, PRN, COM1 to COM9, LPT1 to LPT9, in any case, with any
// extension or none: a name DOS takes as a device in every folder.
bool IsDeviceName(std::string_view name);

// The DOS name a host name claims for itself: its exact code page 437 form
// in capitals, when that is a valid 8.3 name and no device's; false for any
// other name (it gets an alias: nul.ans is NUL~1.ANS).
bool ShortNameOfHost(std::string_view host_name, std::string& dos_name);

// The characters of a name that holds UTF-8 beyond ASCII came from the host
// (typed at a shell); any other name beyond ASCII is code page 437.
bool IsHostUtf8(std::string_view name);

// A name given on the DOS side, in code page 437 for comparing with DOS names.
std::string Cp437OfName(std::string_view name);

// The host name for a name a DOS program creates: code page 437 as UTF-8
// (a name already in the host's UTF-8 stays as it is).
std::string HostOfCp437(std::string_view name);

// What an alias is made of: the host name's basis and extension as code
// page 437 capitals, blanks and dots dropped, forbidden bytes made '_'
// (basis at most 8 bytes, never empty; extension at most 3), and the length
// of the host name's own extension, in characters, after its last dot.
struct AliasParts {
  std::string basis;
  std::string extension;
  std::size_t host_extension_length = 0;
};
AliasParts AliasPartsOf(std::string_view host_name);
std::size_t HostExtensionLength(std::string_view host_name);
// A host name without its extension ("My Best Picture" of "My Best
// Picture.ans"); the whole name where it has none.
std::string_view HostStemOf(std::string_view host_name);

// BASIS~N.EXT: as much of the basis as leaves room for ~N.
std::string AliasOf(const AliasParts& parts, unsigned n);

// A search pattern or a DOS name as DOS compares them: 8 bytes of basis and 3
// of extension, blank-padded, letters in capitals; in a pattern '*' fills its
// part with '?', and '?' matches any byte, the padding blank included (so
// "*.??_" matches only a three-byte extension ending in '_').
using FcbName = std::array<std::uint8_t, 11>;
FcbName ToFcbName(std::string_view name);
bool FcbMatches(const FcbName& pattern, const FcbName& name);
// A pattern whose extension holds a fixed byte (*.ANS, not *.* or *.???)
// matches only host names whose own extension has at most three characters.
bool ExtensionIsFixed(const FcbName& pattern);

}  // namespace machine
