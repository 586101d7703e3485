// The artist's record (SAUCE) of the picture TYPE typed last, kept in the
// session's segment. Each TYPE keeps the record of its file, or that it had
// none, so that a picture written of the session carries it. Only when
// ZAN_SAUCE says yes (settings.h) are its hints followed: a record that asks for iCE
// colours switches the VGA to bright backgrounds (as INT 10h AX=1003h
// BL=00h), and the next TYPE of a picture without one switches back to blink.
// A record's width over 80 columns, or the width ZAN_COLUMNS asks, sets the
// console to a text mode that wide for the picture, and the next TYPE
// without one sets it back to 80 by 25.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/pictures/sauce.h"
#include "machine/session/console_segment.h"

namespace machine {

// The text mode's width for a picture: the width asked (ZAN_COLUMNS,
// 1 to kMaxColumns, 0 for none), else a followed record's width where it is
// over 80, else the console's own 80.
int ColumnsForPicture(int asked, bool followed, const std::optional<Sauce>& record);

// Every byte of a file is typed.
inline constexpr std::uint64_t kWholeFile = UINT64_MAX;

// Keeps the record of the open file `fd` (a regular file; else none) in the
// segment, and follows its iCE hint when `followed` (ZAN_SAUCE) asks. A change of the
// intensity mode makes the terminal draw the whole screen again. Every TYPE
// starts the picture's note of 24-bit colours anew (set from the start for
// a TundraDraw file, by its header; the ANSI driver sets it for the
// sequences) and sets the text mode's width (ColumnsForPicture, `asked_columns` the
// ZAN_COLUMNS of the settings); a change of width blanks the screen. Returns
// how many of the file's bytes are the picture TYPE types: with the record
// followed, those before the record, its comments and its 1Ah (the length
// the record reader gives); else the whole file, as DOS typed it.
std::uint64_t KeepTypedRecord(SegmentData& segment, int fd, bool followed, int asked_columns = 0);

// The record kept, if the picture typed last had one.
std::optional<Sauce> TypedRecordOf(const SegmentData& segment);

// What attribute bit 7 shows now, the one answer: an explicit
// ZAN_BRIGHT_BACKGROUND (either value, the settings' bright_background)
// wins; else the intensity mode a followed record set. The presenter, the
// lines, the pictures and both recordings ask it at the moment they draw a
// screen, so that they agree at every screen.
bool BrightBackground(const SegmentData& segment, std::optional<bool> setting);

}  // namespace machine
