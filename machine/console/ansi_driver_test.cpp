// The driver by tables: byte strings and the cells, cursor and state they
// give, one table per rule of docs/ansi-driver.md, each test naming the
// section it checks (Section, which fails on a heading the document lacks).
// Every row starts on a fresh segment (blank screen in 07h, cursor (0,0),
// attribute 07h, wrap on) and is checked three ways: written at once,
// written one byte per call, and on the plain reference model
// (ansi_driver_reference.h).
#include "machine/console/ansi_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testing/ansi_driver_reference.h"
#include "machine/console/console_device.h"
#include "machine/session/console_segment.h"

namespace machine {
namespace {

// Cells that differ from a blank in 07h: `text` from (row, column) on, in
// `attribute`.
struct Span {
  // Row and column count from 0, unlike the parameters of ESC[H, which count from 1.
  int row;
  int column;
  // May hold NULs, and may run past column 79, in which case it continues on the next row.
  std::string text;
  std::uint8_t attribute = 0x07;
};

// One table row: the input and everything expected after it. Cells not covered by a span must be
// blanks in 07h, so a stray write anywhere on the screen fails the row.
struct Case {
  // Only the pointer is kept, so the characters must outlive the Case. Literals do; names built at
  // run time need storage of their own.
  const char* name;
  std::string input;
  std::vector<Span> cells;
  // Where the cursor must end, counted from 0. A glyph written in column 79 with wrap on leaves it
  // in column 0 of the next row.
  int row;
  int column;
  // The attribute in force after the input, which may differ from that of cells written earlier.
  std::uint8_t attribute = 0x07;
  bool wrap = true;
};

std::unique_ptr<SegmentData> FreshSegment() {
  auto s = std::make_unique<SegmentData>();
  InitializeSegment(*s);
  return s;
}

// Builds the whole screen as character and attribute pairs: blanks in 07h first, then the spans in
// order, a later one overwriting an earlier one. Cell (1,2) is number 82 and takes bytes 164 and
// 165. Spans must end within the screen, as nothing here checks the bounds.
std::vector<std::uint8_t> ExpectedVideo(const std::vector<Span>& spans) {
  std::vector<std::uint8_t> v(kVideoBytes);
  for (int i = 0; i < kCells; ++i) {
    v[2 * i] = ' ';
    v[2 * i + 1] = 0x07;
  }
  for (const Span& s : spans) {
    for (std::size_t i = 0; i < s.text.size(); ++i) {
      const std::size_t cell = static_cast<std::size_t>(s.row * kColumns + s.column) + i;
      v[2 * cell] = static_cast<std::uint8_t>(s.text[i]);
      v[2 * cell + 1] = s.attribute;
    }
  }
  return v;
}

// Where the first difference is, for a readable failure.
std::string FirstDifference(const std::vector<std::uint8_t>& want, const std::uint8_t* got) {
  for (int i = 0; i < kCells; ++i) {
    // Both bytes of the cell count, so a right character in a wrong colour is reported as well.
    if (want[2 * i] != got[2 * i] || want[2 * i + 1] != got[2 * i + 1]) {
      char buf[120];
      std::snprintf(buf, sizeof buf, "cell (%d,%d): want %02X/%02X, got %02X/%02X", i / kColumns,
                    i % kColumns, want[2 * i], want[2 * i + 1], got[2 * i], got[2 * i + 1]);
      return buf;
    }
  }
  return "none";
}

// Runs one row on the device twice, each time on a new segment, and then on the reference model.
// Checking the model against the same table matters because the random test and the fuzzer take
// the model's word for what is right.
void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  const std::vector<std::uint8_t> want = ExpectedVideo(c.cells);
  // Pointer and size are passed on rather than a C string, since some inputs contain NUL.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.input.data());
  for (int split = 0; split < 2; ++split) {
    SCOPED_TRACE(split == 0 ? "one write" : "one byte per write");
    auto s = FreshSegment();
    ConsoleDevice device(*s);
    if (split == 0) {
      device.Write(bytes, c.input.size());
    } else {
      // Here every sequence is cut at each of its bytes, so the parser state and the parameters
      // read so far must survive from one Write to the next.
      for (std::size_t i = 0; i < c.input.size(); ++i) device.Write(bytes + i, 1);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(s->video, s->video + kVideoBytes), want)
        << FirstDifference(want, s->video);
    EXPECT_EQ(s->cursor_row, c.row);
    EXPECT_EQ(s->cursor_column, c.column);
    EXPECT_EQ(s->ansi.attribute, c.attribute);
    EXPECT_EQ(s->ansi.wrap, c.wrap ? 1 : 0);
  }
  reference::Console model;
  model.Write(c.input);
  EXPECT_EQ(std::vector<std::uint8_t>(model.video.begin(), model.video.end()), want)
      << "reference model: " << FirstDifference(want, model.video.data());
  EXPECT_EQ(model.row, c.row) << "reference model";
  EXPECT_EQ(model.column, c.column) << "reference model";
  EXPECT_EQ(model.attribute, c.attribute) << "reference model";
}

void CheckAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) Check(c);
}

// `text` followed by blanks up to `width`.
std::string Padded(std::string text, std::size_t width) {
  // resize also cuts, so a text longer than width would lose its end.
  text.resize(width, ' ');
  return text;
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Kept apart from the text that follows because a hex escape takes in every hex digit after it:
// "\x1bA" would be one overlong escape, not ESC and A.
const std::string kEsc = "\x1b";
const std::string kCsi = "\x1b[";

// The section of docs/ansi-driver.md whose rule a test checks, for its
// failures; a heading the document does not have fails the test.
std::string Section(const std::string& heading) {
  static const std::string document = [] {
    std::ifstream in(std::string(ZAN_SOURCE_DIR) + "/docs/ansi-driver.md");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  const bool there = document.find("## " + heading + "\n") != std::string::npos;
  EXPECT_TRUE(there) << "docs/ansi-driver.md has no section \"" << heading << "\"";
  return "docs/ansi-driver.md, \"" + heading + "\"";
}

TEST(AnsiDriverRules, BytesOutsideASequence) {
  SCOPED_TRACE(Section("Plain bytes"));
  CheckAll({
      // name                       input                  cells                   row col
      {"glyphs",                    "AB",                  {{0, 0, "AB"}},            0, 2},
      {"CR: column 0",              "ABC\rx",              {{0, 0, "xBC"}},           0, 1},
      {"LF: next row, same column", "AB\nC",               {{0, 0, "AB"}, {1, 2, "C"}}, 1, 3},
      {"BS: back one, nothing erased", "AB\bC",            {{0, 0, "AC"}},            0, 2},
      {"BS at column 0: nothing",   "\bA",                 {{0, 0, "A"}},             0, 1},
      {"BEL: nothing on the screen", "A\aB",               {{0, 0, "AB"}},            0, 2},
      {"NUL is a glyph",            std::string("A\0B", 3), {{0, 0, std::string("A\0B", 3)}}, 0, 3},
      {"control bytes are glyphs",  "\x01\x02\x03\x0b\x0c\x0e\x1a\x1f", {{0, 0, "\x01\x02\x03\x0b\x0c\x0e\x1a\x1f"}}, 0, 8},
      {"7Fh and FFh are glyphs",    "\x7f\xff\xb0\xdb",    {{0, 0, "\x7f\xff\xb0\xdb"}}, 0, 4},
      {"LF on row 24 scrolls",      kCsi + "25;3HA\nB",    {{23, 2, "A"}, {24, 3, "B"}}, 24, 4},
  });
}

TEST(AnsiDriverRules, BellIsCountedForTheTerminal) {
  SCOPED_TRACE(Section("Plain bytes"));
  auto s = FreshSegment();
  ConsoleDevice device(*s);
  device.Write("\a\a" + kCsi + "\a");  // the third ends a sequence and is carried out
  EXPECT_EQ(s->terminal.bell_pending, 3);
  s->terminal.bell_pending = 254;
  device.Write("\a\a\a");
  EXPECT_EQ(s->terminal.bell_pending, 255) << "saturates";
}

// A sequence asking for 24-bit colour is noted in the segment, the first
// time and when it is remembered (the fast path) alike; its parameters
// still do what DOS made of them, and a t is still a glyph.
TEST(AnsiDriverRules, TwentyFourBitColoursAreNoted) {
  SCOPED_TRACE(Section("Commands"));
  struct Noted {
    const char* name;
    std::string input;
    bool noted;
    std::uint8_t attribute;
  };
  const Noted cases[] = {
      {"foreground 38;2", kCsi + "38;2;200;100;31m", true, 0x04},
      {"background 48;2", kCsi + "1;48;2;1;2;3m", true, 0x0F},
      {"PabloDraw's background t", kCsi + "0;10;20;30t", true, 0x07},
      {"PabloDraw's foreground t", kCsi + "1;255;0;0t", true, 0x07},
      {"256 colours 38;5", kCsi + "38;5;200m", false, 0x87},
      {"plain colours", kCsi + "1;31;44m", false, 0x1C},
      {"a 2 that follows no 38", kCsi + "2;38m", false, 0x07},
      {"a 38 at the end", kCsi + "38m", false, 0x07},
      {"t of three", kCsi + "1;2;3t", false, 0x07},
      {"t of another first", kCsi + "2;10;20;30t", false, 0x07},
  };
  for (const Noted& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = FreshSegment();
    ConsoleDevice device(*s);
    for (int turn = 0; turn < 2; ++turn) {
      s->ansi.deep_colour = 0;
      device.Write(c.input + "x");
      EXPECT_EQ(s->ansi.deep_colour != 0, c.noted) << "turn " << turn;
      EXPECT_EQ(s->ansi.attribute, c.attribute) << "turn " << turn;
      const bool t = c.input.back() == 't';
      const int column = t ? 2 * turn : turn;  // where this turn's first glyph went
      EXPECT_EQ(s->video[2 * column], t ? 't' : 'x') << "turn " << turn;
    }
  }
}

// Drawing a glyph: the immediate wrap, scrolling on row 24, wrap off.
TEST(AnsiDriverRules, WritingAGlyph) {
  SCOPED_TRACE(Section("Plain bytes"));
  const std::string line80 = Repeat("0123456789", 8);
  CheckAll({
      {"80 glyphs wrap at once",    line80,                {{0, 0, line80}},           1, 0},
      {"the 81st is on row 1",      line80 + "x",          {{0, 0, line80}, {1, 0, "x"}}, 1, 1},
      {"bottom-right glyph scrolls", kCsi + "25;80HZ",     {{23, 79, "Z"}},            24, 0},
      {"wrap off: column stays 79", kCsi + "7l" + line80 + "xyz",
       {{0, 0, line80.substr(0, 79) + "z"}},                                           0, 79, 0x07, false},
      {"wrap off then on again",    kCsi + "7l" + kCsi + "1;80HAB" + kCsi + "7hCD",
       {{0, 79, "C"}, {1, 0, "D"}},                                                    1, 1},
      {"a glyph takes the attribute", kCsi + "1;31mA",    {{0, 0, "A", 0x0C}},        0, 1, 0x0C},
  });
}

// A scroll: rows 1 to 24 up by one, the new row 24 blanks in the current
// attribute. A picture taller than the screen leaves its last screenful.
TEST(AnsiDriverRules, Scrolling) {
  SCOPED_TRACE(Section("Plain bytes"));
  std::string tall;
  std::vector<Span> last;
  for (int i = 1; i <= 40; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line %02d", i);
    tall += line;
    if (i < 40) tall += "\r\n";
    if (i >= 16) last.push_back({i - 16, 0, line});
  }
  CheckAll({
      {"new row in the current attribute", kCsi + "25;1HA" + kCsi + "44m\nB",
       {{23, 0, "A"}, {24, 0, Padded(" B", 80), 0x17}},                 24, 2, 0x17},
      {"taller than 25 rows: the last screenful", tall, last,                      24, 7},
      {"a wrap on row 24 scrolls with the attribute", kCsi + "25;1H" + kCsi + "41m" + std::string(81, '#'),
       {{23, 0, std::string(80, '#'), 0x47}, {24, 0, Padded("#", 80), 0x47}}, 24, 1, 0x47},
  });
}

// After an ESC.
TEST(AnsiDriverRules, EscapeSequences) {
  SCOPED_TRACE(Section("Escape sequences"));
  CheckAll({
      {"ESC [ starts a sequence",   kCsi + "3CA",          {{0, 3, "A"}},             0, 4},
      {"ESC ESC [ still a sequence", kEsc + kEsc + kEsc + "[3CA", {{0, 3, "A"}},       0, 4},
      {"ESC x: ESC dropped, x shown", kEsc + "xy",         {{0, 0, "xy"}},            0, 2},
      {"ESC CR: CR carried out",    "AB" + kEsc + "\rC",   {{0, 0, "CB"}},            0, 1},
      {"ESC LF: LF carried out",    "AB" + kEsc + "\nC",   {{0, 0, "AB"}, {1, 2, "C"}}, 1, 3},
      {"ESC BS: BS carried out",    "AB" + kEsc + "\bC",   {{0, 0, "AC"}},            0, 2},
  });
}

// Within a control sequence.
TEST(AnsiDriverRules, InsideAControlSequence) {
  SCOPED_TRACE(Section("Escape sequences"));
  const std::string many = Repeat("1;", 300) + "31m";  // 301 parameters; the last one kept is 31
  CheckAll({
      {"digits make the parameter", kCsi + "12CA",         {{0, 12, "A"}},            0, 13},
      {"parameters are mod 256",    kCsi + "300CA",        {{0, 44, "A"}},            0, 45},
      {"mod 256 at every digit",    kCsi + "1;2561HA",     {{0, 0, "A"}},             0, 1},  // 2561 mod 256 = 1
      {"; starts a parameter 0",    kCsi + "3;5HA",        {{2, 4, "A"}},             2, 5},
      {"= is ignored",              kCsi + "=3CA",         {{0, 3, "A"}},             0, 4},
      {"? is ignored",              kCsi + "3?CA",         {{0, 3, "A"}},             0, 4},
      {"a \"string\" is parameters", kCsi + "0;68;\"dir\";13pA", {{0, 0, "A"}},       0, 1},
      {"a 'string' too, ESC CR LF inside", kCsi + "'\x1b\r\n;m\"'pA", {{0, 0, "A"}},  0, 1},
      {"string bytes are parameters of m", kCsi + "\"\x1f\"mA", {{0, 0, "A", 0x04}}, 0, 1, 0x04},  // 1Fh = 31
      {"an unknown byte ends it and shows", kCsi + "1;2xA", {{0, 0, "xA"}},           0, 2},
      {"a blank ends it and shows", kCsi + " 1mR",         {{0, 0, " 1mR"}},          0, 4},
      {"ESC inside shows as 1Bh",   kCsi + "1" + kCsi + "0mA", {{0, 0, "\x1b[0mA"}},  0, 5},
      {"CR inside is carried out",  "AB" + kCsi + "5\rC",  {{0, 0, "CB"}},            0, 1},
      {"LF inside is carried out",  "AB" + kCsi + "5\nC",  {{0, 0, "AB"}, {1, 2, "C"}}, 1, 3},
      {"BS inside is carried out",  "AB" + kCsi + "5\bC",  {{0, 0, "AC"}},            0, 2},
      {"BEL inside is carried out", "AB" + kCsi + "5\aC",  {{0, 0, "ABC"}},           0, 3},
      {"a missing parameter is 0",  kCsi + ";5HA",         {{0, 4, "A"}},             0, 5},
      {"256 parameters, the last overwritten", kCsi + many + "A", {{0, 0, "A", 0x0C}}, 0, 1, 0x0C},
      {"1Ah inside ends it and shows", kCsi + "\x1a" "A",  {{0, 0, "\x1a" "A"}},      0, 2},
  });
}

TEST(AnsiDriverRules, ParserStateAndParameters) {
  SCOPED_TRACE(Section("Escape sequences"));
  auto s = FreshSegment();
  AnsiDriver driver(*s);
  const std::string seq = "\x1b[12;;300;\"ab\"";
  driver.Write(reinterpret_cast<const std::uint8_t*>(seq.data()), seq.size());
  EXPECT_EQ(driver.parser_state(), AnsiParserState::kControl);
  ASSERT_EQ(driver.parameter_count(), 5u);
  EXPECT_EQ(driver.parameter(0), 12);
  EXPECT_EQ(driver.parameter(1), 0);
  EXPECT_EQ(driver.parameter(2), 300 % 256);
  EXPECT_EQ(driver.parameter(3), 'a');
  EXPECT_EQ(driver.parameter(4), 'b');
  driver.Write(reinterpret_cast<const std::uint8_t*>("\x1b"), 1);
  EXPECT_EQ(driver.parser_state(), AnsiParserState::kGround) << "ESC inside a sequence is a glyph";
  driver.Write(reinterpret_cast<const std::uint8_t*>("\x1b"), 1);
  EXPECT_EQ(driver.parser_state(), AnsiParserState::kEscape);
  driver.Write(reinterpret_cast<const std::uint8_t*>("[\""), 2);
  EXPECT_EQ(driver.parser_state(), AnsiParserState::kDoubleQuoted);
  driver.Write(reinterpret_cast<const std::uint8_t*>("'\"'"), 3);
  EXPECT_EQ(driver.parser_state(), AnsiParserState::kSingleQuoted);
}

// The cursor moves.
TEST(AnsiDriverRules, CursorCommands) {
  SCOPED_TRACE(Section("Commands"));
  const std::string at = kCsi + "10;20H";  // (9, 19)
  CheckAll({
      {"A: up n",                   at + kCsi + "3AX",     {{6, 19, "X"}},            6, 20},
      {"A: 0 counts as 1",          at + kCsi + "0AX",     {{8, 19, "X"}},            8, 20},
      {"A: not above row 0",        at + kCsi + "99AX",    {{0, 19, "X"}},            0, 20},
      {"B: down n",                 at + kCsi + "3BX",     {{12, 19, "X"}},           12, 20},
      {"B: not below row 24",       at + kCsi + "99BX",    {{24, 19, "X"}},           24, 20},
      {"B: missing n is 1",         at + kCsi + "BX",      {{10, 19, "X"}},           10, 20},
      {"C: right n",                at + kCsi + "5CX",     {{9, 24, "X"}},            9, 25},
      {"C: not beyond column 79",   at + kCsi + "200CX",   {{9, 79, "X"}},            10, 0},
      {"D: left n",                 at + kCsi + "5DX",     {{9, 14, "X"}},            9, 15},
      {"D: not below column 0",     at + kCsi + "99DX",    {{9, 0, "X"}},             9, 1},
      {"H: row and column from 1",  kCsi + "3;4HX",        {{2, 3, "X"}},             2, 4},
      {"f: the same",               kCsi + "3;4fX",        {{2, 3, "X"}},             2, 4},
      {"H: 0 or missing is 1",      at + kCsi + "0;0HX",   {{0, 0, "X"}},             0, 1},
      {"H alone: home",             at + kCsi + "HX",      {{0, 0, "X"}},             0, 1},
      {"H: one parameter, column 1", kCsi + "5HX",         {{4, 0, "X"}},             4, 1},
      {"H: row 25 is the last",     kCsi + "25;1HX",       {{24, 0, "X"}},            24, 1},
      {"H: row above 25 does nothing", at + kCsi + "26;5HX", {{9, 19, "X"}},          9, 20},
      {"H: column above 80 is 80",  kCsi + "2;200HX",      {{1, 79, "X"}},            2, 0},
      {"s and u",                   at + kCsi + "s" + kCsi + "HA" + kCsi + "uX", {{0, 0, "A"}, {9, 19, "X"}}, 9, 20},
      {"u without s: (0,0)",        at + kCsi + "uX",      {{0, 0, "X"}},             0, 1},
      {"s keeps one slot",          kCsi + "2;2Hs" + kCsi + "s" + kCsi + "5;5H" + kCsi + "s" + kCsi + "H" + kCsi + "uX",
       {{1, 1, "s"}, {4, 4, "X"}},                                                     4, 5},
  });
}

// Erasing, and the commands that do nothing.
TEST(AnsiDriverRules, EraseAndInertCommands) {
  SCOPED_TRACE(Section("Commands"));
  const std::string text = "ABCDEFGH\r\nIJKLMNOP";
  CheckAll({
      {"J clears in the attribute and homes", text + kCsi + "44m" + kCsi + "2J",
       {{0, 0, std::string(2000, ' '), 0x17}},                                         0, 0, 0x17},
      {"J whatever its parameter",  text + kCsi + "1J",    {},                         0, 0},
      {"J without parameter",       text + kCsi + "JX",    {{0, 0, "X"}},             0, 1},
      {"K to the end of the row",   text + kCsi + "1;3H" + kCsi + "41m" + kCsi + "K",
       {{0, 0, "AB"}, {0, 2, std::string(78, ' '), 0x47}, {1, 0, "IJKLMNOP"}},         0, 2, 0x47},
      {"K whatever its parameter",  text + kCsi + "1;3H" + kCsi + "2K",
       {{0, 0, "AB"}, {1, 0, "IJKLMNOP"}},                                             0, 2},
      {"K at column 79",            kCsi + "1;79HAB" + kCsi + "1;80H" + kCsi + "K", {{0, 78, "A"}}, 0, 79},
      {"n does nothing",            "A" + kCsi + "6nB",    {{0, 0, "AB"}},            0, 2},
      {"p does nothing",            "A" + kCsi + "0;59;\"x\"pB", {{0, 0, "AB"}},      0, 2},
      {"R does nothing",            "A" + kCsi + "3;4RB",  {{0, 0, "AB"}},            0, 2},
      {"q does nothing",            "A" + kCsi + "1qB",    {{0, 0, "AB"}},            0, 2},
  });
}

// h and l.
TEST(AnsiDriverRules, ModeCommands) {
  SCOPED_TRACE(Section("Commands"));
  const std::string text = kCsi + "44mABC";
  std::vector<Case> cases = {
      {"7l: wrap off",              kCsi + "7l",           {},                         0, 0, 0x07, false},
      {"=7l is 7l",                 kCsi + "=7l",          {},                         0, 0, 0x07, false},
      {"?7l is 7l",                 kCsi + "?7l",          {},                         0, 0, 0x07, false},
      {"7h: wrap on",               kCsi + "7l" + kCsi + "7h", {},                     0, 0},
      {"8h does nothing",           text + kCsi + "8h",    {{0, 0, "ABC", 0x17}},     0, 3, 0x17},
      {"12l does nothing",          text + kCsi + "12l",   {{0, 0, "ABC", 0x17}},     0, 3, 0x17},
      {"20h does nothing",          text + kCsi + "20h",   {{0, 0, "ABC", 0x17}},     0, 3, 0x17},
  };
  for (int mode : {0, 1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 17, 18, 19}) {
    for (const char* letter : {"h", "l"}) {
      static std::deque<std::string> names;  // the Case rows keep pointers
      names.push_back("mode " + std::to_string(mode) + letter + " clears in 07h, attribute kept");
      cases.push_back({names.back().c_str(), text + kCsi + "=" + std::to_string(mode) + letter + "X",
                       {{0, 0, "X", 0x17}}, 0, 1, 0x17});
    }
  }
  CheckAll(cases);
}

// m, attribute by attribute.
TEST(AnsiDriverRules, SelectGraphicRendition) {
  SCOPED_TRACE(Section("Commands"));
  struct Row {
    std::uint8_t before;
    const char* parameters;
    std::uint8_t after;
  };
  static constexpr Row kRows[] = {
      // before  parameters   after
      {0x07, "",            0x07},  // ESC[m is ESC[0m
      {0xCE, "0",           0x07},
      {0x07, "1",           0x0F},
      {0x74, "4",           0x71},  // foreground blue, bit 3 kept
      {0x7C, "4",           0x79},
      {0x07, "5",           0x87},
      {0x1E, "7",           0x78},  // (a AND F8h) OR 70h: not a nibble swap
      {0x9C, "7",           0xF8},
      {0xCE, "8",           0x88},
      {0x4A, "8",           0x08},
      {0x0F, "30",          0x08},
      {0x07, "31",          0x04},
      {0x07, "32",          0x02},
      {0x07, "33",          0x06},
      {0x07, "34",          0x01},
      {0x07, "35",          0x05},
      {0x07, "36",          0x03},
      {0x00, "37",          0x07},
      {0x8F, "40",          0x8F},
      {0x07, "41",          0x47},
      {0x07, "42",          0x27},
      {0x07, "43",          0x67},
      {0x07, "44",          0x17},
      {0x07, "45",          0x57},
      {0x07, "46",          0x37},
      {0x87, "47",          0xF7},
      {0x1E, "2;22;23;24;25;26;27;39;49", 0x1E},  // changes nothing
      {0x1E, "90;97;100;107;38;48;255", 0x1E},
      {0x07, "1;33;44",     0x1E},
      {0x07, "33;44;1",     0x1E},
      {0x1E, "0;36",        0x03},
      {0x07, "31;0",        0x07},
      {0x07, "38;5;196",    0x87},  // 38 and 196 nothing, 5 blink
      {0x07, "1;;31",       0x04},  // the empty parameter is 0
      {0x07, "287",         0x04},  // 287 mod 256 = 31
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.parameters);
    auto s = FreshSegment();
    s->ansi.attribute = r.before;
    ConsoleDevice device(*s);
    device.Write(kCsi + r.parameters + "mX");
    EXPECT_EQ(s->ansi.attribute, r.after);
    EXPECT_EQ(s->video[1], r.after);
  }
}

// Item by item.
TEST(AnsiDriverRules, WhereMsDosAndOtherRenderersPartWays) {
  SCOPED_TRACE(Section("Where MS-DOS differs from other renderers"));
  const std::string line80 = std::string(80, '=');
  std::string tall;
  for (int i = 0; i < 30; ++i) tall += "row " + std::to_string(i) + "\r\n";
  tall += "end";
  std::vector<Span> tall_cells;
  for (int i = 6; i < 30; ++i) tall_cells.push_back({i - 6, 0, "row " + std::to_string(i)});
  tall_cells.push_back({24, 0, "end"});
  CheckAll({
      {"a full 80-character line and CR LF leave a blank row", line80 + "\r\nnext",
       {{0, 0, line80}, {2, 0, "next"}},                                               2, 4},
      {"a bare LF keeps the column", "abc\r\ndef\nghi",
       {{0, 0, "abc"}, {1, 0, "def"}, {2, 3, "ghi"}},                                  2, 6},
      {"ESC[7m is not a nibble swap", kCsi + "1;33;44m" + kCsi + "7mX",
       {{0, 0, "X", 0x78}},                                                            0, 1, 0x78},
      {"ESC[2J homes the cursor", "abc\r\ndef" + kCsi + "2JX", {{0, 0, "X"}},         0, 1},
      {"ESC[J clears everything", "abc\r\ndef" + kCsi + "JX", {{0, 0, "X"}},          0, 1},
      {"unknown final bytes are shown", kCsi + "5M" + kCsi + "1tX", {{0, 0, "Mt" "X"}}, 0, 3},
      {"ESC[?7h is the wrap switch, not text", kCsi + "?7l" + line80 + "!" + kCsi + "?7hAB",
       {{0, 0, line80.substr(0, 79) + "A"}, {1, 0, "B"}},                              1, 1},
      {"a TAB's width depends on the column counter, escape bytes included",
       kCsi + "1m\tX", {{0, 0, "     X", 0x0F}},                                       0, 6, 0x0F},  // "[1m" counted: 5 blanks
      {"a picture taller than 25 rows scrolls: its last screenful, cursor where it ended",
       tall, tall_cells,                                                               24, 3},
  });
}

// The console device keeps the driver's resident state in the segment: a
// second program (a second device on the same segment) goes on with the
// attribute, wrap flag, saved cursor and column counter; the parser state is
// the program's own.
TEST(AnsiDriverRules, ResidentStateLastsAcrossPrograms) {
  SCOPED_TRACE(Section("State"));
  auto s = FreshSegment();
  {
    ConsoleDevice first(*s);
    first.Write(kCsi + "1;31m" + kCsi + "7l" + kCsi + "3;4H" + kCsi + "sab" + kCsi);
  }
  EXPECT_EQ(s->ansi.attribute, 0x0C);
  EXPECT_EQ(s->ansi.wrap, 0);
  EXPECT_EQ(s->ansi.saved_row, 2);
  EXPECT_EQ(s->ansi.saved_column, 3);
  // "[1;31m" "[7l" "[3;4H" "[s" "ab" "[": every byte but the ESCs counted.
  EXPECT_EQ(s->ansi.column_counter, 6 + 3 + 5 + 2 + 2 + 1);
  ConsoleDevice second(*s);
  second.Write("u5C");  // not the end of the first program's unfinished ESC [
  EXPECT_EQ(s->video[2 * (2 * 80 + 5)], 'u');
  EXPECT_EQ(s->video[2 * (2 * 80 + 5) + 1], 0x0C);
  EXPECT_EQ(s->video[2 * (2 * 80 + 7)], 'C');
  EXPECT_EQ(s->cursor_row, 2);
  EXPECT_EQ(s->cursor_column, 8);
}

// A cursor another program left beyond the screen is taken as the nearest cell.
TEST(AnsiDriverRules, CursorBeyondTheScreenIsClampedBeforeUse) {
  SCOPED_TRACE(Section("State"));
  auto s = FreshSegment();
  s->cursor_row = 200;
  s->cursor_column = 200;
  s->ansi.saved_row = 99;
  s->ansi.saved_column = 99;
  ConsoleDevice device(*s);
  device.Write("A" + kCsi + "uB");
  // A at (24,79), scrolled; B at the saved (24,79), scrolled.
  EXPECT_EQ(s->video[2 * (22 * 80 + 79)], 'A');
  EXPECT_EQ(s->video[2 * (23 * 80 + 79)], 'B');
  EXPECT_EQ(s->cursor_row, 24);
  EXPECT_EQ(s->cursor_column, 0);
}

// The fast driver against the plain model, on random byte strings made of
// the bytes that matter, written in random pieces.
TEST(AnsiDriverRules, RandomBytesInRandomPiecesMatchTheReferenceModel) {
  SCOPED_TRACE(Section("The driver"));
  static constexpr char kAlphabet[] = "\x1b[;0123456789=?\"'ABCDHfJKsumhlnpRqxM \t\r\n\b\a\x1a\x7f\xdb";
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int length = static_cast<int>(rng() % 400);
    for (int i = 0; i < length; ++i) {
      input += rng() % 4 == 0 ? static_cast<char>(rng() % 256)
                              : kAlphabet[rng() % (sizeof kAlphabet - 1)];
    }
    auto s = FreshSegment();
    ConsoleDevice device(*s);
    std::size_t at = 0;
    while (at < input.size()) {
      const std::size_t piece = std::min<std::size_t>(input.size() - at, rng() % 40);
      device.Write(reinterpret_cast<const std::uint8_t*>(input.data()) + at, piece);
      at += piece;
    }
    reference::Console model;
    model.Write(input);
    ASSERT_EQ(std::vector<std::uint8_t>(s->video, s->video + kVideoBytes),
              std::vector<std::uint8_t>(model.video.begin(), model.video.end()))
        << "round " << round;
    ASSERT_EQ(s->cursor_row, model.row) << "round " << round;
    ASSERT_EQ(s->cursor_column, model.column) << "round " << round;
    ASSERT_EQ(s->ansi.attribute, model.attribute) << "round " << round;
    ASSERT_EQ(s->ansi.wrap != 0, model.wrap) << "round " << round;
    ASSERT_EQ(s->ansi.column_counter, model.column_counter) << "round " << round;
  }
}

// The driver remembers what each control sequence it has read does, by the
// sequence's bytes. Sequences that share their first bytes, shorter and
// longer than any it remembers, keep their own effects when they come again,
// each in a write of its own or many in one write.
TEST(AnsiDriverRules, SequencesSeenBeforeKeepTheirOwnEffects) {
  SCOPED_TRACE(Section("Commands"));
  const std::string parameters = "12;3;1;44;5;6;7;1;2;3;4;5;6;7;8;9;1";
  std::vector<std::string> sequences;
  for (std::size_t n = 0; n <= 20; ++n) {
    for (char last : std::string("mCDABHfx\r")) {
      sequences.push_back(kCsi + parameters.substr(0, n) + last + "Z");
    }
  }
  auto s = FreshSegment();
  ConsoleDevice device(*s);
  reference::Console model;
  auto same = [&](const std::string& what) {
    ASSERT_EQ(std::vector<std::uint8_t>(s->video, s->video + kVideoBytes),
              std::vector<std::uint8_t>(model.video.begin(), model.video.end()))
        << what;
    ASSERT_EQ(s->cursor_row, model.row) << what;
    ASSERT_EQ(s->cursor_column, model.column) << what;
    ASSERT_EQ(s->ansi.attribute, model.attribute) << what;
  };
  for (int round = 0; round < 2; ++round) {
    for (const std::string& sequence : sequences) {
      device.Write(sequence);
      model.Write(sequence);
      same(sequence.substr(1));
    }
  }
  std::string all;
  for (const std::string& sequence : sequences) all += sequence;
  device.Write(all);
  model.Write(all);
  same("all in one write");
}

// What each class of byte does in each parser state, for all 256 bytes,
// seen on the screen, the cursor and the bell. Each state is reached by its
// own bytes with the cursor at (5,10); a probe after the byte shows which
// state the byte left the parser in.
TEST(AnsiDriverRules, EveryByteInEveryStateDoesWhatItsClassDoes) {
  SCOPED_TRACE(Section("Escape sequences"));
  struct Seen {
    std::vector<Span> cells;
    int row;
    int column;
    int bells = 0;
  };
  // The byte carried out outside a sequence, then `text` written as glyphs.
  auto plain = [](std::uint8_t b, const std::string& text) -> Seen {
    switch (b) {
      case '\r': return {{{5, 0, text}}, 5, static_cast<int>(text.size())};
      case '\n': return {{{6, 10, text}}, 6, 10 + static_cast<int>(text.size())};
      case '\b': return {{{5, 9, text}}, 5, 9 + static_cast<int>(text.size())};
      case '\a': return {{{5, 10, text}}, 5, 10 + static_cast<int>(text.size()), 1};
      default: return {{{5, 10, std::string(1, static_cast<char>(b)) + text}}, 5, 11 + static_cast<int>(text.size())};
    }
  };
  // Where each command with the parameter 2 leaves the cursor from (5,10).
  auto after_command = [](char letter) -> std::pair<int, int> {
    switch (letter) {
      case 'A': return {3, 10};
      case 'B': return {7, 10};
      case 'C': return {5, 12};
      case 'D': return {5, 8};
      case 'H': case 'f': return {1, 0};
      case 'J': case 'u': case 'h': case 'l': return {0, 0};  // h and l: video mode 2
      default: return {5, 10};  // K s m n p R q
    }
  };
  const std::string command_letters = "ABCDHfJKsumhlnpRq";
  struct StateCase {
    const char* state;
    std::string enter;
    std::string probe;
    std::function<Seen(std::uint8_t)> expect;
  };
  const std::vector<StateCase> states = {
      {"outside a sequence", "", "[3CX",
       [&](std::uint8_t b) {
         return b == 0x1B ? Seen{{{5, 13, "X"}}, 5, 14} : plain(b, "[3CX");
       }},
      {"after ESC", kEsc, "[3CX",
       [&](std::uint8_t b) {
         if (b == 0x1B) return Seen{{{5, 13, "X"}}, 5, 14};  // still waiting for '['
         if (b == '[') return Seen{{{5, 10, "[3CX"}}, 5, 14};  // '[' inside a sequence ends it and shows
         return plain(b, "[3CX");
       }},
      {"inside ESC [ after a digit", kCsi + "2", "1CX",
       [&](std::uint8_t b) {
         if (b >= '0' && b <= '9') {
           const int n = ((2 * 10 + (b - '0')) * 10 + 1) % 256;
           const int column = std::min(10 + n, 79);
           return Seen{{{5, column, "X"}}, column == 79 ? 6 : 5, column == 79 ? 0 : column + 1};
         }
         if (b == ';') return Seen{{{5, 12, "X"}}, 5, 13};  // C takes the first parameter, 2
         if (b == '=' || b == '?') return Seen{{{5, 31, "X"}}, 5, 32};  // skipped: 21
         if (b == '"' || b == '\'') return Seen{{}, 5, 10};  // the probe is a string's bytes
         if (command_letters.find(static_cast<char>(b)) != std::string::npos) {
           const auto [row, column] = after_command(static_cast<char>(b));
           return Seen{{{row, column, "1CX"}}, row, column + 3};
         }
         return plain(b, "1CX");
       }},
      {"inside a \"string\"", kCsi + "\"", "\"uX",
       [&](std::uint8_t b) {
         // A string's byte is a parameter; the quote ends it and u runs.
         return b == '"' ? Seen{{}, 5, 10} : Seen{{{0, 0, "X"}}, 0, 1};
       }},
      {"inside a 'string'", kCsi + "'", "'uX",
       [&](std::uint8_t b) { return b == '\'' ? Seen{{}, 5, 10} : Seen{{{0, 0, "X"}}, 0, 1}; }},
  };
  for (const StateCase& state : states) {
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(std::string(state.state) + ", byte " + std::to_string(b));
      const std::string input = kCsi + "6;11H" + state.enter + std::string(1, static_cast<char>(b)) + state.probe;
      auto s = FreshSegment();
      AnsiDriver driver(*s);
      driver.Write(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
      const Seen want = state.expect(static_cast<std::uint8_t>(b));
      const std::vector<std::uint8_t> video = ExpectedVideo(want.cells);
      ASSERT_EQ(std::vector<std::uint8_t>(s->video, s->video + kVideoBytes), video) << FirstDifference(video, s->video);
      ASSERT_EQ(s->cursor_row, want.row);
      ASSERT_EQ(s->cursor_column, want.column);
      ASSERT_EQ(s->terminal.bell_pending, want.bells);
      ASSERT_EQ(s->ansi.attribute, 0x07);
    }
  }
}

}  // namespace
}  // namespace machine
