// Whether the terminal's own background is light, as it answers the
// background colour query (OSC 11). Asked once, as a session begins, and
// only of a terminal: a light one gets the farewell in its own colours and
// the black of the lines reaching the mode's width, so that a picture does
// not end ragged on white. A terminal that does not answer is dark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "machine/session/console_segment.h"

namespace machine {

// The background colour query, then the primary device attributes, which
// every terminal answers, after the colour if it answers that: its answer
// ends the wait, so that a terminal that keeps its colour to itself costs
// no waiting either.
inline constexpr char kBackgroundQuery[] = "\x1b]11;?\x1b\\\x1b[c";
// How long the answers may take, at most: a terminal answers at once.
inline constexpr int kBackgroundWait_ms = 100;

// Where an answer lies in `bytes`: ESC ] 11 ; rgb:R/G/B ended by BEL or
// ESC \, each colour of 1 to 4 hex digits.
struct BackgroundAnswer {
  std::size_t start = 0;
  std::size_t length = 0;  // 0: no whole answer in the bytes
  bool light = false;      // its luminance over one half
};
BackgroundAnswer FindBackgroundAnswer(std::string_view bytes);

// Where the answer to the primary device attributes lies in `bytes`:
// ESC [ ? digits and semicolons c (length 0: no whole answer).
BackgroundAnswer FindDeviceAttributes(std::string_view bytes);

// Asks the terminal on in_fd/out_fd (raw for the wait, its modes put back)
// and notes the answer in `t`; bytes typed before the answer are kept in
// t.typed_ahead for the keys. `modes` is the struct termios the session
// found.
void AskBackground(TerminalState& t, int in_fd, int out_fd, const void* modes);

}  // namespace machine
