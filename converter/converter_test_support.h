// Test support for the converter tests: screens, the expected layouts, and
// runs of the real zanc and zanclong, either through the session runner
// (zanrun --screen-in, as a user's script would run them) or through a test
// session with an exact command tail.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/invocation_token.h"
#include "platform/screen.h"
#include "testing/session_support.h"

namespace convtest {

inline const std::string kToken(kInvocationToken, kInvocationTokenLength);

inline constexpr int kCells = kScreenCells;

// A 4000-byte screen image.
class Screen {
 public:
  Screen(std::uint8_t character, std::uint8_t attribute) : image_(zantest::FilledScreen(character, attribute)) {}
  Screen& Set(int cell, std::uint8_t character, std::uint8_t attribute) {
    image_[2 * cell] = static_cast<char>(character);
    image_[2 * cell + 1] = static_cast<char>(attribute);
    return *this;
  }
  Screen& Set(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    return Set(kScreenColumns * row + column, character, attribute);
  }
  std::uint8_t Char(int cell) const { return static_cast<std::uint8_t>(image_[2 * cell]); }
  std::uint8_t Attr(int cell) const { return static_cast<std::uint8_t>(image_[2 * cell + 1]); }
  // With the cursor: the 4002-byte form.
  std::string WithCursor(int row, int column) const {
    return image_ + static_cast<char>(row) + static_cast<char>(column);
  }
  const std::string& image() const { return image_; }

 private:
  std::string image_;
};

inline std::string Repeat(std::size_t n, char c) { return std::string(n, c); }
inline std::string Repeat(std::size_t n, const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The message layout: each line's text, "_", CR LF.
inline std::string MessageFile(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "_\r\n";
  return out;
}
// The colour-text layout: each line's text, CR LF.
inline std::string ColourTextFile(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Backslashes in 9Eh and 9Fh by turns: every cell's text is 17 characters,
// a colour code and a doubled backslash, the largest a screen can give.
inline Screen AlternatingBackslashes() {
  Screen s('\\', 0x9E);
  for (int cell = 1; cell < kCells; cell += 2) s.Set(cell, '\\', 0x9F);
  return s;
}
// Its file: zanc's 500 lines of four cells; zanclong's 25 rows of 79 cells,
// where each row after the first starts in the colour of column 78 above.
inline std::string AlternatingBackslashesFile(const std::string& program) {
  const std::string yellow = "\\no\\bl\\iv\\bi\\ye\\\\", white = "\\no\\bl\\iv\\bi\\wh\\\\";
  std::vector<std::string> lines;
  if (program == "zanc") return MessageFile(std::vector<std::string>(500, yellow + white + yellow + white));
  std::string row0 = Repeat(39, yellow + white) + yellow;
  std::string row = "\\\\" + Repeat(39, white + yellow);
  lines.push_back(row0);
  for (int r = 1; r < 25; ++r) lines.push_back(row);
  return ColourTextFile(lines);
}

// Where two files part, in a few words (whole files would flood the log).
inline std::string Difference(const std::string& got, const std::string& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "same";
  auto around = [i](const std::string& s) {
    std::size_t from = i < 20 ? 0 : i - 20;
    std::string piece;
    for (char c : s.substr(from, 40)) {
      auto b = static_cast<unsigned char>(c);
      if (b >= 32 && b < 127) {
        piece += c;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "<%02X>", b);
        piece += hex;
      }
    }
    return piece;
  };
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i) + ": got \"" + around(got) + "\", want \"" + around(want) + "\"";
}

struct RunResult {
  int exit_code = -1;
  std::string screen;  // 4000 bytes of video memory, then cursor row and column
  int CursorRow() const { return screen.size() == kScreenBytes + 2 ? static_cast<std::uint8_t>(screen[kScreenBytes]) : -1; }
  int CursorColumn() const { return screen.size() == kScreenBytes + 2 ? static_cast<std::uint8_t>(screen[kScreenBytes + 1]) : -1; }
  std::uint8_t Char(int row, int column) const { return static_cast<std::uint8_t>(screen[2 * (kScreenColumns * row + column)]); }
  std::uint8_t Attr(int row, int column) const {
    return static_cast<std::uint8_t>(screen[2 * (kScreenColumns * row + column) + 1]);
  }
  std::string Row(int row, int column, int count) const {
    std::string s;
    for (int c = column; c < column + count; ++c) s += static_cast<char>(Char(row, c));
    return s;
  }
};

// zanrun --screen-in IMAGE --keys KEYS --screen OUT -- PROGRAM ARGS..., run
// in `directory`. The images live in a scratch directory of their own so
// that `directory` holds only what the program made.
inline RunResult RunZanrun(const std::string& directory, const std::string& program, const std::string& image,
                           const std::vector<std::string>& args, const std::string& keys = "x") {
  zantest::TempDir scratch;
  scratch.Write("in.img", image);
  std::vector<std::string> argv = {zantest::Program("zanrun"), "--screen-in", scratch / "in.img", "--keys", keys,
                                   "--screen", scratch / "out.img", "--timeout", "30", "--",
                                   zantest::Program(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  zantest::CommandResult run = zantest::RunCommand(argv, {.directory = directory});
  RunResult result;
  result.exit_code = run.exit_code;
  result.screen = scratch.Read("out.img");
  if (result.exit_code >= 124) std::fprintf(stderr, "zanrun: %s\n", run.err.c_str());
  return result;
}

}  // namespace convtest
