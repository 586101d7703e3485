// The console segment: the part of the PC that every program of one console
// session shares. It lives in one anonymous shared mapping that the first
// program creates; children inherit its descriptor, so a converter started by
// the browser reads the very cells the command interpreter painted, and a key
// a child leaves in the keyboard buffer is seen by its parent.
//
// Coordinates are (row, column) from 0 at the top-left cell. Video memory is
// laid out as on the colour text adapter: cell (r, c) is the character byte at
// 2 * (columns * r + c) and its attribute byte right after it, `columns`
// being the current mode's width (80 but while TYPE shows a wide picture).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/session/history.h"
#include "machine/session/fd.h"
#include "machine/session/screen.h"

namespace machine {

// A BIOS key: scan code in the high byte, character in the low byte;
// character 0 marks an extended key.
using BiosKey = std::uint16_t;
constexpr BiosKey MakeKey(std::uint8_t scan, std::uint8_t character) {
  return static_cast<BiosKey>(scan << 8 | character);
}
constexpr std::uint8_t KeyScan(BiosKey k) { return static_cast<std::uint8_t>(k >> 8); }
constexpr std::uint8_t KeyChar(BiosKey k) { return static_cast<std::uint8_t>(k & 0xFF); }

// The BIOS type-ahead buffer: 16 slots, 15 usable, a ring as on the PC.
// One side pushes (the terminal reader or the session runner), the other
// pops (the program polling); head and tail are atomics so that the session
// runner may push from another process while a program polls.
struct KeyboardBuffer {
  static constexpr std::uint32_t kSlots = 16;
  std::atomic<std::uint32_t> head;  // next slot to read
  std::atomic<std::uint32_t> tail;  // next slot to write
  std::atomic<std::uint16_t> slots[kSlots];
};

// Keys decoded beyond the BIOS buffer, in order. They refill the buffer as
// the program takes keys, so a paste arrives whole; while the queue is full
// the terminal is not read, and the kernel keeps the rest. Only the program
// that reads the terminal touches it (a parent waits while its child runs).
struct KeyQueue {
  static constexpr std::uint32_t kCapacity = 4096;
  std::uint32_t head;   // oldest key
  std::uint32_t count;
  std::uint16_t keys[kCapacity];
};

// The console driver's resident state (see command/ and ansi_driver.h).
struct AnsiState {
  std::uint8_t attribute;   // current attribute, 07h at the start
  std::uint8_t wrap;        // 1: wrap at the mode's last column
  std::uint8_t saved_row;   // the one saved cursor slot
  std::uint8_t deep_colour;  // 1: the picture typed last asked for 24-bit colours, which no text mode holds
  std::uint16_t saved_column;
  std::uint16_t column_counter;  // DOS console column counter for TAB
};

// The key decoder's memory between reads: the bytes of an unfinished key
// sequence and when its first byte came (see key_decoder.h).
struct KeyDecoderState {
  std::uint8_t pending[32];
  std::uint8_t length;
  std::int64_t since_ns;
};

// What the terminal side needs to remember across the programs of a session.
inline constexpr std::size_t kTitleBytes = 512;

struct TerminalState {
  std::uint8_t attached;        // 1: the session has a terminal (owner set it up)
  std::uint8_t full_screen;     // 1: alternate screen and raw mode are on
  std::uint8_t shown_valid;     // 1: `shown` holds what the terminal shows
  std::uint8_t too_small;       // 1: the terminal is smaller than 80x25; the notice is up
  std::uint8_t truecolor;       // 1: 24-bit colour
  std::uint8_t shown_cursor_row;
  std::uint16_t shown_cursor_column;
  std::uint16_t shown_columns;  // the mode's width when `shown` was drawn
  std::uint16_t first_column;   // of a mode wider than the terminal, the first it shows
  std::uint16_t rows;           // terminal size as last seen
  std::uint16_t columns;
  std::uint8_t bell_pending;    // BEL bytes written since the last present (NoteBell)
  std::uint8_t kind;            // a TerminalKind: what the terminal understands
  std::uint8_t job_control;     // 1: a stop suspends (the process group is not orphaned)
  std::int64_t last_present_ns; // monotonic time of the last present
  KeyDecoderState decoder;
  // 1: the terminal answered a light background (background_colour.h),
  // asked once as the session began.
  std::uint8_t light_background;
  // Keys typed before that answer came, for the first program's keys.
  std::uint8_t typed_ahead_length;
  std::uint8_t typed_ahead[64];
  // The terminal's modes before the session changed them (a struct termios),
  // so that whichever program ends the session, or crashes, restores them.
  std::uint8_t saved_modes_valid;
  alignas(8) std::uint8_t saved_modes[256];
  // The title a program gave the terminal for its full screen, whether the
  // terminal gives the user's own back (TitleComesBack), and whether that is
  // saved on the terminal's title stack now.
  std::uint8_t title_comes_back;
  std::uint8_t title_pushed;
  std::uint16_t title_length;
  char title[kTitleBytes];
};

// A BEL written, for the terminal to ring at its next present. One rings
// for any number of them, so the count stops at its most instead of
// wrapping round to none.
inline void NoteBell(TerminalState& t) {
  if (t.bell_pending < UINT8_MAX) ++t.bell_pending;
}

// The clock's settings: ticks = origin_tick + (now - origin_ns) * rate,
// wrapped at midnight, on the monotonic clock. The session's first clock
// read takes the origin from the local time of day, once; a test or the
// session runner may set it instead.
struct ClockState {
  std::atomic<std::uint32_t> started;   // 0: no origin yet
  std::atomic<std::int64_t> origin_ns;  // monotonic time at origin_tick
  std::atomic<std::uint32_t> origin_tick;
  std::atomic<std::uint32_t> rate;      // how many times as fast as real time
  std::atomic<std::int32_t> line_baud;  // TYPE's line speed on the console (ZAN_BAUD), 0 instant
  std::atomic<std::uint32_t> line_set;  // 1 once the session's first program has read it
  // A runner's simulated time: the session's nanoseconds stand at sim_ns
  // until the runner moves them to the moment a waiting program is due.
  std::atomic<std::uint32_t> simulated;
  std::atomic<std::int64_t> sim_ns;
  std::atomic<std::int64_t> due_ns;
};

// How the session's programs are waiting, for the idle logic of PollKey and
// for the session runner that types keys when a program waits for one.
struct IdleState {
  std::atomic<std::uint32_t> empty_polls;   // empty polls in a row
  std::atomic<std::uint32_t> clock_reads;   // clock reads since that run began
  std::atomic<std::uint32_t> idle_episode;  // bumped each time a run of empty polls reaches the threshold
  std::atomic<std::uint32_t> idle_with_clock;  // 1: the current episode reads the clock too
  std::atomic<std::uint32_t> keys_read;     // keys taken from the buffer, ever
};

// The artist's record (SAUCE) of the picture TYPE typed last, for the
// programs after it and the runner after the session (typed_record.h).
inline constexpr std::size_t kTypedRecordBytes = 16454;  // the longest record with its comments

struct TypedRecord {
  std::uint8_t bright_background;  // 1: the VGA's intensity mode (INT 10h AX=1003h BL=00h), as a record asked
  std::uint8_t followed;           // 1: ZAN_SAUCE asked that the record's hints be followed
  std::uint16_t code_page;         // the followed record's font's code page (record_font.h); 0: 437
  std::uint32_t tail_length;       // 0: the picture had no record
  std::uint64_t file_size;
  std::uint8_t tail[kTypedRecordBytes];
};

struct SegmentData {
  static constexpr std::uint32_t kMagic = 0x5A414E31;  // "ZAN1"
  std::uint32_t magic;
  std::uint32_t size;
  std::uint8_t video[kMaxVideoBytes];
  std::uint16_t columns;            // the text mode's width: 80, or a picture's (screen.h)
  std::uint8_t cursor_row;
  std::uint16_t cursor_column;
  KeyboardBuffer keyboard;
  KeyQueue key_queue;
  std::uint8_t shown[kMaxVideoBytes];  // the frame the terminal shows now
  AnsiState ansi;
  TerminalState terminal;
  ClockState clock;
  IdleState idle;
  std::int32_t owner_pid;           // the program that created the session
  ScrollHistory history;            // the rows scrolled off the top
  TypedRecord typed_record;
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// Owns one mapping of the segment. Move-only.
class ConsoleSegment {
 public:
  // A fresh segment: blank screen in 07h, cursor (0,0), empty keyboard.
  // Returns an invalid segment (ok() false) when the host refuses memory.
  static ConsoleSegment Create();
  // Why Create failed, from the errno it left: one line for the user.
  static std::string WhyNotCreated(int error);
  // Maps the segment behind an inherited descriptor.
  static ConsoleSegment Attach(int fd);

  ConsoleSegment() = default;
  ConsoleSegment(ConsoleSegment&& other) noexcept;
  ConsoleSegment& operator=(ConsoleSegment&& other) noexcept;
  ConsoleSegment(const ConsoleSegment&) = delete;
  ConsoleSegment& operator=(const ConsoleSegment&) = delete;
  ~ConsoleSegment();

  bool ok() const { return data_ != nullptr; }
  int fd() const { return fd_.get(); }
  SegmentData* operator->() const { return data_; }
  SegmentData& operator*() const { return *data_; }
  SegmentData* get() const { return data_; }

  // Lets children inherit the descriptor (clears close-on-exec).
  void ShareWithChildren() const;

 private:
  ConsoleSegment(int fd, SegmentData* data) : fd_(fd), data_(data) {}
  void Reset();
  Fd fd_;
  SegmentData* data_ = nullptr;
};

// Resets a segment's contents to the state of a freshly started PC.
void InitializeSegment(SegmentData& s);

// Sets a text mode `columns` wide (1 to kMaxColumns), as a mode set does:
// the screen blank in 07h, the cursor home, the terminal to draw it whole.
void SetTextMode(SegmentData& s, int columns);
// The 80 by 25 screen image (kVideoBytes) of video memory: of a wider mode
// its leftmost 80 columns, of a narrower one its cells and blanks in 07h.
void CopyScreenImage(const SegmentData& s, std::uint8_t* image);

// Keyboard buffer operations. Push fails (returns false) when 15 keys wait.
bool PushKey(KeyboardBuffer& kb, BiosKey key);
bool PeekKey(const KeyboardBuffer& kb, BiosKey& key);
bool PopKey(KeyboardBuffer& kb, BiosKey& key);
void FlushKeys(KeyboardBuffer& kb);

// A decoded key for the program: into the BIOS buffer while nothing is
// queued and it has room, else at the end of the queue (dropped only when
// the queue is full, which its reader prevents).
void DeliverKey(SegmentData& s, BiosKey key);
// Moves queued keys into the BIOS buffer while it has room.
void RefillKeyboard(SegmentData& s);
// Empties the BIOS buffer and the queue behind it.
void FlushKeyboard(SegmentData& s);
// Keys the queue can still take.
std::uint32_t QueueRoom(const SegmentData& s);

}  // namespace machine
