#include "machine/keyboard/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "machine/video/glyphs.h"
#include "machine/keyboard/modified_keys.h"
#include "machine/keyboard/session_keys.h"
#include "testing/folders.h"

namespace machine {
namespace {

using Keys = std::vector<BiosKey>;

// Keys are compared as text so that a failure prints readable codes: scan code first, then
// character, so 0x1E61 shows as "1E61 ". Four digits, the space and the terminator take six of the
// eight bytes.
std::string Show(const Keys& keys) {
  std::string s;
  for (BiosKey k : keys) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X ", k);
    s += b;
  }
  return s;
}

std::string Printable(std::string_view bytes) {
  std::string s;
  // The loop variable must be unsigned: as a signed char, 0xC3 would be negative and print as
  // FFFFFFC3 instead of C3.
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      s += "ESC ";
    } else if (c < 0x20 || c >= 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "%02X ", c);
      s += b;
    } else {
      s += static_cast<char>(c);
      s += ' ';
    }
  }
  return s;
}

// The view carries its own length, so zero bytes reach the decoder like any others. Keys are added
// to the end of `out`, which lets a test collect those of several reads in one list.
void Feed(KeyDecoderState& s, std::string_view bytes, std::int64_t now_ns, Keys& out) {
  DecodeKeys(s, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now_ns, out);
}

// The keys of bytes read in the given pieces at time 0, then what the escape
// delay resolves.
Keys DecodePieces(const std::vector<std::string_view>& pieces) {
  // The state starts empty here, and the loop below passes it from piece to piece, which is how a
  // sequence cut between two reads is joined again.
  KeyDecoderState s{};
  Keys out;
  for (std::string_view p : pieces) Feed(s, p, 0, out);
  // An ESC read at time 0 falls due at exactly kEscapeDelay_ns, and reaching that time is enough,
  // so this empty read settles it. Without it, a lone ESC would give no key at all.
  DecodeKeys(s, nullptr, 0, kEscapeDelay_ns, out);
  return out;
}

Keys Decode(std::string_view bytes) { return DecodePieces({bytes}); }

constexpr BiosKey Alt(std::uint8_t scan) { return MakeKey(scan, 0); }
// A key of the modifiers' table with a modifier held.
constexpr BiosKey Shifted(BiosKey k) { return WithModifiers(k, kShiftHeld); }
constexpr BiosKey Ctrl(BiosKey k) { return WithModifiers(k, kCtrlHeld); }
constexpr BiosKey AltOf(BiosKey k) { return WithModifiers(k, kAltHeld); }

// One input and the keys it must give. `terminal` appears only in failure messages, and other
// tests put a description of the case there.
struct Case {
  const char* terminal;
  // A std::string, so that an input can hold a zero byte; such a case must give its length, as a
  // plain literal would end at the zero.
  std::string bytes;
  Keys keys;
};

// What each terminal sends for the keys the programs know.
const std::vector<Case>& TerminalCases() {
  static const std::vector<Case> cases = {
      // xterm: SS3 F1-F4, CSI n~ F5-F12, cursor keys in both modes, modifiers
      // as ;m (1 + Shift 1, Alt 2, Ctrl 4; the BIOS takes Alt, then Ctrl).
      {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kKeyF1, kKeyF2, kKeyF3, kKeyF4}},
      {"xterm", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {kKeyF5, kKeyF6, kKeyF7, kKeyF8}},
      {"xterm", "\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {kKeyF9, kKeyF10, kKeyF11, kKeyF12}},
      {"xterm", "\x1b[A\x1b[B\x1b[C\x1b[D", {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
      {"xterm", "\x1bOA\x1bOB\x1bOC\x1bOD", {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
      {"xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {kKeyHome, kKeyEnd, kKeyHome, kKeyEnd}},
      {"xterm", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kKeyIns, kKeyDel, kKeyPgUp, kKeyPgDn}},
      {"xterm", "\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[1;6S", {0x5400, 0x5F00, 0x6A00, 0x6100}},
      {"xterm", "\x1b[15;2~\x1b[24;5~\x1b[3;3~\x1b[6;8~", {0x5800, 0x8A00, 0xA300, 0xA100}},
      {"xterm", "\x1b[1;5A\x1b[1;2D\x1b[1;3H\x1b[1;5F", {0x8D00, kKeyLeft, 0x9700, 0x7500}},
      {"xterm", "\x1b[1;7D\x1b[24;4~\x1b[5;1~\x1b[1;9P", {AltOf(kKeyLeft), AltOf(kKeyF12), kKeyPgUp, kKeyF1}},
      {"xterm", "\x1bO2P\x1bO5A", {Shifted(kKeyF1), Ctrl(kKeyUp)}},  // old xterm: modifier inside SS3
      {"xterm", "\x1b[Z\x1bOM", {kKeyShiftTab, kKeyEnter}},
      {"xterm", "\x1bOp\x1bOy\x1bOk\x1bOo", {MakeKey(0x52, '0'), MakeKey(0x49, '9'), MakeKey(0x4E, '+'), MakeKey(0x35, '/')}},
      {"xterm", "\x1bs\x1bk\x1b" "d\x1bS\x1bK", {Alt(0x1F), Alt(0x25), Alt(0x20), Alt(0x1F), Alt(0x25)}},
      // tmux and screen: VT220 Home/End, SS3 F1-F4, CSI n~ for the rest.
      {"tmux", "\x1b[1~\x1b[4~\x1bOP\x1b[15~", {kKeyHome, kKeyEnd, kKeyF1, kKeyF5}},
      {"tmux", "\x1bOA\x1b[A\x1b[1;2B\x1b[5;5~", {kKeyUp, kKeyUp, kKeyDown, Ctrl(kKeyPgUp)}},
      {"tmux", "\x1b[2~\x1b[3~\x1b[6~\x1b[21~", {kKeyIns, kKeyDel, kKeyPgDn, kKeyF10}},
      {"screen", "\x1b[1~\x1b[4~\x1bOQ\x1bOS", {kKeyHome, kKeyEnd, kKeyF2, kKeyF4}},
      {"screen", "\x1bOD\x1bOC\x1b[17~\x1b[23~", {kKeyLeft, kKeyRight, kKeyF6, kKeyF11}},
      // rxvt/urxvt: CSI 11~-14~ for F1-F4, CSI 7~/8~ Home/End, $ ^ @ for Shift, Ctrl, both.
      {"rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {kKeyF1, kKeyF2, kKeyF3, kKeyF4}},
      {"rxvt", "\x1b[7~\x1b[8~\x1b[2$\x1b[5^", {kKeyHome, kKeyEnd, Shifted(kKeyIns), 0x8400}},
      {"rxvt", "\x1b[7@\x1b[11^\x1b[24$\x1b[3@", {0x7700, 0x5E00, 0x8800, 0x9300}},
      {"rxvt", "\x1b[a\x1b[b\x1b[c\x1b[d", {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},  // Shift: the key itself
      {"rxvt", "\x1bOa\x1bOb\x1bOc\x1bOd", {0x8D00, 0x9100, 0x7400, 0x7300}},
      // Alt (Meta) as ESC before the key's sequence; Shift+F3-F10 as F13-F20.
      {"rxvt", "\x1b\x1b[A\x1b\x1b[12~\x1b\x1b[11^", {0x9800, 0x6900, AltOf(kKeyF1)}},
      {"rxvt", "\x1b[25~\x1b[28~\x1b[34~\x1b[23$", {0x5600, 0x5800, 0x5D00, Shifted(kKeyF11)}},
      {"rxvt", "\x1b\x1b[Z\x1b\x1bOM", {kKeyShiftTab, kKeyEnter}},  // no Alt form: the key
      // Linux console: ESC [ [ A-E for F1-F5, VT220 keys for the rest.
      {"linux", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {kKeyF1, kKeyF2, kKeyF3, kKeyF4, kKeyF5}},
      {"linux", "\x1b[17~\x1b[21~\x1b[24~", {kKeyF6, kKeyF10, kKeyF12}},
      {"linux", "\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kKeyHome, kKeyEnd, kKeyIns, kKeyDel, kKeyPgUp, kKeyPgDn}},
      {"linux", "\x7f\x1b[A", {kKeyBackspace, kKeyUp}},
      {"linux", "\x1b[23~\x1b[24~\x1b[25~\x1b[26~\x1b[29~\x1b[31~\x1b[32~\x1b[33~",  // Shift+F1-F4, F6-F9 (F1, F2 as F11, F12)
       {kKeyF11, kKeyF12, Shifted(kKeyF3), Shifted(kKeyF4), Shifted(kKeyF6), Shifted(kKeyF7), Shifted(kKeyF8), Shifted(kKeyF9)}},
      // Every terminal: plain keys.
      {"any", "aA z", {0x1E61, 0x1E41, 0x3920, 0x2C7A}},
      {"any", "10/-=", {0x0231, 0x0B30, 0x352F, 0x0C2D, 0x0D3D}},
      {"any", "\r\t\x7f\x08", {kKeyEnter, kKeyTab, kKeyBackspace, kKeyBackspace}},
      {"any", "\x01\x03\x1a", {0x1E01, 0x2E03, 0x2C1A}},  // Ctrl-A, Ctrl-C (a key too), Ctrl-Z
      {"any", std::string("\x00\x1c", 2), {0x0300, 0x2B1C}},
      {"any", "\x1b", {kKeyEsc}},
      {"any", "\x1b\x1b", {kKeyEsc, kKeyEsc}},
      {"any", "\x1b\x1bx", {kKeyEsc, Alt(0x2D)}},
      // Alt+letter in either case, Alt+digit, Alt of the top row's - and =.
      {"any", "\x1bq\x1bp\x1b" "a\x1bl\x1bZ\x1bM", {Alt(0x10), Alt(0x19), Alt(0x1E), Alt(0x26), Alt(0x2C), Alt(0x32)}},
      {"any", "\x1b" "1\x1b" "9\x1b" "0\x1b-\x1b=", {Alt(0x78), Alt(0x80), Alt(0x81), Alt(0x82), Alt(0x83)}},
      {"any", "\x1b\r\x1b ", {kKeyEsc, kKeyEnter, kKeyEsc, 0x3920}},  // no Alt form: Esc, then the key
  };
  return cases;
}

TEST(KeyDecoder, TerminalForms) {
  for (const Case& c : TerminalCases()) {
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << c.terminal << ": " << Printable(c.bytes);
  }
}

// One key of a real terminal's capture (testdata/terminal-keys): the bytes
// it sent and the keys they mean, as a key script.
struct CapturedKey {
  std::string where;  // file:line
  // What was pressed, used only in failure messages.
  std::string typed;
  std::string bytes;
  // In the form ParseKeyScript reads; empty when the bytes must give no key.
  std::string keys;
};

// The captures' lines; keys the terminal kept ("none") are left out.
std::vector<CapturedKey> Captures() {
  const std::string folder = zantest::SourceDir() + "/testdata/terminal-keys";
  std::vector<CapturedKey> captures;
  for (const std::string& name : zantest::ListFolder(folder)) {
    // The length is tested first, since for a shorter name size() - 5 would wrap round and substr
    // would throw.
    if (name.size() < 5 || name.substr(name.size() - 5) != ".keys") continue;
    std::ifstream in(folder + "/" + name);
    std::string line;
    // Skipped lines are counted too, so that `where` gives the true line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      CapturedKey k;
      k.where = name + ":" + std::to_string(number);
      // Fields are split at white space: what was typed, the key script, then the bytes in hex. A
      // line "Up {UP} 1b 5b 41" gives the bytes ESC [ A. A script here therefore cannot contain a
      // blank and has to write {SPACE}.
      fields >> k.typed >> k.keys;
      std::string hex;
      while (fields >> hex) {
        if (hex == "none") break;
        k.bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
      }
      // A dash holds the place of an empty script, which could not be told from a missing field.
      if (k.keys == "-") k.keys.clear();
      // "none" stops the loop above before any byte is added, so such a line is dropped here.
      if (!k.bytes.empty()) captures.push_back(k);
    }
  }
  return captures;
}

// What real terminals sent, under the modes the suite sets, means the keys
// the user pressed: whole, and byte by byte.
TEST(KeyDecoder, CapturedTerminalKeys) {
  const std::vector<CapturedKey> captures = Captures();
  // With no captures the loop below would pass without having checked anything.
  ASSERT_FALSE(captures.empty()) << "no captures in testdata/terminal-keys";
  for (const CapturedKey& k : captures) {
    // Declared inside the loop because ParseKeyScript adds to the vector and does not clear it.
    Keys want;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(k.keys, want, error)) << k.where << ": " << error;
    EXPECT_EQ(Show(Decode(k.bytes)), Show(want)) << k.where << ": " << k.typed << " sent " << Printable(k.bytes);
    std::vector<std::string_view> bytes;
    // The view is made before substr is called: substr of the std::string itself would return a
    // temporary, and the stored views would dangle.
    for (std::size_t i = 0; i < k.bytes.size(); ++i) bytes.push_back(std::string_view(k.bytes).substr(i, 1));
    EXPECT_EQ(Show(DecodePieces(bytes)), Show(want)) << k.where << ": " << k.typed << " byte by byte";
  }
}

// Every way of cutting the input in two or three reads gives the same keys.
TEST(KeyDecoder, SplitReadsGiveTheSameKeys) {
  for (const Case& c : TerminalCases()) {
    std::string_view b = c.bytes;
    Keys whole = Decode(b);
    for (std::size_t i = 1; i < b.size(); ++i) {
      // Starting j at i makes the middle piece empty once for each i, which is the cut in two
      // reads with a read of no bytes between them. Three bytes are cut at (1,1), (1,2) and (2,2).
      for (std::size_t j = i; j < b.size(); ++j) {
        Keys split = DecodePieces({b.substr(0, i), b.substr(i, j - i), b.substr(j)});
        ASSERT_EQ(Show(split), Show(whole)) << c.terminal << ": " << Printable(b) << " cut at " << i << ", " << j;
      }
    }
  }
}

// The scripted keys of headless sessions and the typed keys agree.
TEST(KeyDecoder, AgreesWithTheKeyScripts) {
  // 0x7F is left out because the two sides differ there: a terminal sends it for Backspace, while
  // KeyForCharacter takes it as a character and gives 0x007F.
  for (int c = 0x20; c < 0x7F; ++c) {
    std::string s(1, static_cast<char>(c));
    EXPECT_EQ(Show(Decode(s)), Show({KeyForCharacter(static_cast<std::uint8_t>(c))})) << s;
  }
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
    std::string name = std::string("ALT-") + c;
    // Names have capital letters only, while a terminal sends ESC and the small letter for Alt
    // without Shift; adding 0x20 turns 'A' into 'a'.
    std::string lower(1, static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
    EXPECT_EQ(Show(Decode("\x1b" + lower)), Show({*KeyForName(name)})) << name;
  }
  // Each name must be one KeyForName knows, as its result is dereferenced without a test.
  const std::pair<const char*, const char*> named[] = {
      {"ENTER", "\r"},    {"ESC", "\x1b"},     {"BS", "\x7f"},      {"TAB", "\t"},       {"UP", "\x1b[A"},
      {"DOWN", "\x1b[B"}, {"LEFT", "\x1b[D"},  {"RIGHT", "\x1b[C"}, {"HOME", "\x1b[H"},  {"END", "\x1b[F"},
      {"PGUP", "\x1b[5~"}, {"PGDN", "\x1b[6~"}, {"INS", "\x1b[2~"}, {"DEL", "\x1b[3~"}, {"F1", "\x1bOP"},
      {"F2", "\x1bOQ"},   {"F5", "\x1b[15~"},  {"F10", "\x1b[21~"}, {"F11", "\x1b[23~"}, {"F12", "\x1b[24~"},
  };
  for (auto [name, bytes] : named) EXPECT_EQ(Show(Decode(bytes)), Show({*KeyForName(name)})) << name;
}

// {SHIFT-F1}, {CTRL-F1}, {ALT-F1} and the like name every key of the
// modifiers' table, and each is what xterm's form of it decodes to; the
// codes are the BIOS's (a few from its tables, literally).
TEST(KeyDecoder, ModifiedKeysOfTheScriptsAreTheDecodedOnes) {
  // xterm's form of each row: its number and final byte.
  const std::pair<const char*, const char*> xterm[] = {
      {"F1", "1;%dP"},  {"F2", "1;%dQ"},   {"F3", "1;%dR"},   {"F4", "1;%dS"},   {"F5", "15;%d~"}, {"F6", "17;%d~"},
      {"F7", "18;%d~"}, {"F8", "19;%d~"},  {"F9", "20;%d~"},  {"F10", "21;%d~"}, {"F11", "23;%d~"}, {"F12", "24;%d~"},
      {"UP", "1;%dA"},  {"DOWN", "1;%dB"}, {"LEFT", "1;%dD"}, {"RIGHT", "1;%dC"}, {"HOME", "1;%dH"}, {"END", "1;%dF"},
      {"PGUP", "5;%d~"}, {"PGDN", "6;%d~"}, {"INS", "2;%d~"}, {"DEL", "3;%d~"},
  };
  ASSERT_EQ(std::size(xterm), kModifiedKeys.size());
  for (auto [name, form] : xterm) {
    for (auto [prefix, parameter] : {std::pair{"SHIFT-", 2}, std::pair{"ALT-", 3}, std::pair{"CTRL-", 5}}) {
      char sequence[32];
      std::snprintf(sequence, sizeof sequence, form, parameter);
      const std::string script = std::string(prefix) + name;
      const std::optional<BiosKey> key = KeyForName(script);
      ASSERT_TRUE(key) << script;
      EXPECT_EQ(Show(Decode("\x1b[" + std::string(sequence))), Show({*key})) << script;
    }
  }
  Keys keys;
  std::string error;
  ASSERT_TRUE(ParseKeyScript("{SHIFT-F1}{CTRL-F1}{ALT-F1}{ALT-F12}{CTRL-LEFT}{ALT-DEL}{SHIFT-UP}{CTRL-F10}", keys, error));
  EXPECT_EQ(Show(keys), Show({0x5400, 0x5E00, 0x6800, 0x8C00, 0x7300, 0xA300, 0x4800, 0x6700}));
  for (const char* unknown : {"{CTRL-ENTER}", "{SHIFT-A}", "{CTRL-}", "{ALT-F13}", "{SHIFT-CTRL-F1}"}) {
    keys.clear();
    EXPECT_FALSE(ParseKeyScript(unknown, keys, error)) << unknown;
  }
}

// A key script's characters are UTF-8 by the one rule: each is typed as
// its code page 437 byte, and bytes that break the rule are refused, never
// typed as some other character.
TEST(KeyDecoder, AKeyScriptTypesUtf8AndRefusesBrokenBytes) {
  const struct {
    std::string script;
    bool ok;
    Keys keys;
  } kCases[] = {
      {"\xC3\xA9", true, {0x0082}},                  // é
      {"a\xE2\x96\x91", true, {0x1E61, 0x00B0}},    // a ░
      {"\xC3", false, {}},                           // unfinished
      {"\xC3(", false, {}},                          // broken at its second byte
      {"\xA3", false, {}},                           // a lone continuation byte (not Latin-1's £)
      {"\xC0\x80", false, {}},                       // an overlong NUL
      {"\xED\xA0\x80", false, {}},                   // a surrogate
      {"\xF4\x90\x80\x80", false, {}},               // past U+10FFFF
  };
  for (const auto& c : kCases) {
    Keys keys;
    std::string error;
    EXPECT_EQ(ParseKeyScript(c.script, keys, error), c.ok) << testing::PrintToString(c.script);
    if (c.ok) {
      EXPECT_EQ(Show(keys), Show(c.keys));
    } else {
      EXPECT_EQ(error, "broken UTF-8 in the keys");
    }
  }
}

struct Timed {
  std::string bytes;
  // Time on one clock shared by the reads of a case, not the gap since the read before.
  std::int64_t at_ns;
};

struct TimedCase {
  const char* name;
  std::vector<Timed> reads;  // a read of no bytes is only time passing
  Keys keys;
  std::int64_t deadline_ns;  // DecoderDeadline after the reads
};

TEST(KeyDecoder, LoneEscIsToldBySilence) {
  constexpr std::int64_t d = kEscapeDelay_ns;
  const TimedCase cases[] = {
      {"ESC waiting", {{"\x1b", 0}}, {}, d},
      {"ESC just before the delay", {{"\x1b", 0}, {"", d - 1}}, {}, d},
      {"ESC at the delay", {{"\x1b", 0}, {"", d}}, {kKeyEsc}, -1},
      {"ESC, a in time: Alt-A", {{"\x1b", 0}, {"a", d - 1}}, {Alt(0x1E)}, -1},
      {"ESC, a late: Esc and a", {{"\x1b", 0}, {"a", d}}, {kKeyEsc, 0x1E61}, -1},
      {"sequence split in time", {{"\x1b", 0}, {"[", 5}, {"A", d - 1}}, {kKeyUp}, -1},
      {"the delay runs from the ESC", {{"\x1b", 0}, {"[", d - 1}, {"A", d}}, {MakeKey(0x1A, 0), 0x1E41}, -1},
      {"ESC [ alone: Alt-[", {{"\x1b[", 0}, {"", d}}, {MakeKey(0x1A, 0)}, -1},
      {"ESC O alone: Alt-O", {{"\x1bO", 0}, {"", d}}, {Alt(0x18)}, -1},
      {"unfinished sequence swallowed", {{"\x1b[1;", 0}, {"", d}, {"5A", d}}, {0x0635, 0x1E41}, -1},
      // A second ESC may begin rxvt's Alt with a key's sequence: both wait.
      {"second ESC waits with the first", {{"\x1b", 0}, {"\x1b", 10}}, {}, d},
      {"two ESCs at the delay", {{"\x1b", 0}, {"\x1b", 10}, {"", d}}, {kKeyEsc, kKeyEsc}, -1},
      {"ESC ESC, a sequence in time: Alt", {{"\x1b", 0}, {"\x1b", 10}, {"[A", d - 1}}, {0x9800}, -1},
      {"ESC ESC, a sequence late", {{"\x1b", 0}, {"\x1b", 10}, {"[A", d}}, {kKeyEsc, kKeyEsc, 0x1A5B, 0x1E41}, -1},
      {"half a character has no deadline", {{"\xc3", 0}}, {}, -1},
      {"half a character waits past it", {{"\xc3", 0}, {"", 10 * d}, {"\xa9", 10 * d}}, {0x0082}, -1},
      {"nothing pending", {{"ab", 0}, {"", d}}, {0x1E61, 0x3062}, -1},
  };
  for (const TimedCase& c : cases) {
    KeyDecoderState s{};
    Keys out;
    for (const Timed& r : c.reads) Feed(s, r.bytes, r.at_ns, out);
    EXPECT_EQ(Show(out), Show(c.keys)) << c.name;
    EXPECT_EQ(DecoderDeadline(s), c.deadline_ns) << c.name;
  }
}

// Typed characters outside ASCII come with scan code 0 and their code page 437 byte. The bytes C3
// A9 carry 3 and 0x29, so 3 << 6 | 0x29 = 0xE9, which is é, byte 0x82, key 0x0082. Characters
// without such a byte and malformed input give no key; the x behind them shows that decoding picks
// up again at the right byte.
TEST(KeyDecoder, Utf8BecomesCodePage437) {
  const Case cases[] = {
      {"é £ ░", "\xc3\xa9\xc2\xa3\xe2\x96\x91", {0x0082, 0x009C, 0x00B0}},
      {"╔ ═ ╗ ║ █", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x95\x91\xe2\x96\x88", {0x00C9, 0x00CD, 0x00BB, 0x00BA, 0x00DB}},
      {"Ç ü ÿ α ß ■", "\xc3\x87\xc3\xbc\xc3\xbf\xce\xb1\xc3\x9f\xe2\x96\xa0", {0x0080, 0x0081, 0x0098, 0x00E0, 0x00E1, 0x00FE}},
      {"no-break space, beta, mu", "\xc2\xa0\xce\xb2\xce\xbc", {0x00FF, 0x00E1, 0x00E6}},
      {"mixed with ASCII", "a\xc3\xa9" "b", {0x1E61, 0x0082, 0x3062}},
      {"no such character: € 😀 中", "\xe2\x82\xac\xf0\x9f\x98\x80\xe4\xb8\xad" "x", {0x2D78}},
      {"glyphs of control bytes are not Ctrl keys: ☺ ♪ ⌂", "\xe2\x98\xba\xe2\x99\xaa\xe2\x8c\x82" "x", {0x2D78}},
      {"stray continuation bytes", "\x80\xbf" "x", {0x2D78}},
      {"a lead byte cut short", "\xc3" "x\xe2\x96" "y", {0x2D78, 0x1579}},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf\xc1\xbf" "x", {0x2D78}},
      {"surrogates and beyond U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80\xf5\x80" "x", {0x2D78}},
      {"8-bit meta is not Alt", "\xe1" "x", {0x2D78}},
      {"a broken character before a sequence", "\xe2\x1b[A", {kKeyUp}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << c.terminal;
    std::string_view b = c.bytes;
    // Many of these cuts fall inside a character, so its first bytes must survive in the state
    // until the next read.
    for (std::size_t i = 1; i < b.size(); ++i) {
      EXPECT_EQ(Show(DecodePieces({b.substr(0, i), b.substr(i)})), Show(c.keys)) << c.terminal << " cut at " << i;
    }
  }
}

// Every character the code page has comes back as its byte when typed.
TEST(KeyDecoder, EveryCodePageCharacterCanBeTyped) {
  // The counter is an int because a byte could never reach 0x100 and the loop would not end. 0xFF
  // is the no-break space, given here directly as U+00A0 instead of through the table.
  for (int b = 0x80; b < 0x100; ++b) {
    char32_t c = b == 0xFF ? 0x00A0 : kCodePage437[static_cast<std::size_t>(b)];
    std::string bytes;
    AppendUtf8(bytes, c);
    EXPECT_EQ(Show(Decode(bytes)), Show({MakeKey(0, static_cast<std::uint8_t>(b))})) << std::hex << b;
  }
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  const Case cases[] = {
      {"bracketed paste marks", "\x1b[200~x\x1b[201~", {0x2D78}},
      {"device attributes reply", "\x1b[?1;2cx", {0x2D78}},
      {"SGR mouse report", "\x1b[<0;10;20Mx", {0x2D78}},
      {"focus in and out", "\x1b[I\x1b[Ox", {0x2D78}},
      {"a function key the PC lacks, F21", "\x1b[35~x", {0x2D78}},
      {"a count before a cursor key", "\x1b[2Ax", {0x2D78}},
      {"keypad 5 as Begin", "\x1b[E\x1bOEx", {0x2D78}},
      {"unknown SS3 and Linux forms", "\x1bOz\x1b[[Zx", {0x2D78}},
      {"intermediate bytes", "\x1b[1 qx\x1b[2\"qy", {0x2D78, 0x1579}},
      {"modifyOtherKeys", "\x1b[27;5;13~x", {0x2D78}},
      {"@ and ^ without a number", "\x1b[@\x1b[^x", {0x2D78}},
      {"a huge number", "\x1b[99999999999999999999~x", {0x2D78}},
      {"a control byte ends a sequence", "\x1b[12\x01", {0x1E01}},
      {"ESC ends a sequence", "\x1b[12\x1b[B", {kKeyDown}},
      {"a broken SS3", "\x1bO5\rx", {kKeyEnter, 0x2D78}},
      {"a broken Linux form", "\x1b[[\rx", {kKeyEnter, 0x2D78}},
      {"no sequence after ESC [", "\x1b[\x01", {MakeKey(0x1A, 0), 0x1E01}},
      {"no sequence after ESC O", "\x1bO\x1b", {Alt(0x18), kKeyEsc}},
      {"a sequence longer than the decoder keeps", "\x1b[" + std::string(100, '1') + ";" + std::string(60, '2') + "~x", {0x2D78}},
      {"a long SS3", "\x1bO" + std::string(80, '3') + "Px", {0x2D78}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << c.terminal;
    // Byte by byte, never keeping more than the segment holds.
    KeyDecoderState s{};
    Keys out;
    for (char ch : c.bytes) {
      Feed(s, std::string_view(&ch, 1), 0, out);
      ASSERT_LE(s.length, sizeof s.pending) << c.terminal;
    }
    DecodeKeys(s, nullptr, 0, kEscapeDelay_ns, out);
    EXPECT_EQ(Show(out), Show(c.keys)) << c.terminal << " byte by byte";
    EXPECT_EQ(s.length, 0) << c.terminal;
  }
}

// A decoder state left by a program that died mid-write is not trusted.
TEST(KeyDecoder, ToleratesAGarbledState) {
  KeyDecoderState s{};
  // A length that no stored bytes back up; `pending` is all zeros. If those zeros were decoded,
  // they would show as 0300 keys in front of the a.
  s.length = 200;
  Keys out;
  Feed(s, "a", 0, out);
  EXPECT_EQ(Show(out), Show({0x1E61}));
  EXPECT_EQ(s.length, 0);
}

}  // namespace
}  // namespace machine
