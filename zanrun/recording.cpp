#include "zanrun/recording.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "machine/pictures/asciicast.h"
#include "machine/pictures/typed_record.h"
#include "machine/video/presenter.h"

namespace {

std::vector<const std::uint8_t*> RowsOf(const machine::SegmentData& segment) {
  std::vector<const std::uint8_t*> rows;
  for (int r = 0; r < machine::kRows; ++r) rows.push_back(segment.video + r * 2 * machine::kColumns);
  return rows;
}

}  // namespace

machine::PictureOptions DrawingOptions(const std::optional<machine::Sauce>& record, bool followed, int cell_width,
                                       bool bright_background) {
  machine::PictureOptions p;
  followed = followed && record;
  const bool nine = followed && record->letter_spacing() == machine::LetterSpacing::kNinePixels;
  p.cell_width = cell_width != 0 ? cell_width : nine ? 9 : 8;
  p.bright_background = bright_background;
  if (followed && record->aspect_ratio() == machine::AspectRatio::kStretched) {
    p.height_percent = p.cell_width == 9 ? 135 : 120;
  }
  return p;
}

bool Recording::Start(const std::string& gif, const std::string& cast_name, std::FILE* cast, const std::string& font_path,
                      int cell_width, bool bright_background, const RecordingTexts& texts, std::string& error) {
  gif_path_ = gif;
  cast_name_ = cast_name;
  cast_ = cast;
  texts_ = texts;
  bright_background_ = bright_background;
  cell_width_ = cell_width;
  if (!gif.empty() && !machine::LoadFont(font_path, font_, error)) return false;
  return true;
}

void Recording::Screen(const machine::SegmentData& segment, std::int64_t session_ns) {
  if (!gif_path_.empty() && gif_ == nullptr) {
    gif_ = std::make_unique<machine::GifRecorder>(
        font_, DrawingOptions(machine::TypedRecordOf(segment), segment.typed_record.followed != 0, cell_width_,
                              bright_background_ || machine::BrightBackground(segment)));
  }
  if (gif_ != nullptr && gif_error_.empty()) (void)gif_->Add(session_ns / 1000000, RowsOf(segment), gif_error_);
  if (cast_ == nullptr) return;
  if (!cast_begun_) {
    const std::optional<machine::Sauce> record = machine::TypedRecordOf(segment);
    CastLine(machine::AsciicastHeader(machine::kColumns, machine::kRows, record ? record->title : texts_.title));
    cast_begun_ = true;
  }
  std::string out;
  // As the terminal shows it: a followed record may ask for bright backgrounds.
  const machine::PresentOptions options{true, bright_background_ || machine::BrightBackground(segment)};
  term_.bell_pending = 0;
  machine::Present(segment.video, segment.cursor_row, segment.cursor_column, term_, shown_, options, out);
  if (out.empty()) return;
  line_.clear();
  machine::AppendAsciicastEvent(line_, session_ns / 1000, out);
  CastLine(line_);
  last_event_ns_ = session_ns;
}

void Recording::CastLine(const std::string& line) {
  if (!cast_error_.empty()) return;
  if (std::fwrite(line.data(), 1, line.size(), cast_) != line.size()) cast_error_ = cast_name_ + ": " + std::strerror(errno);
}

std::string Recording::Finish(const machine::SegmentData& segment, std::int64_t session_ns, WriteOut write_out) {
  Screen(segment, session_ns);
  // The end is an event too, so that a player holds the final screen until then.
  if (cast_ != nullptr && session_ns > last_event_ns_) {
    line_.clear();
    machine::AppendAsciicastEvent(line_, session_ns / 1000, "");
    CastLine(line_);
  }
  if (cast_ != nullptr && cast_error_.empty() && std::fflush(cast_) != 0) {
    cast_error_ = cast_name_ + ": " + std::strerror(errno);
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
  return error;
}
