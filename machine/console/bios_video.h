// INT 10h and the console device over the segment's video memory: the one
// cursor of the program, cells, whole screens, the teletype, and the rows
// scrolled off. A call that did work goes through the session's AfterWork.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/console/console_device.h"
#include "machine/session/console_segment.h"
#include "machine/terminal/session_end.h"
#include "machine/terminal/terminal.h"

namespace machine {

class BiosVideo {
 public:
  BiosVideo(SegmentData& segment, Terminal& terminal, SessionEnd& session, bool owner);

  // AH 02h and 03h. The cursor may stand anywhere: it is stored as given.
  void SetCursor(int row, int column);
  int cursor_row() const { return segment_.cursor_row; }
  int cursor_column() const { return segment_.cursor_column; }
  void ScrollWholeScreen();                                             // AH 06h, AL 0, attribute 07h
  void WriteCharacter(std::uint8_t character, std::uint8_t attribute);  // AH 09h, count 1
  void Teletype(std::uint8_t character);  // AH 0Eh: CR and LF (others as glyphs)
  // The cell at (row, column) of video memory; outside the screen a blank in 07h.
  void ReadCell(int row, int column, std::uint8_t& character, std::uint8_t& attribute) const;
  // The text mode's width (80 but while TYPE shows a wide picture).
  int columns() const;
  // A text mode `columns` wide: blank in 07h, the cursor home.
  void SetTextMode(int columns);
  // A whole 80 by 25 screen image (kVideoBytes) stored into video memory,
  // the console back in its own mode; or copied from it, of a wider mode
  // the leftmost 80 columns (screen images and the converters know no other).
  void PutVideo(const std::uint8_t* image);
  void GetVideo(std::uint8_t* image) const;
  // The whole screen of the mode (25 rows of columns() cells), copied out;
  // returns the width. In again in a mode `columns` wide, set first where
  // the console is in another.
  int GetWholeVideo(std::uint8_t* image) const;
  void PutWholeVideo(const std::uint8_t* image, int columns);
  // The console device: bytes through the ANSI driver. Stops early when a
  // break is noted (SessionEnd::Interrupted), and notes the end of the
  // program when its output no longer arrives (SessionEnd::NoteOutputLost).
  void ConsoleWrite(const std::uint8_t* bytes, std::size_t n);

  // The rows scrolled off the screen.
  const ScrollHistory& history() const { return segment_.history; }

 private:
  SegmentData& segment_;
  Terminal& terminal_;
  SessionEnd& session_;
  bool owner_;
  ConsoleDevice console_;
};

}  // namespace machine
