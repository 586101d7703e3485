/*
 * Builds, joins and cuts byte strings held in a fixed array. The constructor taking a length cuts
 * to 80 bytes and sets the closing NUL, and the cutting methods return new texts through it.
 * Whatever changes a text in place must keep the length and the NUL in step.
 */
#include "platform/text.h"

#include <cstring>

#include "machine/video/glyphs.h"

Text::Text(const char* s) : Text(s, s == nullptr ? 0 : std::strlen(s)) {}

Text::Text(const char* s, std::size_t n) {
  length_ = static_cast<std::uint8_t>(n < kCapacity ? n : kCapacity);
  // Skipped when empty, since a null pointer arrives here with length 0 and memcpy must not be
  // given one.
  if (length_ > 0) std::memcpy(bytes_, s, length_);
  bytes_[length_] = '\0';
}

Text Text::OfChar(std::uint8_t c) {
  char b = static_cast<char>(c);
  return Text(&b, 1);
}

void Text::clear() {
  length_ = 0;
  bytes_[0] = '\0';
}

Text& Text::operator+=(const Text& other) {
  // Joining 50 bytes to 50 leaves room for 30, so the result has 80. The count is settled before
  // length_ changes, which lets a text be added to itself.
  std::size_t room = kCapacity - length_;
  std::size_t n = other.length_ < room ? other.length_ : room;
  std::memmove(bytes_ + length_, other.bytes_, n);
  length_ = static_cast<std::uint8_t>(length_ + n);
  bytes_[length_] = '\0';
  return *this;
}

Text& Text::operator+=(std::uint8_t c) {
  if (length_ < kCapacity) {
    bytes_[length_++] = static_cast<char>(c);
    bytes_[length_] = '\0';
  }
  return *this;
}

Text Text::Left(std::size_t n) const { return Text(bytes_, n < length_ ? n : length_); }

Text Text::Mid(std::size_t from, std::size_t n) const {
  if (from >= length_) return Text();
  // Cannot wrap below zero, as `from` is less than the length here.
  std::size_t rest = length_ - from;
  return Text(bytes_ + from, n < rest ? n : rest);
}

Text Text::DropRight(std::size_t n) const { return n >= length_ ? Text() : Text(bytes_, length_ - n); }

Text Text::TrimmedLeft() const {
  std::size_t start = 0;
  while (start < length_ && bytes_[start] == ' ') ++start;
  return Text(bytes_ + start, length_ - start);
}

Text Text::TrimmedRight() const {
  std::size_t end = length_;
  while (end > 0 && bytes_[end - 1] == ' ') --end;
  return Text(bytes_, end);
}

Text Text::Trimmed() const { return TrimmedLeft().TrimmedRight(); }

Text Text::UpperInCodePage() const {
  Text t = *this;
  for (std::size_t i = 0; i < t.length_; ++i) {
    t.bytes_[i] = static_cast<char>(machine::UpperCp437(static_cast<std::uint8_t>(t.bytes_[i])));
  }
  return t;
}

Text Text::Upper() const {
  Text t = *this;
  for (std::size_t i = 0; i < t.length_; ++i) {
    if (t.bytes_[i] >= 'a' && t.bytes_[i] <= 'z') t.bytes_[i] = static_cast<char>(t.bytes_[i] - 0x20);
  }
  return t;
}
