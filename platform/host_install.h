// What a copy knows of the host: the program directory that `cmake
// --install` wrote into an installed one, and the host's own editor for F2
// when the program directory holds no ZANPRO.DEF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

// The program directory written in at install time (a host path without the
// closing '\'), or empty in a build tree.
Text InstalledProgramDirectory();

// A command as a shell splits a plain one into words: blanks (space, tab,
// newline) separate them; single quotes keep everything; double quotes keep
// everything but a backslash before $ ` " \ or a newline; a backslash
// outside quotes keeps the next character (and takes a newline away).
// Nothing is expanded. False for an unclosed quote, a backslash at the end,
// or no word at all.
bool SplitCommandWords(std::string_view command, std::vector<std::string>& words);

// The host's editor as words: $VISUAL, else $EDITOR (the first that is set
// and splits into words), else /usr/bin/editor; a first word without a
// slash is looked up on PATH (empty when it is not there).
std::vector<std::string> HostEditorWords();
// The program of the host's editor as the user named it, before the lookup:
// for messages.
Text HostEditorName();

// F2 without ZANPRO.DEF: the host's editor with the file a DOS name gives,
// started directly (no shell). The error value is its exit code, or 255.
void RunHostEditor(const Text& file_name);

// The slot the install fills: this marker, then the directory, NUL-padded.
inline constexpr char kInstallSlotMarker[] = "ZAN-PROGRAM-DIRECTORY:";
inline constexpr std::size_t kInstallSlotMarkerLength = sizeof kInstallSlotMarker - 1;
inline constexpr std::size_t kInstallSlotPathBytes = Text::kCapacity;
