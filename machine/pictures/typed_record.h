// The artist's record (SAUCE) of the picture TYPE typed last, kept in the
// session's segment. Each TYPE keeps the record of its file, or that it had
// none, so that a picture written of the session carries it. Only when
// ZAN_SAUCE says yes are its hints followed: a record that asks for iCE
// colours switches the VGA to bright backgrounds (as INT 10h AX=1003h
// BL=00h), and the next TYPE of a picture without one switches back to blink.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/pictures/sauce.h"
#include "machine/session/console_segment.h"

namespace machine {

// ZAN_SAUCE is set, not empty and not 0.
bool SauceFollowedFromEnvironment();

// Every byte of a file is typed.
inline constexpr std::uint64_t kWholeFile = UINT64_MAX;

// Keeps the record of the open file `fd` (a regular file; else none) in the
// segment, and follows its iCE hint when ZAN_SAUCE asks. A change of the
// intensity mode makes the terminal draw the whole screen again. Returns
// how many of the file's bytes are the picture TYPE types: with the record
// followed, those before the record, its comments and its 1Ah (the length
// the record reader gives); else the whole file, as DOS typed it.
std::uint64_t KeepTypedRecord(SegmentData& segment, int fd);

// The record kept, if the picture typed last had one.
std::optional<Sauce> TypedRecordOf(const SegmentData& segment);

// ZAN_BRIGHT_BACKGROUND as given: yes (set, not empty and not 0), no (0),
// or nothing said (unset or empty).
std::optional<bool> BrightBackgroundSetting();

// What attribute bit 7 shows now, the one answer: an explicit setting
// (either value) wins; else the intensity mode a followed record set.
// The presenter, the lines, the pictures and both recordings ask it at the
// moment they draw a screen, so that they agree at every screen.
bool BrightBackground(std::optional<bool> setting, const SegmentData& segment);

}  // namespace machine
