// What an installed copy knows of the host: the program directory that
// `cmake --install` wrote into it, and the host's own editor for F2 when
// that directory holds no ZANPRO.DEF. A copy in a build tree has neither,
// and behaves as the distribution's program does.
#pragma once

#include "platform/text.h"

// The program directory written in at install time (a host path without the
// closing '\'), or empty in a build tree.
Text InstalledProgramDirectory();

// $VISUAL, else $EDITOR, else /usr/bin/editor; a bare name is looked up on
// PATH. Only the first word counts: the loader starts programs, not shell
// commands.
Text HostEditor();

// The slot the install fills: this marker, then the directory, NUL-padded.
inline constexpr char kInstallSlotMarker[] = "ZAN-PROGRAM-DIRECTORY:";
inline constexpr std::size_t kInstallSlotMarkerLength = sizeof kInstallSlotMarker - 1;
inline constexpr std::size_t kInstallSlotPathBytes = Text::kCapacity;
