// The artist's record (SAUCE) of the picture TYPE typed last, kept in the
// session's segment. Each TYPE keeps the record of its file, or that it had
// none, so that a picture written of the session carries it. Only when
// ZAN_SAUCE says yes are its hints followed: a record that asks for iCE
// colours switches the VGA to bright backgrounds (as INT 10h AX=1003h
// BL=00h), and the next TYPE of a picture without one switches back to blink.
#pragma once

#include <optional>

#include "machine/pictures/sauce.h"
#include "machine/session/console_segment.h"

namespace machine {

// ZAN_SAUCE is set, not empty and not 0.
bool SauceFollowedFromEnvironment();

// Keeps the record of the open file `fd` (a regular file; else none) in the
// segment, and follows its iCE hint when ZAN_SAUCE asks. A change of the
// intensity mode makes the terminal draw the whole screen again.
void KeepTypedRecord(SegmentData& segment, int fd);

// The record kept, if the picture typed last had one.
std::optional<Sauce> TypedRecordOf(const SegmentData& segment);

// What attribute bit 7 shows now: an explicit ZAN_BRIGHT_BACKGROUND (either
// value) wins; else the intensity mode a followed record set.
bool BrightBackground(const SegmentData& segment);

}  // namespace machine
