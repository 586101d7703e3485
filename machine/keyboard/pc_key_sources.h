// Where a program's keys come from: the terminal, the headless runner, or
// standard input. One interface, so that the PC waits on any of them alike
// and learns the same way that a source has gone.
#pragma once

#include <cstdint>
#include <memory>

#include "machine/session/console_segment.h"

namespace machine {

class KeySource {
 public:
  enum class State { kOpen, kEnded };
  virtual ~KeySource() = default;

  // The descriptor to wait on, or -1 when there is none (any more).
  virtual int fd() const = 0;
  // Takes what has arrived (never waits; `revents` as poll gave them, 0 when
  // only time passed) and delivers its keys to the session, at most `room`
  // of them. kEnded: no key can come from this source again.
  virtual State Take(short revents, std::uint32_t room) = 0;
  // Host nanoseconds until a pending key sequence must be resolved, or -1.
  virtual std::int64_t DecoderWait_ns() const { return -1; }
  // True when the source's end ends the session at once (the terminal hung
  // up, the runner has gone); false when it ends only a wait for a key that
  // can never come (a script on standard input ran out).
  virtual bool EndIsHangUp() const = 0;
};

// Keys one read can deliver at most beyond its bytes (a pending sequence
// flushed as separate keys); a source is read only with this much room.
inline constexpr std::uint32_t kKeysPerReadReserve = 40;

// The terminal's keys, decoded from in_fd.
std::unique_ptr<KeySource> TerminalKeySource(SegmentData& segment, int in_fd);
// A headless runner's session: it puts keys into the buffer itself and
// writes a byte to wake_fd for each.
std::unique_ptr<KeySource> RunnerKeySource(int wake_fd);
// Standard input as bytes, a line end taken as Enter.
std::unique_ptr<KeySource> StandardInputKeySource(SegmentData& segment);

}  // namespace machine
