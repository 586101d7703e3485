// Artist's records (SAUCE) made for tests, as their writers make them: text
// fields padded with blanks, the font with NULs, the comment block before.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zantest {

struct SauceFields {
  std::string version = "00";
  std::string title;
  std::string author;
  std::string group;
  std::string date = "19960714";
  std::uint32_t file_size = 0;
  std::uint8_t data_type = 1;
  std::uint8_t file_type = 1;
  std::array<std::uint16_t, 4> tinfo{80, 25, 0, 0};
  std::uint8_t comment_count = 0;
  std::uint8_t flags = 0;
  std::string font = "IBM VGA";
};

// The 128 bytes of a record.
inline std::string SauceRecord(const SauceFields& f) {
  std::string r = "SAUCE";
  auto text = [&r](std::string v, std::size_t n, char pad) {
    v.resize(n, pad);
    r += v;
  };
  text(f.version, 2, ' ');
  text(f.title, 35, ' ');
  text(f.author, 20, ' ');
  text(f.group, 20, ' ');
  text(f.date, 8, ' ');
  for (int i = 0; i < 4; ++i) r += static_cast<char>(f.file_size >> (8 * i) & 0xFF);
  r += static_cast<char>(f.data_type);
  r += static_cast<char>(f.file_type);
  for (std::uint16_t t : f.tinfo) {
    r += static_cast<char>(t & 0xFF);
    r += static_cast<char>(t >> 8);
  }
  r += static_cast<char>(f.comment_count);
  r += static_cast<char>(f.flags);
  text(f.font, 22, '\0');
  return r;
}

// "COMNT" and the lines, each padded to its 64 bytes.
inline std::string SauceComments(const std::vector<std::string>& lines) {
  std::string block = "COMNT";
  for (std::string l : lines) {
    l.resize(64, ' ');
    block += l;
  }
  return block;
}

}  // namespace zantest
