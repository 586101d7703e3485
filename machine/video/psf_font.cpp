/*
 * Turns the bytes of a console font file into 256 glyph bitmaps, one for each byte of a code page.
 * LoadFont reads and unpacks the whole file into memory and hands it to ParseFont, which also
 * takes bytes from elsewhere. ParseFont settles the layout from the header, checks it against the
 * size of the data, maps code points to glyphs and then copies the bitmaps. The font is written
 * only after the header has passed its checks, so a refused file leaves it as it was.
 */
#include "machine/video/psf_font.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "machine/text/utf8.h"
#include "machine/video/glyphs.h"

namespace machine {
namespace {

// Applies to the unpacked size, because a small compressed file can expand to a huge one. The
// check follows each chunk, so memory overshoots by at most one buffer.
constexpr std::size_t kLargestFont = 4 * 1024 * 1024;

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  // gzread passes a file that is not compressed through as it is.
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = path + ": cannot be opened";
    return false;
  }
  std::uint8_t buffer[16384];
  for (;;) {
    const int n = gzread(f, buffer, sizeof buffer);
    if (n < 0) {
      error = path + ": cannot be read";
      gzclose(f);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > kLargestFont) {
      error = path + ": too large for a console font";
      gzclose(f);
      return false;
    }
  }
  gzclose(f);
  return true;
}

// Built byte by byte, so neither alignment nor the host's byte order matters: 72 B5 4A 86 gives
// 0x864AB572. The caller makes sure that four bytes are there.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::string FontPath(const std::string& option, const std::optional<std::string>& setting) {
  if (!option.empty()) return option;
  if (setting) return *setting;
  return kDefaultFontPath;
}

bool LoadFont(const std::string& path, Font& font, std::string& error, const std::array<char32_t, 256>& code_page) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWhole(path, bytes, error)) return false;
  if (ParseFont(bytes, font, error, code_page)) return true;
  error = path + ": " + error;
  return false;
}

bool ParseFont(const std::vector<std::uint8_t>& b, Font& font, std::string& error,
               const std::array<char32_t, 256>& code_page) {
  std::size_t glyphs = 0, glyph_bytes = 0, bitmaps = 0, table = 0;
  int width = 0, height = 0;
  bool psf2 = false, has_table = false;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    const std::uint8_t mode = b[2];
    glyphs = mode & 0x01 ? 512 : 256;
    width = 8;
    height = b[3];
    glyph_bytes = b[3];
    bitmaps = 4;
    has_table = (mode & 0x06) != 0;
  } else if (b.size() >= 32 && Le32(b.data()) == 0x864AB572u) {
    psf2 = true;
    bitmaps = Le32(&b[8]);
    has_table = (Le32(&b[12]) & 1) != 0;
    glyphs = Le32(&b[16]);
    glyph_bytes = Le32(&b[20]);
    height = static_cast<int>(Le32(&b[24]));
    width = static_cast<int>(Le32(&b[28]));
  } else {
    error = "not a PSF console font";
    return false;
  }
  // The order matters: height is at least 1 and equals glyph_bytes before the division, and
  // bitmaps is within the data before the subtraction. Dividing instead of multiplying keeps huge
  // header values from overflowing. A height or width too big for int turns negative and is
  // refused here too.
  if (width < 1 || width > 8 || height < 1 || height > 64 || glyph_bytes != static_cast<std::size_t>(height) ||
      glyphs == 0 || glyphs > 65536 || bitmaps > b.size() || (b.size() - bitmaps) / glyph_bytes < glyphs) {
    error = "a font of glyphs 1 to 8 pixels wide is needed";
    return false;
  }
  table = bitmaps + glyphs * glyph_bytes;

  // The glyph that draws each code point, from the font's Unicode table.
  std::map<char32_t, std::size_t> glyph_of;
  if (has_table) {
    std::size_t g = 0;
    std::size_t at = table;
    bool in_sequence = false;
    while (g < glyphs && at < b.size()) {
      if (psf2) {
        const std::uint8_t x = b[at];
        // FFh and FEh never occur in UTF-8, so they can be tested before decoding: the first ends
        // a glyph's entry, the second starts a sequence.
        if (x == 0xFF) {
          ++g, ++at, in_sequence = false;
          continue;
        }
        if (x == 0xFE) {
          ++at, in_sequence = true;
          continue;
        }
        // The table ends at bytes that are not UTF-8; a character it has
        // not named by then is drawn by the glyph in its byte's place.
        const Utf8Decoded d = DecodeUtf8(&b[at], b.size() - at);
        if (d.status != Utf8Status::kValid) break;
        at += d.length;
        // Code points inside a sequence are skipped up to the glyph's end, since they draw it only
        // in combination. emplace keeps the first glyph when several claim one code point.
        if (!in_sequence) glyph_of.emplace(d.code, g);
      } else {
        if (at + 2 > b.size()) break;
        const char32_t c = static_cast<char32_t>(b[at] | b[at + 1] << 8);
        at += 2;
        if (c == 0xFFFF) {
          ++g, in_sequence = false;
        } else if (c == 0xFFFE) {
          in_sequence = true;
        } else if (!in_sequence) {
          glyph_of.emplace(c, g);
        }
      }
    }
  }

  font.width = width;
  font.height = height;
  font.rows.assign(256 * static_cast<std::size_t>(height), 0);
  for (int byte = 0; byte < 256; ++byte) {
    std::size_t g = static_cast<std::size_t>(byte);
    auto found = glyph_of.find(code_page[static_cast<std::size_t>(byte)]);
    if (found != glyph_of.end()) g = found->second;
    // Only the fallback by position can get here, as glyphs from the table are below the count.
    // The row stays blank because assign filled it with zeros.
    if (g >= glyphs) continue;  // a font of fewer glyphs: a blank
    std::memcpy(&font.rows[static_cast<std::size_t>(byte) * height], &b[bitmaps + g * glyph_bytes], glyph_bytes);
  }
  return true;
}

}  // namespace machine
