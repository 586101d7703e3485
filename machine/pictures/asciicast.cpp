/*
 * Builds the text of a terminal recording in strings the caller holds. The title and each event's
 * text go through the same JSON quoting, and the header and event lines end in their own newline.
 * Nothing is kept between calls, so the caller puts the header first.
 */
#include "machine/pictures/asciicast.h"

#include <cinttypes>
#include <cstdio>

#include "machine/text/utf8.h"

namespace machine {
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
    } else if (const Utf8Decoded d = DecodeUtf8(text.substr(i)); d.status == Utf8Status::kValid) {
      out.append(text, i, d.length);
      i += d.length;
    } else {
      // Only one byte is given up, so decoding resumes at the very next one.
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
  // A negative time would carry its minus into both parts: -1500000 would print as -1.-500000.
  if (micros < 0) micros = 0;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "[%" PRId64 ".%06" PRId64 ", \"o\", ", micros / 1000000, micros % 1000000);
  out += seconds;
  AppendJsonString(out, text);
  out += "]\n";
}

}  // namespace machine
