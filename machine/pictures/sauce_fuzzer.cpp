// libFuzzer target: any bytes as the end of a file give no record or one
// whose text is valid UTF-8 without a control character, whose comments are
// all the count promised or none, and whose picture ends before the record;
// never a read outside the bytes (the sanitizer sees one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "machine/pictures/sauce.h"

namespace {

// Well-formed UTF-8 of scalar values, shortest forms only, no C0 control or DEL.
bool CleanUtf8(const std::string& s, std::size_t most_characters) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < s.size(); ++characters) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    if (n == 1 && (b < 0x20 || b == 0x7F)) return false;
    char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return characters <= most_characters;
}

void Check(std::span<const std::uint8_t> tail, std::uint64_t file_size) {
  const std::optional<machine::Sauce> s = machine::ParseSauce(tail, file_size);
  if (!s) return;
  if (file_size < tail.size()) file_size = tail.size();
  if (!CleanUtf8(s->version, 2) || !CleanUtf8(s->title, 35) || !CleanUtf8(s->author, 20) ||
      !CleanUtf8(s->group, 20) || !CleanUtf8(s->date, 8) || !CleanUtf8(s->font, 22)) {
    std::abort();
  }
  if (!s->comments.empty() && s->comments.size() != s->comment_count) std::abort();
  for (const std::string& line : s->comments) {
    if (!CleanUtf8(line, machine::kSauceCommentLineSize)) std::abort();
  }
  const std::uint64_t block = s->comments.empty() ? 0 : 5 + s->comments.size() * machine::kSauceCommentLineSize;
  if (s->picture_size + (s->eof_marker ? 1 : 0) + block + machine::kSauceRecordSize != file_size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Check(bytes, size);                // a whole file
  Check(bytes, size + 1'000'000);    // the tail of a bigger one
  if (size > 0) Check(bytes.subspan(1), size);  // a tail shorter than the file says
  return 0;
}
