// A recording of what was sent to a terminal, in asciinema's asciicast v2
// format: a header line, a JSON object, then one line an event,
// `[seconds, "o", text]`, the seconds since the recording began with six
// decimals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

// Appends `text` (UTF-8) as a JSON string, quotes included: `"` and `\`
// escaped, control characters (00h-1Fh, 7Fh) as \uXXXX, bytes that are no
// UTF-8 as U+FFFD, so that the line is JSON whatever the bytes.
void AppendJsonString(std::string& out, std::string_view text);

// The header line: {"version": 2, "width": W, "height": H}, with "title"
// when `title` (UTF-8) is not empty.
std::string AsciicastHeader(int width, int height, std::string_view title);

// Appends the event line for `text` sent `micros` microseconds after the
// recording began.
void AppendAsciicastEvent(std::string& out, std::int64_t micros, std::string_view text);

}  // namespace machine
