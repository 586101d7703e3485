#include "machine/keyboard/key_decoder.h"

#include <array>
#include <cstring>
#include <iterator>

#include "machine/keyboard/modified_keys.h"
#include "machine/text/utf8.h"
#include "machine/video/glyphs.h"

namespace machine {
namespace {

constexpr std::uint8_t kEscape = 0x1B;

// The decoder's keys are the plain column of the modifiers' table.
constexpr bool PlainKeysHaveRows() {
  constexpr BiosKey keys[] = {kKeyF1, kKeyF2,  kKeyF3,   kKeyF4,    kKeyF5,   kKeyF6,   kKeyF7,   kKeyF8,
                              kKeyF9, kKeyF10, kKeyF11,  kKeyF12,   kKeyUp,   kKeyDown, kKeyLeft, kKeyRight,
                              kKeyHome, kKeyEnd, kKeyPgUp, kKeyPgDn, kKeyIns, kKeyDel};
  static_assert(std::size(keys) == kModifiedKeys.size());
  for (std::size_t i = 0; i < kModifiedKeys.size(); ++i) {
    if (kModifiedKeys[i].plain != keys[i]) return false;
  }
  return true;
}
static_assert(PlainKeysHaveRows());
constexpr std::size_t kCapacity = sizeof(KeyDecoderState::pending);
constexpr BiosKey kNoKey = 0;  // no PC key has scan and character 0

// How a sequence starts: CSI is ESC [, SS3 is ESC O, and the Linux console
// sends F1-F5 as ESC [ [ and a letter.
enum class Introducer : std::uint8_t { kCsi, kSs3, kLinux };

// A key sequence, reduced: the number is the first parameter, 0 when there
// is none. A form of number 0 that does not end in "~" also stands for its
// number-1 form with xterm's modifier (CSI 1;5A is Ctrl+Up), unless the
// table has that form itself: st sends a bare CSI P for Delete, xterm
// CSI 1;2P for Shift+F1. The modifiers are kept (modified_keys.h): xterm's
// second parameter (1 + the bits held), rxvt's forms ending in "$"
// (Shift), "^" (Ctrl) and "@" (both) in place of "~", and the forms that
// mean a modifier themselves (`held`). SS3 forms take no number; old
// xterms put a modifier there (ESC O 2 P).
struct SequenceForm {
  Introducer introducer;
  std::uint8_t number;
  char final;
  BiosKey key;
  std::uint8_t held = 0;
};

constexpr SequenceForm kSequences[] = {
    // introducer        number final key            sent by
    {Introducer::kCsi, 0, 'A', kKeyUp},            // all: cursor keys in normal mode; xterm, tmux with modifiers as CSI 1;m A
    {Introducer::kCsi, 0, 'B', kKeyDown},          //
    {Introducer::kCsi, 0, 'C', kKeyRight},         //
    {Introducer::kCsi, 0, 'D', kKeyLeft},          //
    {Introducer::kSs3, 0, 'A', kKeyUp},            // xterm, tmux, screen, rxvt: cursor keys in application mode
    {Introducer::kSs3, 0, 'B', kKeyDown},          //
    {Introducer::kSs3, 0, 'C', kKeyRight},         //
    {Introducer::kSs3, 0, 'D', kKeyLeft},          //
    {Introducer::kCsi, 0, 'a', kKeyUp, kShiftHeld},     // rxvt: Shift+cursor keys
    {Introducer::kCsi, 0, 'b', kKeyDown, kShiftHeld},   //
    {Introducer::kCsi, 0, 'c', kKeyRight, kShiftHeld},  //
    {Introducer::kCsi, 0, 'd', kKeyLeft, kShiftHeld},   //
    {Introducer::kSs3, 0, 'a', kKeyUp, kCtrlHeld},      // rxvt: Ctrl+cursor keys
    {Introducer::kSs3, 0, 'b', kKeyDown, kCtrlHeld},    //
    {Introducer::kSs3, 0, 'c', kKeyRight, kCtrlHeld},   //
    {Introducer::kSs3, 0, 'd', kKeyLeft, kCtrlHeld},    //
    {Introducer::kCsi, 0, 'H', kKeyHome},          // xterm (normal mode), tmux with modifiers
    {Introducer::kCsi, 0, 'F', kKeyEnd},           //
    {Introducer::kSs3, 0, 'H', kKeyHome},          // xterm: application mode
    {Introducer::kSs3, 0, 'F', kKeyEnd},           //
    {Introducer::kCsi, 1, '~', kKeyHome},          // tmux, screen, Linux console, xterm's VT220 keyboard
    {Introducer::kCsi, 4, '~', kKeyEnd},           //
    {Introducer::kCsi, 7, '~', kKeyHome},          // rxvt
    {Introducer::kCsi, 8, '~', kKeyEnd},           //
    {Introducer::kCsi, 2, '~', kKeyIns},           // all
    {Introducer::kCsi, 3, '~', kKeyDel},           //
    {Introducer::kCsi, 5, '~', kKeyPgUp},          //
    {Introducer::kCsi, 6, '~', kKeyPgDn},          //
    {Introducer::kSs3, 0, 'P', kKeyF1},            // xterm, tmux, screen
    {Introducer::kSs3, 0, 'Q', kKeyF2},            //
    {Introducer::kSs3, 0, 'R', kKeyF3},            //
    {Introducer::kSs3, 0, 'S', kKeyF4},            //
    {Introducer::kCsi, 1, 'P', kKeyF1},            // xterm, tmux, VTE, kitty: F1-F4 with modifiers, CSI 1;m P
    {Introducer::kCsi, 1, 'Q', kKeyF2},            //
    {Introducer::kCsi, 1, 'R', kKeyF3},            //
    {Introducer::kCsi, 1, 'S', kKeyF4},            //
    {Introducer::kCsi, 0, 'P', kKeyDel},           // st (keypad not in transmit mode): Delete
    {Introducer::kCsi, 0, 'M', kKeyDel, kCtrlHeld},     //   Ctrl+Delete
    {Introducer::kCsi, 2, 'K', kKeyDel, kShiftHeld},    //   Shift+Delete
    {Introducer::kCsi, 4, 'h', kKeyIns},                //   Insert
    {Introducer::kCsi, 0, 'L', kKeyIns, kCtrlHeld},     //   Ctrl+Insert
    {Introducer::kCsi, 4, 'l', kKeyIns, kShiftHeld},    //   Shift+Insert
    {Introducer::kCsi, 2, 'J', kKeyHome, kShiftHeld},   //   Shift+Home
    {Introducer::kCsi, 0, 'J', kKeyEnd, kCtrlHeld},     //   Ctrl+End
    {Introducer::kCsi, 0, 'K', kKeyEnd, kShiftHeld},    //   Shift+End
    {Introducer::kCsi, 11, '~', kKeyF1},           // rxvt, old xterm function keys
    {Introducer::kCsi, 12, '~', kKeyF2},           //
    {Introducer::kCsi, 13, '~', kKeyF3},           //
    {Introducer::kCsi, 14, '~', kKeyF4},           //
    {Introducer::kCsi, 15, '~', kKeyF5},           // xterm, tmux, screen, rxvt
    {Introducer::kCsi, 17, '~', kKeyF6},           // all
    {Introducer::kCsi, 18, '~', kKeyF7},           //
    {Introducer::kCsi, 19, '~', kKeyF8},           //
    {Introducer::kCsi, 20, '~', kKeyF9},           //
    {Introducer::kCsi, 21, '~', kKeyF10},          //
    {Introducer::kCsi, 23, '~', kKeyF11},          //
    {Introducer::kCsi, 24, '~', kKeyF12},          //
    {Introducer::kCsi, 25, '~', kKeyF3, kShiftHeld},   // rxvt, Linux console: Shift+F3-F10 as F13-F20
    {Introducer::kCsi, 26, '~', kKeyF4, kShiftHeld},   //   (Shift+F1 and F2 are F11 and F12 there)
    {Introducer::kCsi, 28, '~', kKeyF5, kShiftHeld},   //
    {Introducer::kCsi, 29, '~', kKeyF6, kShiftHeld},   //
    {Introducer::kCsi, 31, '~', kKeyF7, kShiftHeld},   //
    {Introducer::kCsi, 32, '~', kKeyF8, kShiftHeld},   //
    {Introducer::kCsi, 33, '~', kKeyF9, kShiftHeld},   //
    {Introducer::kCsi, 34, '~', kKeyF10, kShiftHeld},  //
    {Introducer::kLinux, 0, 'A', kKeyF1},          // Linux console
    {Introducer::kLinux, 0, 'B', kKeyF2},          //
    {Introducer::kLinux, 0, 'C', kKeyF3},          //
    {Introducer::kLinux, 0, 'D', kKeyF4},          //
    {Introducer::kLinux, 0, 'E', kKeyF5},          //
    {Introducer::kCsi, 0, 'Z', kKeyShiftTab},      // all: Shift+Tab
    {Introducer::kSs3, 0, 'M', kKeyEnter},         // xterm, rxvt, screen: numeric pad in application mode
    {Introducer::kSs3, 0, 'X', MakeKey(0x0D, '=')},  //
    {Introducer::kSs3, 0, 'j', MakeKey(0x37, '*')},  //
    {Introducer::kSs3, 0, 'k', MakeKey(0x4E, '+')},  //
    {Introducer::kSs3, 0, 'm', MakeKey(0x4A, '-')},  //
    {Introducer::kSs3, 0, 'n', MakeKey(0x53, '.')},  //
    {Introducer::kSs3, 0, 'o', MakeKey(0x35, '/')},  //
    {Introducer::kSs3, 0, 'p', MakeKey(0x52, '0')},  //
    {Introducer::kSs3, 0, 'q', MakeKey(0x4F, '1')},  //
    {Introducer::kSs3, 0, 'r', MakeKey(0x50, '2')},  //
    {Introducer::kSs3, 0, 's', MakeKey(0x51, '3')},  //
    {Introducer::kSs3, 0, 't', MakeKey(0x4B, '4')},  //
    {Introducer::kSs3, 0, 'u', MakeKey(0x4C, '5')},  //
    {Introducer::kSs3, 0, 'v', MakeKey(0x4D, '6')},  //
    {Introducer::kSs3, 0, 'w', MakeKey(0x47, '7')},  //
    {Introducer::kSs3, 0, 'x', MakeKey(0x48, '8')},  //
    {Introducer::kSs3, 0, 'y', MakeKey(0x49, '9')},  //
};

// The key of a form with the modifiers `held` besides its own.
BiosKey FindForm(Introducer introducer, int number, std::uint8_t final, unsigned held = 0) {
  for (const SequenceForm& f : kSequences) {
    if (f.introducer == introducer && f.number == number && static_cast<std::uint8_t>(f.final) == final) {
      return WithModifiers(f.key, held | f.held);
    }
  }
  return kNoKey;
}

// xterm's modifier parameter: 1 + the bits held; anything else holds none.
unsigned HeldOf(int parameter) { return parameter >= 2 && parameter <= 16 ? static_cast<unsigned>(parameter - 1) & 7u : 0; }

constexpr bool IsParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
// "$" ends rxvt's Shift forms, so it is not taken as an intermediate byte.
constexpr bool IsIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F && b != '$'; }
constexpr bool IsFinal(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

// The key of a complete CSI sequence; parameters are the bytes between
// ESC [ and the final byte (intermediates make it no key). `held`: the
// modifiers known before it.
BiosKey CsiKey(const std::uint8_t* parameters, std::size_t length, bool intermediates, std::uint8_t final, unsigned held) {
  if (intermediates) return kNoKey;
  int first = 0;
  std::size_t digits = 0;
  std::size_t i = 0;
  for (; i < length && parameters[i] >= '0' && parameters[i] <= '9'; ++i, ++digits) {
    if (first < 1000) first = first * 10 + (parameters[i] - '0');
  }
  // What follows the first number may only be modifiers: ";m" or ":m".
  if (i < length && parameters[i] != ';' && parameters[i] != ':') return kNoKey;  // private forms (<, =, >, ?)
  int modifier = 0;
  bool second = false;
  for (; i < length; ++i) {
    std::uint8_t b = parameters[i];
    if (!(b >= '0' && b <= '9') && b != ';' && b != ':') return kNoKey;
    // The second parameter is xterm's modifier; kitty's further ones (the
    // event type after ":") change nothing.
    if (b == ';' || b == ':') {
      if (second) break;
      second = true;
    } else if (modifier < 1000) {
      modifier = modifier * 10 + (b - '0');
    }
  }
  for (; i < length; ++i) {
    std::uint8_t b = parameters[i];
    if (!(b >= '0' && b <= '9') && b != ';' && b != ':') return kNoKey;
  }
  if (first > 255) return kNoKey;
  held |= HeldOf(modifier);
  if (final == '$') held |= kShiftHeld;
  if (final == '^') held |= kCtrlHeld;
  if (final == '@') held |= kShiftHeld | kCtrlHeld;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (digits == 0) return kNoKey;
    return FindForm(Introducer::kCsi, first, '~', held);
  }
  BiosKey key = FindForm(Introducer::kCsi, first, final, held);
  if (key == kNoKey && first == 1) key = FindForm(Introducer::kCsi, 0, final, held);
  return key;
}

// The three answers of a lookup.
enum class Match : std::uint8_t { kComplete, kPartial, kNone };

struct Lookup {
  Match match;
  std::uint8_t length;  // bytes of a complete sequence
  BiosKey key;          // kNoKey: an unknown sequence, swallowed
};

constexpr Lookup Complete(std::size_t length, BiosKey key) {
  return {Match::kComplete, static_cast<std::uint8_t>(length), key};
}
constexpr Lookup kPartial{Match::kPartial, 0, kNoKey};
constexpr Lookup kNone{Match::kNone, 0, kNoKey};

// ESC [ ...: parameter bytes, intermediate bytes, a final byte. A byte that
// cannot be part of it ends a started sequence, which is swallowed; right
// after ESC [ it means there was no sequence (Alt+[).
Lookup LookupCsi(const std::uint8_t* p, std::size_t n, unsigned held) {
  if (n == 2) return kPartial;
  if (p[2] == '[') {
    if (n == 3) return kPartial;
    if (IsFinal(p[3]) && p[3] != '$') return Complete(4, FindForm(Introducer::kLinux, 0, p[3], held));
    return Complete(3, kNoKey);
  }
  std::size_t i = 2;
  while (i < n && IsParameter(p[i])) ++i;
  std::size_t parameters_end = i;
  while (i < n && IsIntermediate(p[i])) ++i;
  if (i == n) return kPartial;
  if (IsFinal(p[i])) return Complete(i + 1, CsiKey(p + 2, parameters_end - 2, i != parameters_end, p[i], held));
  if (i == 2) return kNone;
  return Complete(i, kNoKey);
}

// ESC O, optional modifier digits (the last number counts), a final byte.
Lookup LookupSs3(const std::uint8_t* p, std::size_t n, unsigned held) {
  std::size_t i = 2;
  int modifier = 0;
  for (; i < n && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';'); ++i) {
    if (p[i] == ';') modifier = 0;
    else if (modifier < 1000) modifier = modifier * 10 + (p[i] - '0');
  }
  if (i == n) return kPartial;
  if (IsFinal(p[i]) && p[i] != '$') return Complete(i + 1, FindForm(Introducer::kSs3, 0, p[i], held | HeldOf(modifier)));
  if (i == 2) return kNone;
  return Complete(i, kNoKey);
}

// p[0] is ESC; `held`, the modifiers known before it.
Lookup LookupEscape(const std::uint8_t* p, std::size_t n, unsigned held = 0) {
  if (n == 1) return kPartial;
  if (p[1] == '[') return LookupCsi(p, n, held);
  if (p[1] == 'O') return LookupSs3(p, n, held);
  return kNone;
}

// rxvt sends Alt with a function or cursor key as ESC before the key's
// sequence. p[0] and p[1] are ESC; kNone when no sequence follows (then
// they are two Esc keys).
Lookup LookupAltSequence(const std::uint8_t* p, std::size_t n) {
  if (n == 2) return kPartial;
  if (p[2] != '[' && p[2] != 'O') return kNone;
  Lookup l = LookupEscape(p + 1, n - 1, kAltHeld);
  if (l.match == Match::kComplete) return Complete(l.length + 1u, l.key);
  return l;
}

// What the bytes at the front of the pending buffer give: wait for more, or
// take `length` bytes as `key` (kNoKey: dropped).
struct Step {
  bool wait;
  std::uint8_t length;
  BiosKey key;
};

constexpr Step kWait{true, 0, kNoKey};

constexpr Step Take(std::size_t length, BiosKey key) { return {false, static_cast<std::uint8_t>(length), key}; }

Step EscapeStep(const std::uint8_t* p, std::size_t n, bool timed_out) {
  Lookup l = n >= 2 && p[1] == kEscape ? LookupAltSequence(p, n) : LookupEscape(p, n);
  switch (l.match) {
    case Match::kComplete:
      return Take(l.length, l.key);
    case Match::kPartial:
      if (!timed_out) return kWait;
      if (n == 1 || p[1] == kEscape) return Take(1, kKeyEsc);  // then the rest anew
      if (n == 2) return Take(2, AltKey(p[1]));               // Alt+[ or Alt+O
      return Take(n, kNoKey);                     // a sequence that never ended
    case Match::kNone:
      break;
  }
  BiosKey alt = AltKey(p[1]);
  if (alt != kNoKey) return Take(2, alt);
  return Take(1, kKeyEsc);  // then the byte after it on its own (ESC ESC: two Esc keys)
}

// A UTF-8 sequence. Its character becomes the code page 437 byte, with scan
// code 0 as Alt and the number pad type it on the PC. Broken sequences are
// dropped up to the byte that broke them, which is decoded on its own.
Step Utf8Step(const std::uint8_t* p, std::size_t n) {
  const Utf8Decoded d = DecodeUtf8(p, n);
  if (d.status == Utf8Status::kUnfinished) return kWait;
  if (d.status == Utf8Status::kInvalid) return Take(d.length, kNoKey);
  int byte = UnicodeToCp437(d.code);
  // The glyphs of the control bytes would type Ctrl keys (♪ is Enter): dropped.
  if (byte < 0x80) return Take(d.length, kNoKey);
  return Take(d.length, MakeKey(0, static_cast<std::uint8_t>(byte)));
}

Step NextStep(const std::uint8_t* p, std::size_t n, bool timed_out) {
  if (p[0] == kEscape) return EscapeStep(p, n, timed_out);
  if (p[0] < 0x80) return Take(1, kAsciiKeys[p[0]]);
  return Utf8Step(p, n);
}

// Takes keys from the front of the pending bytes until they are used up or
// must wait for more.
void Drain(KeyDecoderState& s, bool timed_out, std::int64_t now_ns, std::vector<BiosKey>& out) {
  while (s.length > 0) {
    Step step = NextStep(s.pending, s.length, timed_out);
    if (step.wait) break;
    if (step.key != kNoKey) out.push_back(step.key);
    s.length = static_cast<std::uint8_t>(s.length - step.length);
    if (s.length > 0) {
      // What is left is the byte just added: it starts anew.
      std::memmove(s.pending, s.pending + step.length, s.length);
      s.since_ns = now_ns;
    }
  }
  // A sequence too long to keep: keep only that one is going on, in a form
  // that no key has (a private CSI), and swallow the rest as it comes.
  if (s.length == kCapacity) {
    s.pending[1] = '[';
    s.pending[2] = '<';
    s.length = 3;
  }
}

bool TimedOut(const KeyDecoderState& s, std::int64_t now_ns) {
  return s.length > 0 && s.pending[0] == kEscape && now_ns - s.since_ns >= kEscapeDelay_ns;
}

}  // namespace

// Alt with a printable key: the PC gives the key's scan code and character 0;
// the top row (1-0, - and =) has Alt codes of its own, 78h-83h. Terminals
// send Alt+key as ESC and the key's byte, shifted or not.

void DecodeKeys(KeyDecoderState& state, const std::uint8_t* bytes, std::size_t n, std::int64_t now_ns,
                std::vector<BiosKey>& out) {
  if (state.length > kCapacity) state.length = 0;  // not ours: a segment from a crashed program
  // Bytes that come after the delay do not belong to the waiting sequence.
  if (TimedOut(state, now_ns)) Drain(state, true, now_ns, out);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = bytes[i];
    if (state.length == 0) {
      if (b < 0x80 && b != kEscape) {
        out.push_back(kAsciiKeys[b]);
        continue;
      }
      state.since_ns = now_ns;
    }
    state.pending[state.length++] = b;
    Drain(state, false, now_ns, out);
  }
}

std::int64_t DecoderDeadline(const KeyDecoderState& state) {
  // Only an ESC waits for time; an unfinished UTF-8 character just waits for
  // its next byte, which decides it.
  if (state.length == 0 || state.length > kCapacity || state.pending[0] != kEscape) return -1;
  return state.since_ns + kEscapeDelay_ns;
}

}  // namespace machine
