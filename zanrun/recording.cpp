/*
 * Turns the successive screens of a session into an animated GIF, an asciicast, or both. Start
 * must come first; Screen then feeds both recorders, and Finish takes the last screen and writes
 * the files. The cast's events are spooled to a temporary file, because the header that precedes
 * them needs the widest mode, known only at the end. A failure while recording is kept in a member
 * and told by Finish.
 */
#include "zanrun/recording.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "machine/pictures/asciicast.h"
#include "machine/pictures/record_font.h"
#include "machine/pictures/typed_record.h"
#include "machine/video/code_pages.h"
#include "machine/video/presenter.h"

namespace {

// The pointers lead into the segment's own video memory, so they hold only as long as it does. A
// cell is two bytes: at 80 columns row 3 begins at byte 480.
std::vector<const std::uint8_t*> RowsOf(const machine::SegmentData& segment) {
  std::vector<const std::uint8_t*> rows;
  const int columns = machine::ModeColumns(segment.columns);
  for (int r = 0; r < machine::kRows; ++r) rows.push_back(segment.video + r * 2 * columns);
  return rows;
}

}  // namespace

machine::PictureOptions DrawingOptions(const std::optional<machine::Sauce>& record, bool followed, int cell_width,
                                       bool bright_background) {
  machine::PictureOptions p;
  // From here on `followed` implies that a record is there, which the dereferences below rely on.
  followed = followed && record;
  const bool nine = followed && record->letter_spacing() == machine::LetterSpacing::kNinePixels;
  p.cell_width = cell_width != 0 ? cell_width : nine ? 9 : 8;
  p.bright_background = bright_background;
  if (followed && record->aspect_ratio() == machine::AspectRatio::kStretched) {
    // To show 400 lines at 4:3, 640 pixels need a height of 480 (120%) and 720 need 540 (135%).
    // The width drawn decides, so an explicit 9 gets 135 whatever spacing the record names.
    p.height_percent = p.cell_width == 9 ? 135 : 120;
  }
  return p;
}

bool Recording::Start(const std::string& gif, const std::string& cast, const std::string& font_path, bool font_chosen,
                      int cell_width, std::optional<bool> bright_setting, const RecordingTexts& texts,
                      std::string& error) {
  font_path_ = font_path;
  font_chosen_ = font_chosen;
  gif_path_ = gif;
  cast_path_ = cast;
  texts_ = texts;
  bright_setting_ = bright_setting;
  cell_width_ = cell_width;
  // A recording of the cast alone never reads the font.
  if (!gif.empty() && !machine::LoadFont(font_path, font_, error)) return false;
  if (!cast.empty()) {
    cast_.reset(std::tmpfile());
    if (cast_ == nullptr) {
      error = cast + ": no temporary file for its events: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

void Recording::Screen(const machine::SegmentData& segment, std::int64_t session_ns) {
  // As the terminal shows it now: a followed record may ask for bright
  // backgrounds, and the next picture typed may take them back.
  const bool bright = machine::BrightBackground(segment, bright_setting_);
  if (!gif_path_.empty() && gif_ == nullptr) {
    const std::optional<machine::Sauce> record = machine::TypedRecordOf(segment);
    const bool followed = segment.typed_record.followed != 0;
    // The record's font, where there is one: else the one read at the start.
    const machine::FontChoice c = machine::ChooseFont(record, followed, font_path_, font_chosen_);
    machine::Font font;
    std::string ignored;
    // Loaded into a local first: when the record's font cannot be read, font_ keeps the one from
    // Start and the reason is dropped.
    if (c.path != font_path_ && machine::LoadFont(c.path, font, ignored, *machine::CodePage(c.code_page))) {
      font_ = std::move(font);
    }
    gif_ = std::make_unique<machine::GifRecorder>(font_, DrawingOptions(record, followed, cell_width_, bright));
  }
  // The first failure ends the adding of frames; Finish tells it instead of writing the GIF.
  if (gif_ != nullptr && gif_error_.empty()) {
    (void)gif_->Add(session_ns / 1000000, RowsOf(segment), machine::ModeColumns(segment.columns), bright, gif_error_);
  }
  if (cast_ == nullptr) return;
  // A change of what bit 7 shows changes cells whose bytes stay: all drawn
  // again, as the terminal draws them.
  if (bright != cast_bright_) term_.shown_valid = 0;
  cast_bright_ = bright;
  std::string out;
  machine::PresentOptions options{true, bright};
  options.columns = machine::ModeColumns(segment.columns);
  options.shown_columns = options.columns;
  widest_ = std::max(widest_, options.columns);
  term_.bell_pending = 0;
  // term_ and shown_ carry over what the last call left on the terminal, so `out` gets only what
  // changes it into this screen. An unchanged screen makes no event.
  machine::Present(segment.video, segment.cursor_row, segment.cursor_column, term_, shown_, options, out);
  if (out.empty()) return;
  line_.clear();
  machine::AppendAsciicastEvent(line_, session_ns / 1000, out);
  CastLine(line_);
  last_event_ns_ = session_ns;
}

void Recording::CastLine(const std::string& line) {
  // Events build on one another, so nothing is added after one is lost, and the first reason
  // stays.
  if (!cast_error_.empty()) return;
  if (std::fwrite(line.data(), 1, line.size(), cast_.get()) != line.size()) {
    cast_error_ = cast_path_ + ": its events could not be kept: " + std::strerror(errno);
  }
}

// The header, then the events kept so far, into `to`; an error message, or
// empty.
std::string Recording::WriteCast(const std::string& to) {
  // Events may still sit in the stream's buffer: the flush brings out a late write failure before
  // they are read from the start.
  if (std::fflush(cast_.get()) != 0 || std::fseek(cast_.get(), 0, SEEK_SET) != 0) {
    return cast_path_ + ": its events could not be kept: " + std::strerror(errno);
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(to.c_str(), "wbe"), std::fclose);
  if (out == nullptr) return to + ": " + std::strerror(errno);
  const std::string header = machine::AsciicastHeader(widest_, machine::kRows, texts_.title);
  bool whole = std::fwrite(header.data(), 1, header.size(), out.get()) == header.size();
  char buffer[65536];
  while (whole) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, cast_.get());
    if (n == 0) break;
    whole = std::fwrite(buffer, 1, n, out.get()) == n;
  }
  // A count of 0 ends the loop at the end of the file and on a read error alike; only ferror tells
  // them apart.
  if (std::ferror(cast_.get())) return cast_path_ + ": its events could not be read back: " + std::strerror(errno);
  if (!whole) return to + ": " + std::strerror(errno);
  // Closed by hand, since the last buffered bytes may fail only here; release keeps the deleter
  // from closing it twice.
  if (std::fclose(out.release()) != 0) return to + ": " + std::strerror(errno);
  return {};
}

// Screen runs first, so even a session with no earlier screen has its GIF recorder by the time it
// is needed below.
std::string Recording::Finish(const machine::SegmentData& segment, std::int64_t session_ns, WriteOut write_out) {
  Screen(segment, session_ns);
  // The end is an event too, so that a player holds the final screen until then.
  if (cast_ != nullptr && session_ns > last_event_ns_) {
    line_.clear();
    machine::AppendAsciicastEvent(line_, session_ns / 1000, "");
    CastLine(line_);
  }
  std::string error;
  if (gif_ != nullptr) {
    error = gif_error_;
    if (error.empty()) {
      error = write_out(gif_path_, [&](const std::string& to) {
        std::string e;
        return gif_->Finish(session_ns / 1000000, to, texts_.comment, e) ? std::string() : e;
      });
    }
  }
  if (cast_ != nullptr) {
    const std::string e =
        !cast_error_.empty() ? cast_error_ : write_out(cast_path_, [&](const std::string& to) { return WriteCast(to); });
    // Each file's failure is a line of its own.
    error = error.empty() || e.empty() ? error + e : error + "\nzanrun: " + e;
  }
  return error;
}
