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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/session/console_segment.h"
#include "machine/session/settings.h"
#include "machine/pictures/text_picture.h"
#include "machine/terminal/line_writer.h"

namespace machine {

// What a terminal understands, from TERM alone (a fixed list, no terminfo).
enum class TerminalKind : std::uint8_t {
  kFull,   // xterm and its kin: alternate screen, Alt as ESC on request
  kLinux,  // the Linux console: console_codes(4) only, 16 colours, no alternate screen
  kDumb,   // no cursor addressing (TERM unset, empty or dumb): no full screen
};
TerminalKind KindOfTerm(const char* term);

// Whether the terminal puts the user's title back from its title stack, as
// xterm does (XTERM_VERSION, set by xterm alone). st, rxvt-unicode and GNU
// screen ignore the stack and tmux keeps a pane's title: the picture's name
// would stay after the end, so they are given no title.
struct TitleEnvironment {
  const char* term;
  const char* xterm_version;
  const char* screen;  // STY
  const char* tmux;    // TMUX
};
bool TitleComesBack(const TitleEnvironment& e);

class Terminal {
 public:
  // in_fd and out_fd are the terminal; attached() tells whether they are
  // one. The settings (the program's, which outlive it) say what colours
  // and what bit 7 the terminal and the lines show.
  Terminal(SegmentData& segment, int in_fd, int out_fd, const Settings& settings);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool attached() const { return segment_.terminal.attached != 0; }
  bool full_screen() const { return segment_.terminal.full_screen != 0; }
  // True while the terminal is smaller than 80x25 and the notice is up.
  bool too_small() const { return segment_.terminal.too_small != 0; }
  // False when the terminal cannot show a full screen (see KindOfTerm).
  bool can_take_full_screen() const { return static_cast<TerminalKind>(segment_.terminal.kind) != TerminalKind::kDumb; }
  // True when this process's group owns the terminal now.
  bool in_foreground() const;

  // Sets up a new session's terminal record (owner only).
  static void InitializeSession(SegmentData& segment, int in_fd, int out_fd, const Settings& settings);

  // Alternate screen, raw keys, wrap off; a full repaint follows.
  void EnterFullScreen();
  // Back to the terminal as the session found it.
  void LeaveFullScreen();
  // Sends what changed since the last present; enters full screen first.
  void Present();
  // Presents when the last present is older than 16 ms.
  void PresentIfDue();
  // The columns of the text mode the terminal shows: all of them, but for a
  // mode wider than the terminal, as many as fit.
  int ShownColumns() const;
  // A mode wider than the terminal shown from `column` on (kept within the
  // mode), the screen drawn again.
  void ShowFromColumn(int column);
  // A resize was signalled: measure again and repaint (or show the notice).
  void Resized();
  // Prints the screen's rows down to the cursor's (that one too when it
  // holds anything) as lines to `fd` (owner at the end). The rows a full
  // screen left are drawn, on a light terminal, in its own colours where
  // they are the DOS grey on black.
  void PrintRowsToCursor(int fd, bool left_by_full_screen) const;
  // Prints the rows scrolled off since the last call as lines to `fd`
  // (owner, outside full screen); rows scrolled under full screen are
  // passed over.
  void SendScrolledRows(int fd);
  // Waits until the lines handed to the lines' thread are written: before
  // anything else writes where they go.
  void FlushLines() const;
  // Waits until `rows` more rows can scroll into the history without
  // overwriting one the lines' thread has not read yet.
  void RoomForRows(std::uint64_t rows);
  // True once the lines go out from their own thread.
  bool lines_on_their_thread() const { return writer_ != nullptr; }
  // The terminal's title while the session has the full screen (made safe
  // by SafeTitle); the user's own title is saved on the terminal's title
  // stack and comes back whenever the full screen ends. A terminal that
  // would not give it back gets none (TitleComesBack).
  void SetTitle(std::string_view title);
  // Rings the terminal's bell now.
  void Bell() const;

  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }

 private:
  void Write(const std::string& bytes) const;
  void WriteTitle();
  void Measure();
  SegmentData& segment_;
  const Settings& settings_;
  int in_fd_;
  int out_fd_;
  // What the settings ask of lines, worked out once and only when lines are
  // written (terminfo is a file).
  const TextOptions& Lines() const;
  mutable std::optional<TextOptions> lines_;
  // The changes of colours the lines have taken, made with the first line.
  ColourChanges& Changes() const;
  mutable std::unique_ptr<ColourChanges> changes_;
  // The lines' thread, for a run that has sent more rows than a picture
  // of a few screens (see SendScrolledRows).
  static constexpr std::uint64_t kRowsBeforeLineWriter = 2000;
  std::uint64_t rows_sent_ = 0;
  mutable std::unique_ptr<LineWriter> writer_;
  bool no_line_writer_ = false;  // none could be had: the lines are written here
  std::string out_;
};

// A title a terminal can take as it stands: the bytes of valid UTF-8 with
// every control character (C0, DEL, C1) and every invalid sequence left
// out, at most kTitleBytes - 1 bytes, never a character cut in two.
std::string SafeTitle(std::string_view text);

// The first write to the host's standard output (or the terminal drawn on)
// that failed, as an errno, or 0. A terminal that fails is a hang-up
// instead, and a reader that went a SIGPIPE.
int HostWriteError();

// The program ends on a break: from now on its writes to the host wait at
// most `ms` in all for a full pipe or a stopped terminal.
void BoundEndingWrites(int ms);

// Restores the terminal from the modes kept in the segment; safe to call
// from a signal handler.
void RestoreTerminalFromSignal(SegmentData& segment, int in_fd, int out_fd);

}  // namespace machine
