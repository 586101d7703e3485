#include "machine/pictures/sauce.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "machine/session/fd.h"
#include "machine/video/glyphs.h"

namespace machine {
namespace {

constexpr std::uint8_t kEndOfFile = 0x1A;

// Where each field lies in the record.
constexpr std::size_t kVersionAt = 5;
constexpr std::size_t kTitleAt = 7;
constexpr std::size_t kAuthorAt = 42;
constexpr std::size_t kGroupAt = 62;
constexpr std::size_t kDateAt = 82;
constexpr std::size_t kFileSizeAt = 90;
constexpr std::size_t kDataTypeAt = 94;
constexpr std::size_t kFileTypeAt = 95;
constexpr std::size_t kTInfoAt = 96;
constexpr std::size_t kCommentsAt = 104;
constexpr std::size_t kFlagsAt = 105;
constexpr std::size_t kTInfoSAt = 106;

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view word) {
  return bytes.size() >= word.size() && std::memcmp(bytes.data(), word.data(), word.size()) == 0;
}

// A text field as UTF-8: what shows blank at its end (blanks, NULs, FFh)
// cut, every other byte the glyph the screen shows for it.
std::string Cp437Text(std::span<const std::uint8_t> field) {
  std::size_t n = field.size();
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == 0x00 || field[n - 1] == 0xFF)) --n;
  std::string text;
  text.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Utf8& u = kGlyphUtf8[field[i]];
    text.append(u.bytes, u.length);
  }
  return text;
}

std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t DoubleWord(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

SauceLookup Failed(int error) {
  SauceLookup failed;
  failed.status = SauceLookup::kFailed;
  failed.error = error;
  return failed;
}

SauceLookup NotRegular() {
  SauceLookup found;
  found.status = SauceLookup::kNotRegularFile;
  return found;
}

}  // namespace

bool Sauce::HasCharacterSize() const {
  if (data_type != 1) return false;
  switch (file_type) {
    case 0: case 1: case 2: case 4: case 5: case 8: return true;
    default: return false;
  }
}

std::string Sauce::IsoDate() const {
  if (date.size() != 8 || !std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return date;
  }
  const int month = (date[4] - '0') * 10 + (date[5] - '0');
  const int day = (date[6] - '0') * 10 + (date[7] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return date;
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
}

std::optional<Sauce> ParseSauce(std::span<const std::uint8_t> tail, std::uint64_t file_size) {
  // A tail longer than the file it ends is the whole file.
  file_size = std::max<std::uint64_t>(file_size, tail.size());
  if (tail.size() < kSauceRecordSize) return std::nullopt;
  const std::size_t record_at = tail.size() - kSauceRecordSize;
  const std::span<const std::uint8_t> r = tail.subspan(record_at);
  if (!StartsWith(r, "SAUCE")) return std::nullopt;

  Sauce s;
  s.version = Cp437Text(r.subspan(kVersionAt, 2));
  s.title = Cp437Text(r.subspan(kTitleAt, 35));
  s.author = Cp437Text(r.subspan(kAuthorAt, 20));
  s.group = Cp437Text(r.subspan(kGroupAt, 20));
  s.date = Cp437Text(r.subspan(kDateAt, 8));
  s.file_size = DoubleWord(r, kFileSizeAt);
  s.data_type = r[kDataTypeAt];
  s.file_type = r[kFileTypeAt];
  for (std::size_t i = 0; i < s.tinfo.size(); ++i) s.tinfo[i] = Word(r, kTInfoAt + 2 * i);
  s.comment_count = r[kCommentsAt];
  s.flags = r[kFlagsAt];
  // The font name is a C string: what follows its NUL is not part of it.
  std::span<const std::uint8_t> font = r.subspan(kTInfoSAt, 22);
  font = font.first(static_cast<std::size_t>(std::find(font.begin(), font.end(), 0) - font.begin()));
  s.font = Cp437Text(font);

  // The comment block, only where the count puts it and only when it is
  // there: a count past the start of the file or beyond the tail given, or
  // no "COMNT" where it should start, leaves the comments out.
  std::size_t start = record_at;  // of what follows the picture
  if (s.comment_count > 0) {
    const std::size_t block = 5 + s.comment_count * kSauceCommentLineSize;
    if (block <= record_at && StartsWith(tail.subspan(record_at - block), "COMNT")) {
      start = record_at - block;
      for (std::size_t i = 0; i < s.comment_count; ++i) {
        s.comments.push_back(Cp437Text(tail.subspan(start + 5 + i * kSauceCommentLineSize, kSauceCommentLineSize)));
      }
    }
  }
  s.eof_marker = start > 0 && tail[start - 1] == kEndOfFile;
  const std::uint64_t tail_offset = file_size - tail.size();
  s.picture_size = tail_offset + start - (s.eof_marker ? 1 : 0);
  return s;
}

SauceLookup ReadSauce(int fd, SauceTail* kept) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Failed(errno);
  if (!S_ISREG(st.st_mode)) return NotRegular();
  SauceLookup found;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size < kSauceRecordSize) return found;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kSauceMaxTail));
  std::vector<std::uint8_t> tail(want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = pread(fd, tail.data() + got, want - got, static_cast<off_t>(size - want + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(errno);
    if (n == 0) return found;  // the file was cut short meanwhile: its tail is not where it was
    got += static_cast<std::size_t>(n);
  }
  found.sauce = ParseSauce(tail, size);
  if (found.sauce) found.status = SauceLookup::kFound;
  if (found.sauce && kept != nullptr) *kept = {std::move(tail), size};
  return found;
}

SauceLookup ReadSauceOfStream(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return ReadSauce(fd);
  std::vector<std::uint8_t> buffer(2 * kSauceMaxTail);
  std::size_t held = 0;
  std::uint64_t size = 0;
  for (;;) {
    if (held == buffer.size()) {
      std::copy(buffer.end() - kSauceMaxTail, buffer.end(), buffer.begin());
      held = kSauceMaxTail;
    }
    const ssize_t n = read(fd, buffer.data() + held, buffer.size() - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(errno);
    if (n == 0) break;
    held += static_cast<std::size_t>(n);
    size += static_cast<std::uint64_t>(n);
  }
  SauceLookup found;
  const std::size_t keep = std::min(held, kSauceMaxTail);
  found.sauce = ParseSauce(std::span<const std::uint8_t>(buffer.data() + held - keep, keep), size);
  if (found.sauce) found.status = SauceLookup::kFound;
  return found;
}

SauceLookup ReadSauceOfFile(const std::string& path) {
  // A device is not even opened (opening some has effects); a FIFO that
  // takes the name's place in between is not waited on.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Failed(errno);
  if (!S_ISREG(st.st_mode)) return NotRegular();
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.ok()) return Failed(errno);
  return ReadSauce(fd.get());
}

}  // namespace machine
