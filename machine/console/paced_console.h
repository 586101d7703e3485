// TYPE's bytes on the console at the session's line speed (ZAN_BAUD): each
// byte is written when it is due on the session's clock, counted from the
// start of that TYPE, and the screen is presented as the picture arrives.
// Between bytes the program sleeps in the keyboard's wait, so a key ends
// the arrival: any key but ESC is taken and the rest is drawn at once; ESC
// stays in the buffer (the viewer and the slide show leave on it) and the
// TYPE stops. Output that no one watches (a pipe, a file, no speed set) is
// written at once, as before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/session/line_speed.h"
#include "machine/keyboard/bios_keyboard.h"
#include "machine/session/clock.h"
#include "machine/console/bios_video.h"

namespace machine {

class PacedConsole {
 public:
  // watched: the bytes reach a terminal (or a runner's session) that is seen.
  PacedConsole(BiosVideo& video, BiosKeyboard& keyboard, const Clock& clock, LineSpeed speed, bool watched)
      : video_(video), keyboard_(keyboard), clock_(clock), speed_(watched ? speed : LineSpeed()) {}

  // A TYPE starts: its first byte is due one character time from now.
  void Start();
  // The TYPE's next bytes. False when ESC stopped it (the rest is not
  // written); a break returns early too, for the caller to take.
  bool Write(const std::uint8_t* bytes, std::size_t n);

 private:
  BiosVideo& video_;
  BiosKeyboard& keyboard_;
  const Clock& clock_;
  LineSpeed speed_;
  std::int64_t start_ns_ = 0;
  std::int64_t written_ = 0;  // bytes of this TYPE written so far
  bool rest_at_once_ = false;
  bool stopped_ = false;
};

}  // namespace machine
