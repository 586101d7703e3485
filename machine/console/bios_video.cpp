#include "machine/console/bios_video.h"

#include <unistd.h>

#include <cstring>

#include "machine/session/history.h"

namespace machine {

BiosVideo::BiosVideo(SegmentData& segment, Terminal& terminal, SessionEnd& session, bool owner)
    : segment_(segment), terminal_(terminal), session_(session), owner_(owner), console_(segment) {}

void BiosVideo::SetCursor(int row, int column) {
  segment_.cursor_row = static_cast<std::uint8_t>(row);
  segment_.cursor_column = static_cast<std::uint16_t>(column);
  session_.AfterWork();
}

int BiosVideo::columns() const { return ModeColumns(segment_.columns); }

void BiosVideo::SetTextMode(int columns) {
  machine::SetTextMode(segment_, columns);
  session_.AfterWork();
}

void BiosVideo::ScrollWholeScreen() {
  for (int i = 0; i < kRows * columns(); ++i) {
    segment_.video[2 * i] = ' ';
    segment_.video[2 * i + 1] = 0x07;
  }
  session_.AfterWork();
}

void BiosVideo::WriteCharacter(std::uint8_t character, std::uint8_t attribute) {
  int row = segment_.cursor_row;
  int column = segment_.cursor_column;
  if (row < kRows && column < columns()) {
    std::uint8_t* cell = segment_.video + 2 * (row * columns() + column);
    cell[0] = character;
    cell[1] = attribute;
    MarkDrawn(segment_.history, row, columns());
  }
  session_.AfterWork();
}

void BiosVideo::ReadCell(int row, int column, std::uint8_t& character, std::uint8_t& attribute) const {
  if (row < 0 || row >= kRows || column < 0 || column >= columns()) {
    character = ' ';
    attribute = 0x07;
    return;
  }
  const std::uint8_t* cell = segment_.video + 2 * (row * columns() + column);
  character = cell[0];
  attribute = cell[1];
}

void BiosVideo::PutVideo(const std::uint8_t* image) {
  if (segment_.columns != kColumns) machine::SetTextMode(segment_, kColumns);
  std::memcpy(segment_.video, image, kVideoBytes);
  MarkDrawn(segment_.history, kRows - 1);
  session_.AfterWork();
}

void BiosVideo::GetVideo(std::uint8_t* image) const { CopyScreenImage(segment_, image); }

int BiosVideo::GetWholeVideo(std::uint8_t* image) const {
  std::memcpy(image, segment_.video, 2 * static_cast<std::size_t>(kRows * columns()));
  return columns();
}

void BiosVideo::PutWholeVideo(const std::uint8_t* image, int columns) {
  if (ModeColumns(columns) != this->columns()) machine::SetTextMode(segment_, columns);
  std::memcpy(segment_.video, image, 2 * static_cast<std::size_t>(kRows * this->columns()));
  MarkDrawn(segment_.history, kRows - 1, this->columns());
  session_.AfterWork();
}

void BiosVideo::Teletype(std::uint8_t character) {
  SegmentData& s = segment_;
  if (character == '\r') {
    s.cursor_column = 0;
  } else if (character == '\n') {
    if (s.cursor_row >= kRows - 1) {
      // The teletype scroll fills the new row with the attribute of the
      // cell under the cursor, as the BIOS does.
      std::uint8_t under = 0, attribute = 0;
      ReadCell(kRows - 1, s.cursor_column, under, attribute);
      const int width = columns();
      terminal_.RoomForRows(static_cast<std::size_t>(HistorySlots(width)));
      AddHistoryRow(s.history, s.video, width);
      std::memmove(s.video, s.video + 2 * width, 2 * static_cast<std::size_t>(width) * (kRows - 1));
      for (int c = 0; c < width; ++c) {
        s.video[2 * ((kRows - 1) * width + c)] = ' ';
        s.video[2 * ((kRows - 1) * width + c) + 1] = attribute;
      }
      s.cursor_row = kRows - 1;
    } else {
      ++s.cursor_row;
    }
  } else if (character == '\a') {
    NoteBell(s.terminal);
  } else if (character == '\b') {
    if (s.cursor_column > 0) --s.cursor_column;
  } else {
    std::uint8_t under = 0, attribute = 0;
    ReadCell(s.cursor_row, s.cursor_column, under, attribute);
    WriteCharacter(character, attribute);
    if (++s.cursor_column >= columns()) {
      s.cursor_column = 0;
      Teletype('\n');
    }
  }
  session_.AfterWork();
}

void BiosVideo::ConsoleWrite(const std::uint8_t* bytes, std::size_t n) {
  // Once output is lost nothing more is typed, whatever the caller does next.
  if (session_.EndNoted() >= 0) return;
  // In pieces, so that long output is presented as it happens; a piece
  // scrolls fewer rows than the history keeps, so the session's owner
  // prints each row that scrolls off.
  // While the lines go out from their own thread, a piece is a quarter of
  // that, so that the driver may run ahead of the thread (a piece scrolls
  // no more rows than it has bytes).
  // A row of a wide mode takes more than one of the history's slots.
  const auto slots = static_cast<std::size_t>(HistorySlots(columns()));
  while (n > 0) {
    const std::size_t most = (terminal_.lines_on_their_thread() ? kHistoryRows / 4 : kHistoryRows) / slots;
    std::size_t piece = n < most ? n : most;
    terminal_.RoomForRows(piece * slots);
    console_.Write(bytes, piece);
    bytes += piece;
    n -= piece;
    session_.AfterWork();
    terminal_.PresentIfDue();
    if (owner_) terminal_.SendScrolledRows(STDOUT_FILENO);
    // Output that no longer arrives ends the program rather than going on
    // unseen, and a break ends it where the piece ends; the caller takes either.
    if (HostWriteError() != 0) session_.NoteOutputLost();
    if (SessionEnd::Interrupted()) return;
  }
}

}  // namespace machine
