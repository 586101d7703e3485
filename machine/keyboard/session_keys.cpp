#include "machine/keyboard/session_keys.h"

#include <utility>

#include "machine/keyboard/key_decoder.h"
#include "machine/keyboard/modified_keys.h"
#include "machine/text/utf8.h"
#include "machine/video/glyphs.h"

namespace machine {
namespace {

struct NamedKey {
  std::string_view name;
  BiosKey key;
};

// The keys without a row of their own in kModifiedKeys.
constexpr NamedKey kNamedKeys[] = {
    {"ENTER", kKeyEnter},
    {"ESC", kKeyEsc},
    {"BS", kKeyBackspace},
    {"TAB", kKeyTab},
};

// F1-F12 and the cursor keys, alone or after SHIFT-, CTRL- or ALT-.
std::optional<BiosKey> ModifiedKeyFor(std::string_view name) {
  unsigned held = 0;
  for (const auto& [prefix, bit] : {std::pair{std::string_view("SHIFT-"), kShiftHeld},
                                    std::pair{std::string_view("CTRL-"), kCtrlHeld},
                                    std::pair{std::string_view("ALT-"), kAltHeld}}) {
    if (name.substr(0, prefix.size()) == prefix) {
      held = bit;
      name.remove_prefix(prefix.size());
      break;
    }
  }
  for (const ModifiedKey& k : kModifiedKeys) {
    if (k.name == name) return WithModifiers(k.plain, held);
  }
  return std::nullopt;
}

}  // namespace

BiosKey KeyForCharacter(std::uint8_t c) {
  // The keyboard's own keys, as the decoder gives them; every other byte is
  // typed on the numeric pad with Alt held, as on a PC.
  BiosKey key = c == 0x7F ? 0 : KeyOfAscii(c);
  // Zero stands for "no key of its own". The byte then travels with scan code 0, so 0x7F becomes
  // 0x007F.
  return key != 0 ? key : MakeKey(0, c);
}

std::optional<BiosKey> KeyForName(std::string_view name) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) return k.key;
  }
  if (auto key = ModifiedKeyFor(name)) return key;
  if (name == "SPACE") return KeyOfAscii(' ');
  if (name.size() == 5 && name.substr(0, 4) == "ALT-") {
    char c = name[4];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return AltKey(static_cast<std::uint8_t>(c));
  }
  return std::nullopt;
}

bool ParseKeyScript(std::string_view script, std::vector<BiosKey>& keys, std::string& error) {
  std::size_t i = 0;
  while (i < script.size()) {
    unsigned char c = static_cast<unsigned char>(script[i]);
    if (c == '{') {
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
    const Utf8Decoded d = DecodeUtf8(script.substr(i));
    if (d.status != Utf8Status::kValid) {
      error = "broken UTF-8 in the keys";
      return false;
    }
    const std::size_t length = d.length;
    int byte = UnicodeToCp437(d.code);
    if (byte < 0) {
      error = "a character of the keys has no code page 437 form";
      return false;
    }
    keys.push_back(KeyForCharacter(static_cast<std::uint8_t>(byte)));
    i += length;
  }
  return true;
}

}  // namespace machine
