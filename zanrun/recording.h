// What zanrun records of a session in time: the screen whenever the
// session waits (the moments a presenter would present), at the session's
// own clock. --gif draws each screen as --png does; --cast keeps a
// presenter of its own for a terminal of 24-bit colour, 25 rows and as wide
// as the widest mode recorded (80 columns but for a wide picture, its
// header says so), and records the bytes it sends, then the farewell rows the session leaves. The cast
// goes to its stream as it is recorded, so memory stays small however long
// the session; its header, written before the first event, takes its title
// from the record of the picture typed by then.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machine/pictures/gif_picture.h"
#include "machine/pictures/sauce.h"
#include "machine/session/console_segment.h"
#include "machine/video/psf_font.h"

// The texts a recording carries: the GIF's comment, the asciicast's title,
// from the record of the picture the session typed.
struct RecordingTexts {
  std::string title;
  std::string comment;
};

// How --png and --gif draw the cells: an explicit cell width (0: none)
// wins; else the hints of a record followed (nine-pixel cells; the
// stretched aspect, 640x400 or 720x400 shown at 4:3). Bit 7 is the bright
// half of the background when asked or when the screen shows it so.
machine::PictureOptions DrawingOptions(const std::optional<machine::Sauce>& record, bool followed, int cell_width,
                                       bool bright_background);

class Recording {
 public:
  // gif, cast: the files to write (empty: not that one); cell_width as
  // DrawingOptions takes it. The GIF's cells are drawn as the first screen
  // recorded asks, by the record of the picture typed before it. What bit 7
  // shows is asked at each screen, for the GIF and the cast alike, of
  // machine::BrightBackground with `bright_setting`. False with the reason
  // in `error` when the font cannot be read or the cast's temporary file
  // cannot be made.
  // The GIF's font is font_path's, unless the user did not choose it
  // (font_chosen) and the record followed names a font of its own.
  bool Start(const std::string& gif, const std::string& cast, const std::string& font_path, bool font_chosen,
             int cell_width, std::optional<bool> bright_setting, const RecordingTexts& texts, std::string& error);
  bool on() const { return !gif_path_.empty() || !cast_path_.empty(); }
  // Known once the picture is typed: they go into the files at the end.
  void SetTexts(const RecordingTexts& texts) { texts_ = texts; }
  // The screen as it stands at the session's time `session_ns`.
  void Screen(const machine::SegmentData& segment, std::int64_t session_ns);
  // The end at `session_ns`: the final screen, the farewell rows on it;
  // the files are written through `write_out` (the path, and the writer of
  // the file it is given). An error message, or empty; each file's failure
  // a line of its own.
  using WriteOut = std::string (*)(const std::string& path, const std::function<std::string(const std::string&)>& write);
  std::string Finish(const machine::SegmentData& segment, std::int64_t session_ns, WriteOut write_out);

 private:
  void CastLine(const std::string& line);
  std::string WriteCast(const std::string& to);

  std::string gif_path_, cast_path_;
  RecordingTexts texts_;
  machine::Font font_;
  std::string font_path_;
  bool font_chosen_ = false;
  std::unique_ptr<machine::GifRecorder> gif_;
  std::string gif_error_;
  // The cast's events so far, in a nameless temporary file.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> cast_{nullptr, std::fclose};
  std::string cast_error_;  // the first failure to keep an event, with the system's reason
  std::string line_;        // the event being written
  machine::TerminalState term_{};
  std::uint8_t shown_[machine::kMaxVideoBytes] = {};
  int widest_ = machine::kColumns;  // the widest mode recorded: the cast's width
  std::optional<bool> bright_setting_;
  bool cast_bright_ = false;  // what bit 7 showed in the cast's last screen
  int cell_width_ = 0;
  std::int64_t last_event_ns_ = -1;
};
