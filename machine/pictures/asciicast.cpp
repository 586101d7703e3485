/*
 * Writes a terminal recording as text: one JSON header line, then one JSON array a line for each
 * event. Free text goes through AppendJsonString, which asks Utf8Length about bytes from 80h up
 * and copies a whole character or replaces a single byte. Nothing is kept between calls, so the
 * caller supplies the times and joins the lines.
 */
#include "machine/pictures/asciicast.h"

#include <cinttypes>
#include <cstdio>

namespace machine {
namespace {

// The length of the UTF-8 sequence at text[i], or 0 when it is none:
// shortest forms only, no surrogates, nothing above U+10FFFF.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // C0h and C1h could only begin overlong forms of ASCII, so they are no leads.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrowed second byte rules out overlong forms after E0h and surrogates after EDh: ED A0
    // 80 would be U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first, as it keeps byte(i + 1) inside the text.
  if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = Utf8Length(text, i); n > 0) {
      out.append(text, i, n);
      i += n;
    } else {
      // Only one byte is passed over, so a valid character right after a bad byte is still found;
      // E2 96 cut short gives two U+FFFD.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

std::string AsciicastHeader(int width, int height, std::string_view title) {
  std::string out = "{\"version\": 2, \"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height);
  if (!title.empty()) {
    out += ", \"title\": ";
    AppendJsonString(out, title);
  }
  out += "}\n";
  return out;
}

void AppendAsciicastEvent(std::string& out, std::int64_t micros, std::string_view text) {
  // A negative remainder would put a minus sign inside the decimals.
  if (micros < 0) micros = 0;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "[%" PRId64 ".%06" PRId64 ", \"o\", ", micros / 1000000, micros % 1000000);
  out += seconds;
  AppendJsonString(out, text);
  out += "]\n";
}

}  // namespace machine
