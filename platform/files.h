// The file channel (one text file open at a time), file deletion and the
// screen image files. Every failure only sets the error value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
// The screen images are work files: never written or read through a link,
// never another session's file (see machine/dos_files.h).
void SaveScreen(const Text& name);
void RestoreScreen(const Text& name);

// Work files. OpenForWriting makes a work file or empties one this program
// made, never a file of that name it did not make;
// CreateNewFile (INT 21h 5Bh) opens the channel on a file it makes anew and
// fails (80) when the name is taken. DeleteWorkFile deletes only a file
// this program made, or with `stale_too` a stale one no session holds.
void CreateNewFile(const Text& name);
void DeleteWorkFile(const Text& name, bool stale_too = false);
// Replaces a file with the whole of `bytes` or leaves it as it was.
void ReplaceFile(const Text& name, const std::uint8_t* bytes, std::size_t count);

// A name the program listed still stands for the very file it listed (by
// device and inode); after an editor that saves by renaming a new file over
// the old one, TakeListedFile makes the name's file as it is now the listed one.
bool ListedFileIsThere(const Text& name);
// This program reads packs (platform/packs.cpp; the program links
// machine_pack): a pack is a folder that cannot be written.
void ReadPacks();
// The name is a member of a pack, which is read but never written.
bool IsInsidePack(const Text& name);
// Why a pack listed was listed only up to where it is damaged; empty when none was.
std::string PackDamage();
void TakeListedFile(const Text& name);

// The DOS name (an alias where it needs one) of the host file `host_name`
// in the current folder; empty when there is no such file.
Text DosNameOfHostFile(const char* host_name);

// INT 21h 43h 00h: the DOS attribute byte of a file, or -1 with the error
// value set when there is none.
int GetFileAttributes(const Text& name);
inline constexpr std::uint8_t kAttributeReadOnly = 0x01;
inline constexpr std::uint8_t kAttributeHidden = 0x02;
inline constexpr std::uint8_t kAttributeDirectory = 0x10;
inline constexpr std::uint8_t kAttributeArchive = 0x20;
