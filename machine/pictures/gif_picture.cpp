#include "machine/pictures/gif_picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "machine/session/console_segment.h"
#include "machine/video/palette.h"

namespace machine {
namespace {

// Hundredths, rounded half up, of a time in ms.
std::int64_t Hundredths(std::int64_t ms) { return (ms + 5) / 10; }

// The blink half-cycle at a time in ms, and where half-cycle k begins in
// hundredths (160k/7 rounded half up).
std::int64_t HalfAt(std::int64_t ms) { return ms * kBlinkHalfDenominator / kBlinkHalfNumerator; }
// Twice the numerator and denominator give the half to add in whole numbers: (320k + 7) / 14.
// Half-cycles 1 to 4 begin at 23, 46, 69 and 91, so rounding each start afresh yields delays of
// 23, 23, 23 and 22 without drift.
std::int64_t HalfStart(std::int64_t half) {
  return (2 * kBlinkHalfNumerator / 10 * half + kBlinkHalfDenominator) / (2 * kBlinkHalfDenominator);
}

// The delay field of a GIF frame has 16 bits; WriteFrame splits longer holds.
constexpr int kMostGifDelay = 0xFFFF;

}  // namespace

GifRecorder::GifRecorder(const Font& font, const PictureOptions& options) : font_(font), options_(options) {
  // Cells are drawn as Visible() leaves them: bit 7 cleared where it blinks,
  // and kept only where it is the bright background.
  options_.bright_background = true;
}

// gif_ is still set only when Finish did not close it. The sink is turned off first so that the
// trailer giflib writes on closing is dropped, and the file is closed last because the sink points
// to it.
GifRecorder::~GifRecorder() {
  if (gif_ != nullptr) {
    sink_.on = false;
    EGifCloseFile(gif_, nullptr);
  }
  if (frames_ != nullptr) std::fclose(frames_);
}

// While the sink is off the bytes are dropped but reported as written, so giflib carries on as if
// its header or trailer had gone out. A count short of length is how giflib learns of a failed
// write.
int GifRecorder::Write(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* sink = static_cast<Sink*>(gif->UserData);
  if (!sink->on) return length;
  if (std::fwrite(bytes, 1, static_cast<std::size_t>(length), sink->file) != static_cast<std::size_t>(length)) {
    sink->failed = true;
    return 0;
  }
  return length;
}

// Keeps the first reason and returns false for the caller to pass on. When the write itself
// failed, errno says more than giflib's code, which only tells that writing failed.
bool GifRecorder::Failed(const char* what, int code) {
  if (error_.empty()) error_ = std::string(what) + ": " + (sink_.failed ? std::strerror(errno) : GifErrorString(code));
  return false;
}

// The temporary file takes the frames; the screen description giflib
// needs before them is written again, with the extensions, by Finish.
bool GifRecorder::Start(std::size_t rows, std::string& error) {
  if (!CellWidthFits(font_, options_, error)) return false;
  rows_ = rows;
  frames_ = std::tmpfile();
  if (frames_ == nullptr) {
    error = std::string("temporary file for the GIF's frames: ") + std::strerror(errno);
    return false;
  }
  sink_.file = frames_;
  int code = 0;
  gif_ = EGifOpen(&sink_, Write, &code);
  if (gif_ == nullptr) return Failed("GIF", code);
  ColorMapObject* map = GifMakeMapObject(16, nullptr);
  if (map == nullptr) return Failed("GIF", E_GIF_ERR_NOT_ENOUGH_MEM);
  for (int i = 0; i < 16; ++i) {
    const Rgb& c = kVgaPalette[static_cast<std::size_t>(i)];
    map->Colors[i] = GifColorType{c.red, c.green, c.blue};
  }
  const int ok = EGifPutScreenDesc(gif_, kMaxColumns * options_.cell_width, static_cast<int>(Height()), 4, 0, map);
  GifFreeMapObject(map);
  if (ok == GIF_ERROR) return Failed("GIF", gif_->Error);
  sink_.on = true;
  return true;
}

bool GifRecorder::BlinkShows() const {
  if (bright_) return false;
  for (std::size_t i = 0; i + 1 < screen_.size(); i += 2) {
    const std::uint8_t attribute = screen_[i + 1];
    const AttributePen pen = PenOf(attribute, false);
    if (!pen.blink || pen.foreground == pen.background) continue;
    const std::uint8_t* glyph = font_.Glyph(screen_[i]);
    if (std::any_of(glyph, glyph + font_.height, [](std::uint8_t bits) { return bits != 0; })) return true;
  }
  return false;
}

// The cells as the eye sees them in a half-cycle: in the odd ones a
// blinking cell's foreground is its background. Bit 7 is then cleared,
// so that cells that look alike compare alike.
GifRecorder::Cells GifRecorder::Visible(std::int64_t half) const {
  Cells cells = screen_;
  if (bright_) return cells;
  const bool off = half % 2 != 0;
  for (std::size_t i = 1; i < cells.size(); i += 2) {
    std::uint8_t& attribute = cells[i];
    const AttributePen pen = PenOf(attribute, false);
    if (off && pen.blink) attribute = static_cast<std::uint8_t>((attribute & 0x70) | pen.background);
    attribute &= 0x7F;
  }
  return cells;
}

// The blink's changes of the last screen up to a time.
void GifRecorder::ShowUntil(std::int64_t time_ms) {
  const std::int64_t half = HalfAt(time_ms);
  if (!blinking_) {
    // The phase moves on even when nothing blinks, so cells that start to blink later join in step
    // with the recording's start.
    half_ = std::max(half_, half);
    return;
  }
  while (half_ < half) {
    ++half_;
    Show(Visible(half_), HalfStart(half_));
  }
}

// What shows from `at` (hundredths) on.
void GifRecorder::Show(const Cells& cells, std::int64_t at) {
  if (!has_open_) {
    open_ = cells;
    open_at_ = at;
    has_open_ = true;
    return;
  }
  if (cells == open_) return;
  if (at - open_at_ < kShortestGifDelay) {
    open_ = cells;  // merged: the frame shows the later change
    return;
  }
  Settle();
  open_ = cells;
  open_at_ = at;
}

// The open frame can no longer change: it follows the held one, or, when
// it looks the same, the held one lasts longer.
void GifRecorder::Settle() {
  // Happens when a merged change puts the screen back as it was. With a frame held from 12, one
  // opened at 50 and undone at 51 equals the held one, so it vanishes and the held frame runs on
  // to the next change.
  if (has_held_ && open_ == held_) return;
  // The delay is known only now: the held frame lasts until the open one starts.
  if (has_held_) WriteFrame(held_, open_at_ - held_at_);
  held_ = open_;
  held_at_ = open_at_;
  has_held_ = true;
}

void GifRecorder::WriteFrame(const Cells& cells, std::int64_t delay) {
  int top = 0, left = 0, bottom = static_cast<int>(rows_) - 1, right = columns_ - 1;
  if (has_written_) {
    top = static_cast<int>(rows_), left = columns_, bottom = -1, right = -1;
    for (int r = 0; r < static_cast<int>(rows_); ++r) {
      for (int c = 0; c < columns_; ++c) {
        const std::size_t i = 2 * (static_cast<std::size_t>(r * columns_) + static_cast<std::size_t>(c));
        if (cells[i] == written_[i] && cells[i + 1] == written_[i + 1]) continue;
        top = std::min(top, r), bottom = std::max(bottom, r), left = std::min(left, c), right = std::max(right, c);
      }
    }
    if (bottom < 0) top = bottom = left = right = 0;  // nothing changed: one cell again
  }
  // Longer than a GIF delay holds: the rest in frames of one cell that
  // changes nothing.
  int part = static_cast<int>(std::min<std::int64_t>(delay, kMostGifDelay));
  WriteImage(cells, top, left, bottom, right, part);
  for (delay -= part; delay > 0; delay -= part) {
    part = static_cast<int>(std::min<std::int64_t>(delay, kMostGifDelay));
    WriteImage(cells, 0, 0, 0, 0, part);
  }
  written_ = cells;
  has_written_ = true;
}

void GifRecorder::WriteImage(const Cells& cells, int top, int left, int bottom, int right, int delay) {
  if (!error_.empty()) return;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  // The pixel rows whose drawn row lies in cell rows top to bottom.
  const auto font_height = static_cast<std::size_t>(font_.height);
  const std::size_t drawn = rows_ * font_height, pixel_rows = Height();
  std::size_t first = 0;
  while (first < pixel_rows && DrawnRowOf(first, drawn, pixel_rows) / font_height < static_cast<std::size_t>(top)) ++first;
  std::size_t end = first;
  while (end < pixel_rows && DrawnRowOf(end, drawn, pixel_rows) / font_height <= static_cast<std::size_t>(bottom)) ++end;
  const int width = (right - left + 1) * options_.cell_width;
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR ||
      EGifPutImageDesc(gif_, left * options_.cell_width, static_cast<int>(first), width, static_cast<int>(end - first), false,
                       nullptr) == GIF_ERROR) {
    Failed("GIF", gif_->Error);
    return;
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (std::size_t y = first; y < end; ++y) {
    const std::size_t source = DrawnRowOf(y, drawn, pixel_rows);
    const std::uint8_t* row = cells.data() + 2 * (source / font_height) * static_cast<std::size_t>(columns_);
    for (int c = left; c <= right; ++c) {
      DrawCellRow(row[2 * c], row[2 * c + 1], static_cast<int>(source % font_height), font_, options_,
                  &line[static_cast<std::size_t>((c - left) * options_.cell_width)]);
    }
    if (EGifPutLine(gif_, line.data(), width) == GIF_ERROR) {
      Failed("GIF", gif_->Error);
      return;
    }
  }
}

std::size_t GifRecorder::Height() const { return StretchedHeight(rows_ * static_cast<std::size_t>(font_.height), options_); }

// Cells `from` to `to` of a row blank in 07h: black, as the canvas is
// where no frame has drawn.
void GifRecorder::PadRow(std::uint8_t* row, int from, int to) {
  for (int c = from; c < to; ++c) row[2 * c] = ' ', row[2 * c + 1] = 0x07;
}

// A wider mode than any before: every grid of cells kept takes its width,
// the cells it had at its left.
void GifRecorder::Widen(int columns) {
  for (Cells* cells : {&screen_, &held_, &open_, &written_}) {
    if (cells->empty() || columns_ == 0) continue;
    Cells wide(rows_ * 2 * static_cast<std::size_t>(columns));
    for (std::size_t r = 0; r < rows_; ++r) {
      std::uint8_t* row = &wide[r * 2 * static_cast<std::size_t>(columns)];
      std::memcpy(row, &(*cells)[r * 2 * static_cast<std::size_t>(columns_)], 2 * static_cast<std::size_t>(columns_));
      PadRow(row, columns_, columns);
    }
    *cells = std::move(wide);
  }
  columns_ = columns;
}

bool GifRecorder::Add(std::int64_t time_ms, const std::vector<const std::uint8_t*>& rows, int columns,
                      bool bright_background,
                      std::string& error) {
  if (error_.empty() && finished_) error_ = "the GIF is already written";
  if (error_.empty() && rows_ == 0) {
    if (rows.empty()) {
      error_ = "a GIF of no rows";
    } else if (Start(rows.size(), error_)) {
      start_ms_ = time_ms;
    }
  }
  if (error_.empty() && rows.size() != rows_) error_ = "every screen of a GIF has as many rows";
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  const std::int64_t t = std::max(time_ms - start_ms_, last_ms_);
  ShowUntil(t);
  last_ms_ = t;
  const int width = ModeColumns(columns);
  if (width > columns_) Widen(width);
  const auto row_bytes = 2 * static_cast<std::size_t>(columns_);
  screen_.resize(rows_ * row_bytes);
  for (std::size_t r = 0; r < rows_; ++r) {
    std::memcpy(&screen_[r * row_bytes], rows[r], 2 * static_cast<std::size_t>(width));
    PadRow(&screen_[r * row_bytes], width, columns_);
  }
  bright_ = bright_background;
  blinking_ = BlinkShows();
  Show(Visible(half_), Hundredths(t));
  if (!error_.empty()) error = error_;
  return error_.empty();
}

bool GifRecorder::Finish(std::int64_t end_ms, const std::string& path, const std::string& comment, std::string& error) {
  if (error_.empty() && finished_) error_ = "the GIF is already written";
  if (error_.empty() && rows_ == 0) error_ = "a GIF of no screens";
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  finished_ = true;
  const std::int64_t end = std::max(end_ms - start_ms_, last_ms_);
  ShowUntil(end);
  const bool loops = blinking_;
  std::int64_t end_at = Hundredths(end);
  if (loops) {
    // Whole cycles: the loop starts again as the GIF began, foreground on.
    const std::int64_t cycle_end = (end * kBlinkHalfDenominator + 2 * kBlinkHalfNumerator - 1) / (2 * kBlinkHalfNumerator);
    const std::int64_t last_half = 2 * (cycle_end + kFinalBlinkCycles);
    while (half_ + 1 < last_half) {
      ++half_;
      Show(Visible(half_), HalfStart(half_));
    }
    end_at = HalfStart(last_half);
  }
  // The last frames: the open one follows the held one unless they look
  // alike; the last lasts until the end, and no shorter than any frame, as
  // a player would stretch it anyway.
  const auto last = [&](std::int64_t at) { return std::max<std::int64_t>(end_at - at, kShortestGifDelay); };
  if (has_held_ && open_ == held_) {
    WriteFrame(held_, last(held_at_));
  } else {
    if (has_held_) WriteFrame(held_, open_at_ - held_at_);
    WriteFrame(open_, last(open_at_));
  }
  sink_.on = false;
  int code = 0;
  const int closed = EGifCloseFile(gif_, &code);
  gif_ = nullptr;
  if (closed == GIF_ERROR && error_.empty()) Failed("GIF", code);
  if (error_.empty() && std::fflush(frames_) != 0) error_ = std::string("GIF frames: ") + std::strerror(errno);
  if (!error_.empty()) {
    error = path + ": " + error_;
    return false;
  }

  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  Sink out{file, true, false};
  GifFileType* gif = EGifOpen(&out, Write, &code);
  std::string failure;
  auto fail = [&](int c) {
    if (failure.empty()) failure = out.failed ? std::strerror(errno) : GifErrorString(c);
  };
  if (gif == nullptr) {
    fail(code);
  } else {
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(16, nullptr);
    for (int i = 0; map != nullptr && i < 16; ++i) {
      const Rgb& c = kVgaPalette[static_cast<std::size_t>(i)];
      map->Colors[i] = GifColorType{c.red, c.green, c.blue};
    }
    if (map == nullptr ||
        EGifPutScreenDesc(gif, columns_ * options_.cell_width, static_cast<int>(Height()), 4, 0, map) == GIF_ERROR) {
      fail(map == nullptr ? E_GIF_ERR_NOT_ENOUGH_MEM : gif->Error);
    }
    GifFreeMapObject(map);
    if (failure.empty() && loops) {
      static const GifByteType kNetscape[] = "NETSCAPE2.0";
      static const GifByteType kForever[] = {1, 0, 0};  // sub-block 1: loop count 0, without end
      if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
          EGifPutExtensionBlock(gif, 11, kNetscape) == GIF_ERROR ||
          EGifPutExtensionBlock(gif, 3, kForever) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR) {
        fail(gif->Error);
      }
    }
    if (failure.empty() && !comment.empty()) {
      std::string ascii = comment;
      for (char& c : ascii) {
        if (!(c == '\t' || c == '\n' || (c >= ' ' && c <= '~'))) c = '?';
      }
      if (EGifPutComment(gif, ascii.c_str()) == GIF_ERROR) fail(gif->Error);
    }
    // The frames as they are, then the trailer giflib writes on closing.
    std::rewind(frames_);
    char buffer[65536];
    for (std::size_t n; failure.empty() && (n = std::fread(buffer, 1, sizeof buffer, frames_)) > 0;) {
      if (std::fwrite(buffer, 1, n, file) != n) failure = std::strerror(errno);
    }
    if (failure.empty() && std::ferror(frames_)) failure = "reading the frames back failed";
    if (EGifCloseFile(gif, &code) == GIF_ERROR) fail(code);
  }
  if (std::fclose(file) != 0 && failure.empty()) failure = std::strerror(errno);
  if (!failure.empty()) {
    error = path + ": " + failure;
    return false;
  }
  return true;
}

}  // namespace machine
