// Text: a byte string of at most 80 characters. Copies and joins that would
// be longer keep the first 80 and drop the rest, as the programs expect.
// Positions are 0-based here; the bytes may be any value, but printing and
// comparisons by the programs stop at a NUL as DOS strings do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class Text {
 public:
  static constexpr std::size_t kCapacity = 80;

  Text() = default;
  Text(const char* s);  // NOLINT: texts are written as literals everywhere
  Text(const char* s, std::size_t n);
  explicit Text(std::string_view s) : Text(s.data(), s.size()) {}
  static Text OfChar(std::uint8_t c);

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return bytes_; }
  const char* c_str() const { return bytes_; }
  std::string_view view() const { return {bytes_, length_}; }
  std::uint8_t operator[](std::size_t i) const {
    return i < length_ ? static_cast<std::uint8_t>(bytes_[i]) : 0;
  }

  void clear();
  Text& operator+=(const Text& other);
  Text& operator+=(std::uint8_t c);
  friend Text operator+(Text a, const Text& b) { return a += b; }
  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }

  // The first n characters (all when n is larger).
  Text Left(std::size_t n) const;
  // From position `from` on, at most n characters.
  Text Mid(std::size_t from, std::size_t n = kCapacity) const;
  // Without its last n characters (empty when n is larger).
  Text DropRight(std::size_t n) const;
  // Leading and trailing blanks removed; only 20h counts as a blank.
  Text Trimmed() const;
  Text TrimmedLeft() const;
  Text TrimmedRight() const;
  // a to z made A to Z, every other byte kept.
  Text Upper() const;
  // Upper case as DOS's code page 437 gives it: also the accented small
  // letters (ü Ü, é É; à A, where the code page has no capital).
  Text UpperInCodePage() const;

 private:
  std::uint8_t length_ = 0;
  char bytes_[kCapacity + 1] = {};
};
