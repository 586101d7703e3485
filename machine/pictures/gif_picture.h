// A session's screens in time as an animated GIF: each screen drawn as the
// PNG picture draws it (cell_pixels.h), one frame per visible change
// holding only the changed rectangle, and attribute bit 7 blinking as the
// VGA blinked it.
//
// Timing: a GIF counts delays in hundredths of a second, and browsers play
// a delay under 2 as 10, so no frame is shorter than 2/100 s: changes that
// come closer together are merged into one frame that shows the later of
// them. Each frame starts at its time rounded to the nearest hundredth
// (carried, never accumulated), so every frame starts within 5 ms of its
// time; the last lasts 2/100 s too, so the whole GIF may end up to that
// much after its end.
//
// Blink: the VGA shows a blinking cell's foreground for 16 frames of its
// 70 Hz refresh and its background for the next 16 (a half-cycle of 1600/7
// ms), all cells in unison, from the recording's start, the foreground
// first. Its delays are therefore 23 and 22 hundredths (six of 23 to one of
// 22: seven halves are exactly 1.6 s). When the final screen has blinking
// cells the GIF ends with ten more cycles of it, ending where a cycle ends,
// and loops whole (the NETSCAPE2.0 extension); else it plays once and holds
// its last frame. Where a screen is given with bright_background, its bit
// 7 is the bright half of the background and nothing of it blinks: each
// screen says so for itself, as the session showed it then
// (options.bright_background is not looked at). options.height_percent
// stretches the frames as the PNG picture is stretched.
//
// Frames wait in an unnamed temporary file until Finish writes the GIF, so
// memory stays small however long the recording.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/pictures/cell_pixels.h"
#include "machine/video/psf_font.h"

namespace machine {

// A blink half-cycle is kBlinkHalfNumerator / kBlinkHalfDenominator ms.
inline constexpr std::int64_t kBlinkHalfNumerator = 1600;
inline constexpr std::int64_t kBlinkHalfDenominator = 7;
// The shortest delay a browser plays as given, in hundredths.
inline constexpr int kShortestGifDelay = 2;
// Blink cycles of the final screen after the recording.
inline constexpr int kFinalBlinkCycles = 10;

class GifRecorder {
 public:
  GifRecorder(const Font& font, const PictureOptions& options);
  ~GifRecorder();
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // The screen from time_ms on (milliseconds since the recording began; the
  // first screen's time is the GIF's start; an earlier time than the last
  // screen's counts as the same). `rows` are `columns` cells each (the
  // mode's width), character then attribute, as many rows in every screen;
  // bright_background: what bit 7 shows on this screen. The GIF is as wide
  // as the widest screen, a narrower one drawn at its left. False, with the
  // reason in `error`, when the cells cannot be drawn or the frames not
  // stored; a failure stays.
  bool Add(std::int64_t time_ms, const std::vector<const std::uint8_t*>& rows, int columns, bool bright_background,
           std::string& error);
  bool Add(std::int64_t time_ms, const std::vector<const std::uint8_t*>& rows, bool bright_background,
           std::string& error) {
    return Add(time_ms, rows, kColumns, bright_background, error);
  }

  // Ends the recording at end_ms (not before the last screen) and writes
  // the GIF to `path`, with `comment` as its comment when not empty (bytes
  // outside printable ASCII, TAB and LF become '?'). Once only.
  bool Finish(std::int64_t end_ms, const std::string& path, const std::string& comment, std::string& error);

 private:
  using Cells = std::vector<std::uint8_t>;
  struct Sink {
    std::FILE* file = nullptr;
    bool on = false;
    bool failed = false;
  };
  static int Write(GifFileType* gif, const GifByteType* bytes, int length);

  bool Start(std::size_t rows, std::string& error);
  static void PadRow(std::uint8_t* row, int from, int to);
  void Widen(int columns);
  bool BlinkShows() const;
  std::size_t Height() const;  // in pixels, stretched as options_ ask
  Cells Visible(std::int64_t half) const;
  void ShowUntil(std::int64_t time_ms);
  void Show(const Cells& cells, std::int64_t at);
  void Settle();
  void WriteFrame(const Cells& cells, std::int64_t delay);
  void WriteImage(const Cells& cells, int top, int left, int bottom, int right, int delay);
  bool Failed(const char* what, int code);

  Font font_;
  PictureOptions options_;
  std::size_t rows_ = 0;
  int columns_ = 0;           // the widest screen's, and every grid's below
  std::int64_t start_ms_ = 0;
  std::int64_t last_ms_ = 0;  // since the start
  Cells screen_;              // the last screen as given
  bool bright_ = false;       // its bit 7 is the bright background
  bool blinking_ = false;     // it has a cell that blinks to the eye
  std::int64_t half_ = 0;     // the blink half-cycle shown, counted from the start

  // The frame whose content is settled but whose delay is not yet known,
  // and the one after it, which later changes may still replace (times in
  // hundredths since the start).
  Cells held_, open_, written_;
  std::int64_t held_at_ = 0, open_at_ = 0;
  bool has_held_ = false, has_open_ = false, has_written_ = false;

  std::FILE* frames_ = nullptr;  // the frames' bytes, GIF blocks without header or trailer
  Sink sink_;
  GifFileType* gif_ = nullptr;
  std::string error_;
  bool finished_ = false;
};

}  // namespace machine
