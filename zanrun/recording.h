// What zanrun records of a session in time: the screen whenever the
// session waits (the moments a presenter would present), at the session's
// own clock. --gif draws each screen as --png does; --cast keeps a
// presenter of its own for an 80x25 terminal of 24-bit colour and records
// the bytes it sends, then the farewell rows the session leaves. The cast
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
  // gif: the file to write (empty: none); cast: the open stream of the
  // cast (null: none), `cast_name` its name for messages; the caller closes
  // it after Finish. cell_width as DrawingOptions takes it. The GIF is
  // drawn as the first screen recorded asks, by the record of the picture
  // typed before it. False with the reason in `error` when the font cannot
  // be read.
  bool Start(const std::string& gif, const std::string& cast_name, std::FILE* cast, const std::string& font_path,
             int cell_width, bool bright_background, const RecordingTexts& texts, std::string& error);
  bool on() const { return !gif_path_.empty() || cast_ != nullptr; }
  // Known once the picture is typed: they go into the files at the end.
  void SetTexts(const RecordingTexts& texts) { texts_ = texts; }
  // The screen as it stands at the session's time `session_ns`.
  void Screen(const machine::SegmentData& segment, std::int64_t session_ns);
  // The end at `session_ns`: the final screen, the farewell rows on it;
  // the cast's last event flushed, the GIF written through `write_out`
  // (the path, and the writer of the file it is given). The GIF's error
  // message, or empty.
  using WriteOut = std::string (*)(const std::string& path, const std::function<std::string(const std::string&)>& write);
  std::string Finish(const machine::SegmentData& segment, std::int64_t session_ns, WriteOut write_out);
  // The first failure to write the cast, with the system's reason; empty
  // while none.
  const std::string& CastError() const { return cast_error_; }

 private:
  void CastLine(const std::string& line);

  std::string gif_path_, cast_name_;
  std::FILE* cast_ = nullptr;
  bool cast_begun_ = false;  // the header is written
  std::string cast_error_;
  std::string line_;  // the event being written
  RecordingTexts texts_;
  machine::Font font_;
  std::unique_ptr<machine::GifRecorder> gif_;
  std::string gif_error_;
  machine::TerminalState term_{};
  std::uint8_t shown_[machine::kVideoBytes] = {};
  bool bright_background_ = false;
  int cell_width_ = 0;
  std::int64_t last_event_ns_ = -1;
};
