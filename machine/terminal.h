// The host terminal of a console session: full screen on demand, raw keys,
// presenting video memory, handing the terminal to a foreign program, and
// putting everything back on every way out.
//
// The terminal's state is shared through the segment: any program of the
// session may be the one that enters full screen or presents, and the first
// program (the owner) restores the terminal when the session ends. The modes
// to restore are kept in the segment, so a crash handler can put them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/console_segment.h"

namespace machine {

class Terminal {
 public:
  // in_fd and out_fd are the terminal; attached() tells whether they are one.
  Terminal(SegmentData& segment, int in_fd, int out_fd);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool attached() const { return segment_.terminal.attached != 0; }
  bool full_screen() const { return segment_.terminal.full_screen != 0; }

  // Sets up a new session's terminal record (owner only).
  static void InitializeSession(SegmentData& segment, int in_fd, int out_fd);

  // Alternate screen, raw keys, wrap off; a full repaint follows.
  void EnterFullScreen();
  // Back to the terminal as the session found it.
  void LeaveFullScreen();
  // Sends what changed since the last present; enters full screen first.
  void Present();
  // Presents when the last present is older than 16 ms.
  void PresentIfDue();
  // Reads what the terminal has sent (never waits) and decodes it.
  void ReadKeys(std::vector<BiosKey>& keys);
  // Host nanoseconds until a pending key sequence must be resolved, or -1.
  std::int64_t DecoderWait_ns() const;
  // A resize was signalled: measure again and repaint (or show the notice).
  void Resized();
  // Prints the screen's rows down to the cursor's (that one too when it
  // holds anything) as lines to `fd` (owner at the end).
  void PrintRowsToCursor(int fd) const;
  // Prints the rows scrolled off since the last call as lines to `fd`
  // (owner, outside full screen); rows scrolled under full screen are
  // passed over.
  void SendScrolledRows(int fd);

  int in_fd() const { return in_fd_; }

 private:
  void Write(const std::string& bytes) const;
  void Measure();
  SegmentData& segment_;
  int in_fd_;
  int out_fd_;
  std::string out_;
};

// Restores the terminal from the modes kept in the segment; safe to call
// from a signal handler.
void RestoreTerminalFromSignal(SegmentData& segment, int out_fd);

// Renders rows [0, rows) of video memory as text lines (text_picture.h):
// with colour as the environment asks, or plain UTF-8.
std::string RenderRows(const std::uint8_t* video, int rows, bool colour);

}  // namespace machine
