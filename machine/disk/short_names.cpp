#include "machine/disk/short_names.h"

#include <algorithm>
#include <cstddef>

#include "machine/text/utf8.h"

namespace machine {
namespace {

constexpr std::size_t kBasisLength = 8;
constexpr std::size_t kExtensionLength = 3;

bool IsShortNameByte(std::uint8_t b) { return b != ' ' && b != '.' && !IsForbiddenNameByte(b); }

// One UTF-8 character at s[i]: its code point and length, or false for a
// byte that starts none (a name's bytes are then taken one by one).
bool NextUtf8(std::string_view s, std::size_t i, char32_t& c, std::size_t& length) {
  const Utf8Decoded d = DecodeUtf8(s.substr(i));
  if (d.status != Utf8Status::kValid) return false;
  c = d.code;
  length = d.length;
  return true;
}

// The bytes of an alias part from a piece of host name: its characters in
// code page 437, blanks and dots dropped (as DOS drops them from long
// names), forbidden bytes and characters the code page lacks made '_',
// letters in capitals.
std::string AliasPart(std::string_view host_part, std::size_t limit) {
  std::string out;
  // The limit counts bytes put out, not read, so dropped blanks and dots leave room for later
  // characters.
  for (std::size_t i = 0; i < host_part.size() && out.size() < limit;) {
    char32_t c = 0;
    std::size_t length = 1;
    int byte = -1;
    if (NextUtf8(host_part, i, c, length)) {
      byte = UnicodeToCp437(c);
      if (c >= 0x80 && byte < 0x80) byte = -1;  // a control byte's glyph is no name character
    } else {
      // NextUtf8 may have set a longer length before it failed; without the reset, good characters
      // after the stray byte would be skipped.
      length = 1;
    }
    i += length;
    if (byte == ' ' || byte == '.') continue;
    auto b = static_cast<std::uint8_t>(byte);
    out.push_back(static_cast<char>(byte < 0 || IsForbiddenNameByte(b) ? '_' : UpperCp437(b)));
  }
  return out;
}

std::size_t CharactersOf(std::string_view host) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < host.size(); ++n) {
    char32_t c;
    std::size_t length;
    // The length is set only when decoding succeeds, so it must not be read otherwise.
    i += NextUtf8(host, i, c, length) ? length : 1;  // a stray byte counts as one
  }
  return n;
}

}  // namespace

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(UpperAscii(static_cast<std::uint8_t>(c)));
  return out;
}

std::string UpperCp437(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(UpperCp437(static_cast<std::uint8_t>(c)));
  return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCp437(static_cast<std::uint8_t>(a[i])) != UpperCp437(static_cast<std::uint8_t>(b[i]))) return false;
  }
  return true;
}

bool IsValidShortName(std::string_view name) {
  // Splitting at the first dot leaves a second one in the extension, where IsShortNameByte refuses
  // it. A trailing dot, as in "A.", fails for its empty extension.
  std::size_t dot = name.find('.');
  std::string_view basis = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (basis.empty() || basis.size() > kBasisLength) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > kExtensionLength)) return false;
  auto valid = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return IsShortNameByte(static_cast<std::uint8_t>(c)); });
  };
  return valid(basis) && valid(extension);
}

bool IsDeviceName(std::string_view name) {
  const std::string stem = UpperAscii(name.substr(0, name.find('.')));
  if (stem == "NUL" || stem == "CON" || stem == "AUX" || stem == "PRN") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

bool ShortNameOfHost(std::string_view host_name, std::string& dos_name) {
  // At most 12 characters, each at most 3 bytes of UTF-8: a quick no for
  // the long names most folders hold.
  if (host_name.size() > 36) return false;
  if (host_name.size() > 12 &&
      std::all_of(host_name.begin(), host_name.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; })) {
    return false;
  }
  Cp437Form form = Cp437OfHost(host_name);
  // A host file named as a device is a file: its own name would be the
  // device to every DOS program, so it gets an alias.
  if (!form.exact || !IsValidShortName(form.bytes) || IsDeviceName(form.bytes)) return false;
  dos_name = UpperCp437(form.bytes);
  return true;
}

Cp437Form Cp437OfHost(std::string_view host_name) {
  Cp437Form form;
  form.bytes.reserve(host_name.size());
  for (std::size_t i = 0; i < host_name.size();) {
    form.bytes.push_back(static_cast<char>(Cp437ByteAt(host_name, i, form.exact)));
  }
  return form;
}

std::uint8_t Cp437ByteAt(std::string_view host_name, std::size_t& i, bool& exact) {
  char32_t c = 0;
  std::size_t length = 1;
  int byte = -1;
  if (NextUtf8(host_name, i, c, length)) {
    byte = UnicodeToCp437(c);
  } else {
    length = 1;
  }
  i += length;
  // The code page's graphic glyphs for control bytes are no name characters.
  if (byte < 0 || (c >= 0x80 && byte < 0x80)) {
    exact = false;
    return '_';
  }
  return static_cast<std::uint8_t>(byte);
}

bool IsHostUtf8(std::string_view name) {
  bool beyond_ascii = false;
  for (std::size_t i = 0; i < name.size();) {
    char32_t c;
    std::size_t length;
    if (!NextUtf8(name, i, c, length)) return false;
    beyond_ascii = beyond_ascii || length > 1;
    i += length;
  }
  // Pure ASCII and empty names answer false, which costs nothing as they read the same both ways.
  return beyond_ascii;
}

std::string Cp437OfName(std::string_view name) {
  return IsHostUtf8(name) ? Cp437OfHost(name).bytes : std::string(name);
}

std::string HostOfCp437(std::string_view name) {
  if (IsHostUtf8(name)) return std::string(name);
  std::string host;
  for (char c : name) {
    auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      host.push_back(c);
    } else {
      AppendUtf8(host, Cp437ToUnicode(b));
    }
  }
  return host;
}

AliasParts AliasPartsOf(std::string_view host_name) {
  // A leading dot only marks a hidden file on the host.
  std::size_t first = host_name.find_first_not_of('.');
  std::string_view name = first == std::string_view::npos ? std::string_view() : host_name.substr(first);
  // The last dot parts the extension, after leading dots are gone: ".ans" has the basis ANS and no
  // extension. The length counts the host's characters before any are dropped or cut, so
  // "picture.ansi" gives ANS with length 4.
  std::size_t dot = name.rfind('.');
  AliasParts parts;
  if (dot == std::string_view::npos) {
    parts.basis = AliasPart(name, kBasisLength);
  } else {
    parts.basis = AliasPart(name.substr(0, dot), kBasisLength);
    parts.extension = AliasPart(name.substr(dot + 1), kExtensionLength);
    parts.host_extension_length = HostExtensionLength(host_name);
  }
  if (parts.basis.empty()) parts.basis.push_back('_');
  return parts;
}

std::size_t HostExtensionLength(std::string_view host_name) {
  std::size_t first = host_name.find_first_not_of('.');
  if (first == std::string_view::npos) return 0;
  std::size_t dot = host_name.rfind('.');
  return dot == std::string_view::npos || dot < first ? 0 : CharactersOf(host_name.substr(dot + 1));
}

std::string_view HostStemOf(std::string_view host_name) {
  std::size_t first = host_name.find_first_not_of('.');
  std::size_t dot = host_name.rfind('.');
  if (first == std::string_view::npos || dot == std::string_view::npos || dot < first) return host_name;
  return host_name.substr(0, dot);
}

std::string AliasOf(const AliasParts& parts, unsigned n) {
  char digits[12];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  // The digits were collected last first, and count + 1 adds the tilde. For SUMMERHO and 12, three
  // bytes are reserved and five kept: SUMME~12.
  std::string alias(parts.basis.substr(0, kBasisLength - std::min(kBasisLength - 1, count + 1)));
  alias.push_back('~');
  while (count > 0) alias.push_back(digits[--count]);
  if (!parts.extension.empty()) {
    alias.push_back('.');
    alias.append(parts.extension);
  }
  return alias;
}

FcbName ToFcbName(std::string_view name) {
  FcbName fcb;
  fcb.fill(' ');
  std::size_t dot = name.find('.');
  auto fill = [&fcb](std::string_view part, std::size_t offset, std::size_t length) {
    for (std::size_t i = 0; i < length && i < part.size(); ++i) {
      auto b = static_cast<std::uint8_t>(part[i]);
      if (b == '*') {
        // The rest of the part is any bytes; what follows the star is ignored.
        std::fill(fcb.begin() + static_cast<std::ptrdiff_t>(offset + i),
                  fcb.begin() + static_cast<std::ptrdiff_t>(offset + length), '?');
        return;
      }
      fcb[offset + i] = UpperCp437(b);
    }
  };
  fill(name.substr(0, dot), 0, kBasisLength);
  if (dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot + 1);
    fill(extension.substr(0, extension.find('.')), kBasisLength, kExtensionLength);
  }
  return fcb;
}

bool FcbMatches(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool ExtensionIsFixed(const FcbName& pattern) {
  // Padding blanks count as fixed bytes too: "*.A" and "*" are fixed, "*.*" is not.
  return std::any_of(pattern.begin() + kBasisLength, pattern.end(), [](std::uint8_t b) { return b != '?'; });
}

}  // namespace machine
