// INT 16h, and INT 1Ah's clock read, over the idle waiter and the key
// sources. Waiting costs nothing: programs poll the keyboard in a tight
// loop, so after a run of empty polls with nothing between them but polls
// and clock reads, a poll sleeps until a key arrives or the next clock tick
// is due. While the terminal is too small for the screen the program is held.
//
// A break (Ctrl-C, a signal, the input gone) makes a wait return at once:
// ReadKey answers false, KeyWaiting no key; the caller takes the break. A
// terminal that cannot show the full screen a wait for keys takes is noted
// as the end of the program (SessionEnd::NoteFullScreenRefused) and returns
// the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/keyboard/key_decoder.h"
#include "machine/keyboard/pc_key_sources.h"
#include "machine/session/clock.h"
#include "machine/session/console_segment.h"
#include "machine/session/pc_idle.h"
#include "machine/terminal/session_end.h"
#include "machine/terminal/terminal.h"

namespace machine {

class BiosKeyboard {
 public:
  BiosKeyboard(SegmentData& segment, Clock& clock, Terminal& terminal, SessionEnd& session, PcIdle& idle,
               std::unique_ptr<KeySource> keys, bool keyboard_missing, std::string name);

  // 01h: the waiting key, left in the buffer; false when none.
  bool KeyWaiting(BiosKey& key);
  // 00h: takes the waiting key, waiting for one if need be; false when a
  // break came instead.
  bool ReadKey(BiosKey& key);
  // A wait for a key until the session's clock reaches `session_ns`, the
  // screen presented first; true when a key is waiting (left in the
  // buffer). A break ends it early.
  bool KeyBefore(std::int64_t session_ns, BiosKey& key);
  // INT 21h 0Ch: the type-ahead goes, the queue behind the buffer with it.
  void FlushKeyboard();
  // INT 1Ah 00h. A hidden program's clock stands still.
  std::uint32_t ReadClockTicks();
  // The nanoseconds until half a key sequence counts as typed, or -1 when
  // none is pending.
  std::int64_t SequenceDeadline_ns() const { return DecoderDeadline(segment_.terminal.decoder); }

 private:
  void PresentForKeys();
  void HoldWhileTooSmall();
  void WaitForInput(bool with_clock);
  void TakeInput(int timeout_ms);
  void TakeKeys(short revents);

  SegmentData& segment_;
  Clock& clock_;
  Terminal& terminal_;
  SessionEnd& session_;
  PcIdle& idle_;
  std::unique_ptr<KeySource> keys_;
  bool keyboard_missing_;  // standard input was closed and no terminal is at hand
  bool keys_ended_ = false;
  std::string name_;
};

}  // namespace machine
