// The layouts of zanc and zanclong in-process: byte for byte on golden
// screens, and a property run over random screens.
#include "converter/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "converter/converter_test_support.h"

namespace {

using convtest::ColourTextFile;
using convtest::MessageFile;
using convtest::Repeat;
using convtest::Screen;

// The program's layout of the screen, in a table kept for the next call.
const LayoutLines& LaidOut(const std::string& program, const Screen& screen) {
  static const auto lines = std::make_unique<LayoutLines>();
  const auto* image = reinterpret_cast<const std::uint8_t*>(screen.image().data());
  if (program == "zanc") {
    LayOutMessage(image, *lines);
  } else {
    LayOutColourText(image, *lines);
  }
  return *lines;
}

// The file's bytes, checked to be the lines one after another.
std::string FileOf(const LayoutLines& lines) {
  std::string joined;
  for (int n = 0; n < lines.count; ++n) joined += LayoutLine(lines, n);
  std::string file(lines.text, lines.size);
  EXPECT_EQ(joined, file);
  return file;
}

// ---------------------------------------------------------------------------
// Layouts.

struct Golden {
  const char* name;
  const char* program;  // the program whose layout it is
  Screen screen;
  std::string file;
  int count;
};

const std::string kWorkedExample = "\\no\\gyHi\\no\\bl\\iv\\wh\\\\\\no\\bl\\iv\\bi\\yeA";

Screen WorkedExampleScreen() {
  return Screen(' ', 0x9E).Set(0, 'H', 0x07).Set(1, 'i', 0x07).Set(2, '\\', 0x1F).Set(3, 'A', 0x9E);
}

std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> groups) {
  std::vector<std::string> all;
  for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
  return all;
}
std::vector<std::string> Times(std::size_t n, const std::string& line) { return std::vector<std::string>(n, line); }

std::vector<Golden> Goldens() {
  std::vector<Golden> g;
  const std::string sp56 = Repeat(56, ' ');
  const std::string sp79 = Repeat(79, ' ');

  g.push_back({"worked example", "zanc", WorkedExampleScreen(),
               MessageFile(Lines({{kWorkedExample + Repeat(18, ' ')}, Times(35, sp56), {Repeat(18, ' ')}})), 37});
  g.push_back({"worked example", "zanclong", WorkedExampleScreen(),
               ColourTextFile(Lines({{kWorkedExample + Repeat(75, ' ')}, Times(24, sp79)})), 25});

  g.push_back({"2000 spaces in 07h", "zanc", Screen(' ', 0x07),
               MessageFile(Lines({{"\\no\\gy" + Repeat(50, ' ')}, Times(34, sp56), {Repeat(46, ' ')}})), 36});
  g.push_back({"2000 spaces in 07h", "zanclong", Screen(' ', 0x07),
               ColourTextFile(Lines({{"\\no\\gy" + sp79}, Times(24, sp79)})), 25});

  g.push_back({"2000 spaces in 00h", "zanc", Screen(' ', 0x00),
               MessageFile(Lines({Times(35, sp56), {Repeat(40, ' ')}})), 36});
  g.push_back({"2000 spaces in 00h", "zanclong", Screen(' ', 0x00), ColourTextFile(Times(25, sp79)), 25});

  // 55 characters pending, then a 15-character code and a doubled backslash.
  Screen line72(' ', 0x9E);
  for (int i = 0; i < 55; ++i) line72.Set(i, ' ', 0x00);
  line72.Set(55, '\\', 0x9E);
  g.push_back({"a line of 72 characters", "zanc", line72,
               MessageFile(Lines({{Repeat(55, ' ') + "\\no\\bl\\iv\\bi\\ye\\\\"}, Times(34, sp56), {Repeat(40, ' ')}})),
               36});

  // One space first, so that a cut after 56 characters would fall inside a
  // backslash pair.
  Screen backslashes('\\', 0x07);
  backslashes.Set(0, ' ', 0x07);
  g.push_back({"doubled backslashes stay together", "zanc", backslashes,
               MessageFile(Lines({{"\\no\\gy " + Repeat(50, '\\')}, Times(70, Repeat(56, '\\')), {Repeat(28, '\\')}})),
               72});

  // Byte 0 cells: nothing in the colour in force, the code alone in a new
  // one; attribute 0 after another colour gets the black-on-black code.
  Screen zeros(0, 0x00);
  zeros.Set(0, 'A', 0x07).Set(1, 0, 0x07).Set(2, 0, 0x1F).Set(3, 'B', 0x1F).Set(4, 'C', 0x00);
  const std::string zeros_text = "\\no\\gyA\\no\\bl\\iv\\whB\\no\\bl\\iv\\bkC";
  g.push_back({"byte 0 cells", "zanc", zeros, MessageFile({zeros_text}), 1});
  g.push_back({"byte 0 cells and empty lines", "zanclong", zeros,
               ColourTextFile(Lines({{zeros_text}, Times(24, "")})), 25});

  g.push_back({"an empty stream", "zanc", Screen(0, 0x00), "", 0});

  Screen controls(0, 0x07);
  controls.Set(0, 13, 0x07).Set(1, 10, 0x07).Set(2, 26, 0x07).Set(3, 27, 0x07).Set(4, 0xFF, 0x07);
  g.push_back({"control bytes go out unchanged", "zanc", controls, MessageFile({"\\no\\gy\r\n\x1a\x1b\xff"}), 1});

  // Column 79 differs in character and colour; the next row's first cell is
  // compared with column 78.
  Screen column79(' ', 0x07);
  for (int r = 0; r < 25; ++r) column79.Set(r, 79, 'X', 0x4C);
  g.push_back({"column 79 leaves no trace", "zanclong", column79,
               ColourTextFile(Lines({{"\\no\\gy" + sp79}, Times(24, sp79)})), 25});

  Screen longest(' ', 0x07);
  std::string longest_line;
  for (int c = 0; c < 80; ++c) {
    std::uint8_t a = c % 2 == 0 ? 0x9E : 0x9F;
    longest.Set(0, c, '\\', a);
    if (c < 79) longest_line += (a == 0x9E ? "\\no\\bl\\iv\\bi\\ye" : "\\no\\bl\\iv\\bi\\wh") + std::string("\\\\");
  }
  g.push_back({"the 1,343-character line", "zanclong", longest,
               ColourTextFile(Lines({{longest_line}, {"\\no\\gy" + sp79}, Times(23, sp79)})), 25});

  // The largest file: four cells of 17 characters a line, 500 lines.
  g.push_back({"every cell 17 characters", "zanc", convtest::AlternatingBackslashes(),
               convtest::AlternatingBackslashesFile("zanc"), 500});
  g.push_back({"every cell 17 characters", "zanclong", convtest::AlternatingBackslashes(),
               convtest::AlternatingBackslashesFile("zanclong"), 25});
  return g;
}

TEST(ConverterLayout, GoldenScreens) {
  ASSERT_EQ(kWorkedExample.size(), 38u);
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(std::string(g.program) + ": " + g.name);
    const LayoutLines& lines = LaidOut(g.program, g.screen);
    std::string file = FileOf(lines);
    EXPECT_TRUE(file == g.file) << convtest::Difference(file, g.file);
    EXPECT_EQ(lines.count, g.count);
  }
}

// ---------------------------------------------------------------------------
// Random screens: both layouts decode back to the screen wherever the
// format can tell cells apart.

// What the format records: a colour code (the attribute it names) or a
// character. Attribute 00h is written as 10h, so both read as 10h here.
struct Event {
  bool code;
  int value;
  bool operator==(const Event& o) const { return code == o.code && value == o.value; }
};

int Same(int attribute) { return attribute == 0x00 ? 0x10 : attribute; }

// The events of one cell converted after `previous`.
void CellEvents(const Screen& s, int cell, int& previous, std::vector<Event>& out) {
  int a = s.Attr(cell);
  if (a != previous) out.push_back({true, Same(a)});
  previous = a;
  if (s.Char(cell) != 0) out.push_back({false, s.Char(cell)});
}

int DecodeCode(const std::string& text, std::size_t& i) {
  static const std::string kNames = "bkblgrcyrdmgbrgydglblglclrlmyewh";
  auto element = [&](std::size_t at) -> int {
    if (at + 3 > text.size() || text[at] != '\\') return -1;
    std::string name = text.substr(at + 1, 2);
    if (name == "iv") return 100;
    if (name == "bi") return 101;
    for (int k = 0; k < 16; ++k) {
      if (kNames.compare(static_cast<std::size_t>(2 * k), 2, name) == 0) return k;
    }
    return -1;
  };
  std::vector<int> parts;
  for (int e; (e = element(i)) >= 0; i += 3) parts.push_back(e);
  std::size_t n = 0;
  int attribute = 0;
  if (parts.size() >= 2 && parts[1] == 100) {
    if (parts[0] < 1 || parts[0] > 7) return -1;
    attribute = parts[0] * 0x10;
    n = 2;
  }
  if (n < parts.size() && parts[n] == 101) {
    attribute |= 0x80;
    ++n;
  }
  if (n + 1 != parts.size() || parts[n] > 15) return -1;
  return attribute | parts[n];
}

// Decodes a piece of the stream. Returns false when it is not a whole
// number of cells' texts. `last_cell_start` is where the last cell's text
// begins (a code with its character, or either alone).
bool DecodeStream(const std::string& text, std::vector<Event>& out, std::size_t* last_cell_start = nullptr) {
  std::size_t i = 0;
  bool after_code = false;
  while (i < text.size()) {
    std::size_t start = i;
    if (text.compare(i, 3, "\\no") == 0) {
      i += 3;
      int a = DecodeCode(text, i);
      if (a < 0) return false;
      out.push_back({true, a});
      if (last_cell_start != nullptr) *last_cell_start = start;
      after_code = true;
      continue;
    }
    if (text[i] == '\\') {
      if (i + 1 >= text.size() || text[i + 1] != '\\') return false;
      i += 2;
      out.push_back({false, '\\'});
    } else {
      out.push_back({false, static_cast<std::uint8_t>(text[i])});
      ++i;
    }
    if (last_cell_start != nullptr && !after_code) *last_cell_start = start;
    after_code = false;
  }
  return true;
}

Screen RandomScreen(std::mt19937& rng) {
  Screen s(' ', 0x07);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 99);
  int attribute = byte(rng);
  for (int cell = 0; cell < 2000; ++cell) {
    int p = pick(rng);
    if (p < 25) attribute = byte(rng);
    else if (p < 28) attribute = 0x00;
    else if (p < 31) attribute = 0x10;
    int c = pick(rng);
    int character = c < 15 ? '\\' : c < 25 ? 0 : byte(rng);
    // A carriage return in a cell could not be told from a line end.
    if (character == 13) character = 14;
    s.Set(cell, static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(attribute));
  }
  return s;
}

std::vector<std::string> SplitLines(const std::string& file, bool& complete) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t cr; (cr = file.find('\r', start)) != std::string::npos; start = cr + 2) {
    if (cr + 1 >= file.size() || file[cr + 1] != '\n') break;
    lines.push_back(file.substr(start, cr - start));
  }
  complete = start == file.size();
  return lines;
}

TEST(ConverterProperty, RandomScreensDecodeBack) {
  constexpr int kScreens = 300;
  std::mt19937 rng(20260417);
  for (int n = 0; n < kScreens; ++n) {
    Screen screen = RandomScreen(rng);
    for (const char* program : {"zanc", "zanclong"}) {
      SCOPED_TRACE(::testing::Message() << program << ", screen " << n);
      const LayoutLines& laid_out = LaidOut(program, screen);
      bool complete = false;
      std::vector<std::string> lines = SplitLines(FileOf(laid_out), complete);
      ASSERT_TRUE(complete) << "the file ends with a line end";

      if (std::string(program) == "zanc") {
        std::vector<Event> expected, decoded;
        int previous = 0;
        for (int cell = 0; cell < 2000; ++cell) CellEvents(screen, cell, previous, expected);
        for (std::size_t l = 0; l < lines.size(); ++l) {
          const std::string& line = lines[l];
          ASSERT_FALSE(line.empty());
          ASSERT_EQ(line.back(), '_') << l;
          std::string text = line.substr(0, line.size() - 1);
          // 56 to 72 characters; only the last line can be shorter, when
          // the screen ends with 1 to 55 characters pending.
          bool cut = text.size() > 55;
          ASSERT_TRUE(cut || l + 1 == lines.size()) << l;
          ASSERT_GE(text.size(), 1u) << l;
          ASSERT_LE(text.size(), 72u) << l;
          // Each line is whole cells, and it was cut at the first cell that
          // took it past 55 characters.
          std::size_t last_start = 0;
          ASSERT_TRUE(DecodeStream(text, decoded, &last_start)) << l << ": " << text;
          if (cut) {
            ASSERT_LE(last_start, 55u) << l;
          }
        }
        EXPECT_TRUE(decoded == expected);
        EXPECT_EQ(laid_out.count, static_cast<int>(lines.size()));
      } else {
        ASSERT_EQ(lines.size(), 25u);
        int previous = 0;
        for (int row = 0; row < 25; ++row) {
          std::vector<Event> expected, decoded;
          for (int col = 0; col < 79; ++col) CellEvents(screen, 80 * row + col, previous, expected);
          ASSERT_TRUE(DecodeStream(lines[static_cast<std::size_t>(row)], decoded)) << row;
          ASSERT_TRUE(decoded == expected) << row;
        }
        EXPECT_EQ(laid_out.count, 25);
      }
    }
  }
}

}  // namespace
