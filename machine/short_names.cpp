#include "machine/short_names.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <set>

namespace machine {
namespace {

constexpr std::size_t kBasisLength = 8;
constexpr std::size_t kExtensionLength = 3;

bool IsShortNameByte(std::uint8_t b) { return b != ' ' && b != '.' && !IsForbiddenNameByte(b); }

// The bytes of an alias part: blanks and dots dropped (as DOS drops them
// from long names), other forbidden bytes made '_', letters in capitals.
std::string AliasPart(std::string_view s, std::size_t limit) {
  std::string out;
  for (char c : s) {
    auto b = static_cast<std::uint8_t>(c);
    if (b == ' ' || b == '.') continue;
    if (out.size() == limit) break;
    out.push_back(static_cast<char>(IsForbiddenNameByte(b) ? '_' : UpperAscii(b)));
  }
  return out;
}

struct AliasParts {
  std::string basis;      // at most 8 bytes
  std::string extension;  // at most 3 bytes
};

AliasParts PartsOf(std::string_view host_name) {
  // A leading dot only marks a hidden file on the host.
  std::size_t first = host_name.find_first_not_of('.');
  std::string_view name = first == std::string_view::npos ? std::string_view() : host_name.substr(first);
  std::size_t dot = name.rfind('.');
  AliasParts parts;
  if (dot == std::string_view::npos) {
    parts.basis = AliasPart(name, kBasisLength);
  } else {
    parts.basis = AliasPart(name.substr(0, dot), kBasisLength);
    parts.extension = AliasPart(name.substr(dot + 1), kExtensionLength);
  }
  if (parts.basis.empty()) parts.basis.assign(1, '_');
  return parts;
}

std::string AliasOf(const AliasParts& parts, unsigned n) {
  // Appended piece by piece: GCC 12 at -O2 sees a false overlap (-Wrestrict)
  // in the string concatenation operators here.
  std::string suffix(1, '~');
  suffix += std::to_string(n);
  std::string alias = parts.basis.substr(0, kBasisLength - std::min(kBasisLength - 1, suffix.size()));
  alias += suffix;
  if (!parts.extension.empty()) {
    alias += '.';
    alias += parts.extension;
  }
  return alias;
}

}  // namespace

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(UpperAscii(static_cast<std::uint8_t>(c)));
  return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(static_cast<std::uint8_t>(a[i])) != UpperAscii(static_cast<std::uint8_t>(b[i]))) return false;
  }
  return true;
}

bool IsValidShortName(std::string_view name) {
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

std::vector<std::string> ShortNamesOf(const std::vector<std::string>& host_names) {
  std::vector<std::size_t> order(host_names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return host_names[a] < host_names[b]; });

  std::vector<std::string> names(host_names.size());
  std::set<std::string> taken;
  // Valid 8.3 names first: the capital form sorts first among names that
  // differ only in case, so "SUNSET.ANS" keeps its name before "Sunset.ans".
  for (std::size_t i : order) {
    if (!IsValidShortName(host_names[i])) continue;
    std::string upper = UpperAscii(host_names[i]);
    if (taken.insert(upper).second) names[i] = std::move(upper);
  }
  for (std::size_t i : order) {
    if (!names[i].empty()) continue;
    AliasParts parts = PartsOf(host_names[i]);
    for (unsigned n = 1;; ++n) {
      std::string alias = AliasOf(parts, n);
      if (taken.insert(alias).second) {
        names[i] = std::move(alias);
        break;
      }
    }
  }
  return names;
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
      fcb[offset + i] = UpperAscii(b);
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

}  // namespace machine
