// The artist's own record at the end of a picture (SAUCE): after the 1Ah
// that ends the picture for TYPE, an optional comment block ("COMNT" and
// 64-byte lines), then the 128-byte record ("SAUCE", version, title, author,
// group, date, file size, data and file type, TInfo1-4, comment count,
// TFlags, TInfoS). Text fields are code page 437; here they are UTF-8, what
// shows blank at their end (blanks, NULs, FFh) cut, each byte the glyph the
// screen shows for it, so no field holds a control character a terminal
// would act on.
//
// Real files get it wrong in known ways, and the reader takes what is sound:
// a record without the 1Ah, a file size that is off, a comment count that
// reaches past the start of the file or finds no "COMNT" (no comments then),
// a version other than "00" (read with the same layout). It never reads a
// byte outside what it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace machine {

inline constexpr std::size_t kSauceRecordSize = 128;
inline constexpr std::size_t kSauceCommentLineSize = 64;
// The most a record and its comment block take at the end of a file: the
// tail a reader has to look at.
inline constexpr std::size_t kSauceMaxTail = kSauceRecordSize + 5 + 255 * kSauceCommentLineSize + 1;

enum class LetterSpacing { kNotGiven, kEightPixels, kNinePixels, kInvalid };
enum class AspectRatio { kNotGiven, kStretched, kSquare, kInvalid };

struct Sauce {
  std::string version;  // "00" as a rule
  std::string title;
  std::string author;
  std::string group;
  std::string date;  // CCYYMMDD as the record holds it
  std::uint32_t file_size = 0;  // what the record says the picture holds
  std::uint8_t data_type = 0;
  std::uint8_t file_type = 0;
  std::array<std::uint16_t, 4> tinfo{};
  std::uint8_t comment_count = 0;  // what the record says
  std::uint8_t flags = 0;          // TFlags, raw
  std::string font;                // TInfoS
  std::vector<std::string> comments;  // the lines found; none when the block is not where the count says
  // What the file itself holds: the bytes before the 1Ah (or before the
  // comment block or record when there is no 1Ah).
  std::uint64_t picture_size = 0;
  bool eof_marker = false;  // a 1Ah stands right before the block or record

  // Character data (data type 1) of a kind whose TInfo1 and TInfo2 are its
  // width in columns and its number of lines: ASCII, ANSI, ANSiMation,
  // PCBoard, Avatar, TundraDraw.
  bool HasCharacterSize() const;
  int width() const { return HasCharacterSize() ? tinfo[0] : 0; }
  int lines() const { return HasCharacterSize() ? tinfo[1] : 0; }

  // TFlags: bit 0 bright backgrounds instead of blink (iCE colours), bits 1-2
  // the letter spacing (01 eight pixels, 10 nine), bits 3-4 the aspect ratio
  // (01 the old monitors' stretched pixels, 10 square).
  bool ice_colours() const { return (flags & 0x01) != 0; }
  LetterSpacing letter_spacing() const { return static_cast<LetterSpacing>(flags >> 1 & 0x03); }
  AspectRatio aspect_ratio() const { return static_cast<AspectRatio>(flags >> 3 & 0x03); }

  // The date as YYYY-MM-DD when it is one, else as the record holds it.
  std::string IsoDate() const;
};

// The record at the end of `tail`, the last bytes of a file of `file_size`
// bytes (the whole file, or at least its last kSauceMaxTail bytes); nothing
// when the tail does not end in one.
std::optional<Sauce> ParseSauce(std::span<const std::uint8_t> tail, std::uint64_t file_size);

struct SauceLookup {
  enum Status {
    kFound,
    kNoRecord,
    kNotRegularFile,  // a pipe, FIFO, terminal, device or folder: not looked through
    kFailed,          // `error` holds the errno
  };
  Status status = kNoRecord;
  std::optional<Sauce> sauce;
  int error = 0;
};

// The last bytes of a file a record was found in, for reading it again.
struct SauceTail {
  std::vector<std::uint8_t> bytes;
  std::uint64_t file_size = 0;
};

// The record of an open file, read with pread so that the file's offset
// stays where its reader left it. Only a regular file is looked at: the
// bytes of a pipe or FIFO are the reader's own. `tail`, if given, gets the
// bytes the record was found in.
SauceLookup ReadSauce(int fd, SauceTail* tail = nullptr);
// The same for a path, opened without blocking on a FIFO or taking a terminal.
SauceLookup ReadSauceOfFile(const std::string& path);
// The record at the end of what a stream (a pipe, standard input) gives,
// read to its end; only its last bytes are kept, however long it is. A
// regular file is read as ReadSauce reads it.
SauceLookup ReadSauceOfStream(int fd);

}  // namespace machine
