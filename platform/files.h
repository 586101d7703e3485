// The file channel (one text file open at a time), file deletion and the
// screen image files. Every failure only sets the error value.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The channel's own codes in the error value.
inline constexpr std::uint8_t kCloseWhileClosed = 95;
inline constexpr std::uint8_t kLineCut = 96;
inline constexpr std::uint8_t kWriteWhileNotWriting = 97;
inline constexpr std::uint8_t kReadWhileNotReading = 98;
inline constexpr std::uint8_t kEndOfFile = 99;
inline constexpr std::uint8_t kOpenWhileOpen = 254;
inline constexpr std::uint8_t kShortWriteOrNoStart = 255;

void OpenForReading(const Text& name);
void OpenForWriting(const Text& name);
Text ReadLine();
void WriteText(const Text& text);
void CloseFile();
void DeleteFile(const Text& name);
void SaveScreen(const Text& name);
void RestoreScreen(const Text& name);

// INT 21h 56h: renames a file (a new name in the same directory replaces
// nothing on DOS; here an existing destination is replaced, at once).
void RenameFile(const Text& old_name, const Text& new_name);
// INT 21h 43h 00h: the DOS attribute byte of a file, or -1 with the error
// value set when there is none.
int GetFileAttributes(const Text& name);
inline constexpr std::uint8_t kAttributeReadOnly = 0x01;
inline constexpr std::uint8_t kAttributeHidden = 0x02;
inline constexpr std::uint8_t kAttributeDirectory = 0x10;
inline constexpr std::uint8_t kAttributeArchive = 0x20;
