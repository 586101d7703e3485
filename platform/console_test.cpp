// The console primitives, run in the test process on a console of its own.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/session/console_segment.h"
#include "machine/terminal/pc_signals.h"
#include "platform/dos.h"
#include "platform/pc_instance.h"
#include "testing/in_process_console.h"

namespace {

// Gives each test a known screen, cursor, colour and empty key buffer. The helpers read cells and
// cursor straight from the console segment, so the results are checked apart from the routines
// that produced them.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zantest::UseInProcessConsole();
    static char program[] = "zan";
    static char* argv[] = {program, nullptr};
    StartProgram(1, argv);
    machine::SegmentData& s = zantest::InProcessSegment();
    machine::FlushKeys(s.keyboard);
    // Fills all 80 x 25 cells with a character and attribute that the tests do not print, so a
    // cell that was left alone can be told from one that was written or blanked.
    for (int i = 0; i < 2000; ++i) {
      s.video[2 * i] = '.';
      s.video[2 * i + 1] = 0x42;
    }
    MoveCursor(0, 0);
    // These are globals of the program and would otherwise carry over from the test before;
    // DrawBox, for one, leaves 0x0F behind.
    current_colour = 0x07;
    extended_key_flag = 0;
  }
  // A cell is two bytes, the character and then its attribute, in rows of 80: row 3, column 10
  // starts at byte 2 * 250 = 500.
  static std::uint8_t Ch(int r, int c) { return zantest::InProcessSegment().video[2 * (80 * r + c)]; }
  static std::uint8_t At(int r, int c) { return zantest::InProcessSegment().video[2 * (80 * r + c) + 1]; }
  static std::string Row(int r, int from, int n) {
    std::string s;
    for (int c = from; c < from + n; ++c) s += static_cast<char>(Ch(r, c));
    return s;
  }
  static void Push(machine::BiosKey k) { machine::PushKey(zantest::InProcessSegment().keyboard, k); }
  static int HwRow() { return zantest::InProcessSegment().cursor_row; }
  static int HwColumn() { return zantest::InProcessSegment().cursor_column; }
};

// The values cover both ends of the 16-bit range. At five digits no padding is left and the sign
// place is the first of the six characters, as in -32768 and 12345.
TEST_F(ConsoleTest, FormatNumberPadsToSixCharacters) {
  struct Case {
    std::int16_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "     0"}, {-1, "    -1"}, {7, "     7"}, {12345, " 12345"}, {-32768, "-32768"},
      {32767, " 32767"}, {-999, "  -999"}, {36, "    36"}, {100, "   100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.value).view(), c.text) << c.value;
  }
}

TEST_F(ConsoleTest, SetColourTakesEachNumberModuloSixteen) {
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  // Foreground 30 wraps to 14, and background 9 sets the attribute's top bit: 1 + 16 * 9 = 0x91.
  const Case cases[] = {{7, 0, 0x07}, {14, 3, 0x3E}, {15, 1, 0x1F}, {12, 4, 0x4C}, {30, 1, 0x1E}, {1, 9, 0x91}};
  for (const Case& c : cases) {
    SetColour(c.foreground, c.background);
    EXPECT_EQ(current_colour, c.attribute) << c.foreground << "," << c.background;
  }
}

TEST_F(ConsoleTest, PrintTextPlacesCellsAndMovesBothCursors) {
  SetColour(14, 1);
  MoveCursor(3, 10);
  PrintText("Hi\x01\x1b");
  EXPECT_EQ(Row(3, 10, 4), std::string("Hi\x01\x1b"));  // control bytes are glyphs here
  EXPECT_EQ(At(3, 10), 0x1E);
  // Four characters from column 10 fill columns 10 to 13, so column 14 must keep the fixture's
  // attribute although the cursor now stands there.
  EXPECT_EQ(At(3, 14), 0x42);  // untouched
  EXPECT_EQ(HwRow(), 3);
  EXPECT_EQ(HwColumn(), 14);
}

TEST_F(ConsoleTest, PrintTextStopsAtNulAndEmptyChangesNothing) {
  MoveCursor(5, 5);
  // The length is given because a plain C string would already end at the NUL, and the stop inside
  // PrintText would go untested.
  PrintText(Text("ab\0cd", 5));
  EXPECT_EQ(Row(5, 5, 4), "ab..");
  PrintText("");
  // The cursor is still at 5 + 2 = 7, where the text before the NUL left it.
  EXPECT_EQ(HwColumn(), 7);
}

TEST_F(ConsoleTest, PrintTextWrapsAndScrolls) {
  const std::string eighty(80, 'x');
  struct Case {
    const char* name;
    int row, column;
    std::string text;
    int end_row, end_column;
    bool scrolled;
  };
  const Case cases[] = {
      {"80 from column 0 wraps to the next row", 10, 0, eighty, 11, 0, false},
      {"long text wraps mid-word", 10, 75, "abcdefgh", 11, 3, false},
      {"80 on row 24 scrolls", 24, 0, eighty, 24, 0, true},
      {"bottom-right cell scrolls at once", 24, 79, "z", 24, 0, true},
      {"row 23 to 24 does not scroll", 23, 79, "z", 24, 0, false},
  };
  for (const Case& c : cases) {
    // The fixture sets up only once for the whole test, so the screen and cursor are reset by hand
    // for each case.
    SetUp();
    // A marker on row 1 shows whether the screen moved up.
    MoveCursor(1, 0);
    PrintText("MARK");
    MoveCursor(c.row, c.column);
    PrintText(Text(c.text));
    EXPECT_EQ(HwRow(), c.end_row) << c.name;
    EXPECT_EQ(HwColumn(), c.end_column) << c.name;
    EXPECT_EQ(Row(c.scrolled ? 0 : 1, 0, 4), "MARK") << c.name;
  }
}

TEST_F(ConsoleTest, TextOfEightyOnRow24LeavesItOnRow23AndBlankRow24) {
  MoveCursor(24, 0);
  PrintText(Text(std::string(80, 'y')));
  EXPECT_EQ(Row(23, 0, 80), std::string(80, 'y'));
  // Blanks instead of the fixture's dots show that row 24 was scrolled in and not just left
  // unwritten.
  EXPECT_EQ(Row(24, 0, 80), std::string(80, ' '));
}

TEST_F(ConsoleTest, NewLineMovesToNextRowAndScrollsOnRow24) {
  MoveCursor(4, 33);
  PrintText("a");
  NewLine();
  EXPECT_EQ(HwRow(), 5);
  EXPECT_EQ(HwColumn(), 0);
  MoveCursor(0, 0);
  PrintText("TOP");
  MoveCursor(24, 10);
  NewLine();
  EXPECT_EQ(HwRow(), 24);
  EXPECT_EQ(HwColumn(), 0);
  // The dots are the untouched row 1, moved up over TOP.
  EXPECT_EQ(Row(0, 0, 3), "...");  // row 0 scrolled away
}

TEST_F(ConsoleTest, ClearScreenBlanksInGreyAndKeepsTheColour) {
  SetColour(14, 3);
  MoveCursor(7, 7);
  ClearScreen();
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      // ASSERT ends the test at the first wrong cell; EXPECT could report thousands of failures.
      ASSERT_EQ(Ch(r, c), ' ');
      ASSERT_EQ(At(r, c), 0x07);
    }
  }
  EXPECT_EQ(HwRow(), 0);
  EXPECT_EQ(HwColumn(), 0);
  PrintText("k");
  // 14 + 16 * 3 = 0x3E, the colour set before the clearing, although the cleared cells themselves
  // are 07h.
  EXPECT_EQ(At(0, 0), 0x3E);
}

TEST_F(ConsoleTest, DrawBoxFrameInsideAndColour) {
  // Width 14 from column 30 puts the right border in column 43, and one inner row puts the bottom
  // line on row 13. The cells just outside, in column 44 and on row 14, must stay dots.
  DrawBox(11, 30, 14, 1, 14, 1);
  EXPECT_EQ(Ch(11, 30), 201);
  EXPECT_EQ(Ch(11, 31), 205);
  EXPECT_EQ(Ch(11, 42), 205);
  EXPECT_EQ(Ch(11, 43), 187);
  EXPECT_EQ(Ch(12, 30), 186);
  EXPECT_EQ(Row(12, 31, 12), std::string(12, ' '));
  EXPECT_EQ(Ch(12, 43), 186);
  EXPECT_EQ(Ch(13, 30), 200);
  EXPECT_EQ(Ch(13, 43), 188);
  EXPECT_EQ(Ch(11, 44), '.');
  EXPECT_EQ(Ch(14, 30), '.');
  for (int r = 11; r <= 13; ++r) {
    for (int c = 30; c <= 43; ++c) EXPECT_EQ(At(r, c), 0x1E);
  }
  EXPECT_EQ(current_colour, 0x0F);
  // The cursor stands after the bottom line.
  EXPECT_EQ(HwRow(), 13);
  EXPECT_EQ(HwColumn(), 44);
}

TEST_F(ConsoleTest, DrawBoxWithManyInnerRows) {
  DrawBox(0, 29, 16, 20, 14, 3);
  EXPECT_EQ(Ch(0, 29), 201);
  for (int r = 1; r <= 20; ++r) EXPECT_EQ(Ch(r, 29), 186) << r;
  // The bottom line is on row 0 + 20 + 1 = 21, and the right border in column 29 + 16 - 1 = 44.
  EXPECT_EQ(Ch(21, 29), 200);
  EXPECT_EQ(Ch(21, 44), 188);
  EXPECT_EQ(Ch(22, 29), '.');
}

TEST_F(ConsoleTest, PollKeyTextAndExtendedFlag) {
  struct Case {
    machine::BiosKey key;
    std::uint8_t text;
    std::uint8_t flag;
  };
  // The character decides, not the scan code: scan 0 with character 82h is an ordinary key, while
  // scans 1Fh and 20h without a character come back as 31 and 32 and only the flag marks them as
  // extended.
  const Case cases[] = {
      {machine::MakeKey(0x1C, 13), 13, 0},  {machine::MakeKey(0x01, 27), 27, 0}, {machine::MakeKey(0x1E, 'a'), 'a', 0},
      {machine::MakeKey(0x3B, 0), 59, 1},   {machine::MakeKey(0x48, 0), 72, 1},  {machine::MakeKey(0x1F, 0), 31, 1},
      {machine::MakeKey(0x20, 0), 32, 1},   {machine::MakeKey(0x00, 0x82), 0x82, 0},
  };
  for (const Case& c : cases) {
    Push(c.key);
    Text t = PollKey();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], c.text);
    EXPECT_EQ(extended_key_flag, c.flag);
  }
}

TEST_F(ConsoleTest, PollKeyOnEmptyBufferClearsTheFlag) {
  // An extended key goes first so that the flag is 1 before the empty poll; otherwise the 0 at the
  // end would prove nothing.
  Push(machine::MakeKey(0x50, 0));
  PollKey();
  EXPECT_EQ(extended_key_flag, 1);
  Text t = PollKey();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(extended_key_flag, 0);
}

TEST_F(ConsoleTest, WaitKeyUpperCasesEvenExtendedCodes) {
  struct Case {
    machine::BiosKey key;
    std::uint8_t text;
    std::uint8_t flag;
  };
  const Case cases[] = {
      {machine::MakeKey(0x15, 'y'), 'Y', 0},
      {machine::MakeKey(0x15, 'Y'), 'Y', 0},
      {machine::MakeKey(0x02, '1'), '1', 0},
      {machine::MakeKey(0x00, 0x82), 0x82, 0},  // only a to z change
      // Scan code 71h (Alt-F10... here any scan in 61h-7Ah) loses 20h too.
      {machine::MakeKey(0x71, 0), 0x51, 1},
  };
  for (const Case& c : cases) {
    // The key must be in the buffer before the call, since WaitKey returns only once it has one.
    Push(c.key);
    Text t = WaitKey();
    EXPECT_EQ(t[0], c.text);
    EXPECT_EQ(extended_key_flag, c.flag);
  }
}

// There is one cursor: text goes on where another service (a child, the
// console device, the teletype) left it, with nothing to take over first.
TEST_F(ConsoleTest, TextGoesOnAtTheCursorAnotherServiceLeft) {
  ThePc().video().SetCursor(17, 42);
  PrintText(Text("ab"));
  EXPECT_EQ(Row(17, 42, 2), "ab");
  EXPECT_EQ(HwRow(), 17);
  EXPECT_EQ(HwColumn(), 44);
  const std::uint8_t bytes[] = {'\r', '\n', 'c', 'd'};
  ThePc().video().ConsoleWrite(bytes, sizeof bytes);
  PrintText(Text("e"));
  EXPECT_EQ(Row(18, 0, 3), "cde");
  // The line feed goes from row 17 to row 18, c and d take columns 0 and 1, and e goes in column
  // 2, leaving the cursor in column 3.
  EXPECT_EQ(HwColumn(), 3);
}

// A BEL is counted for the terminal, which rings one for any number of
// them: through the BIOS's teletype as through the console driver, the
// count stops at its most, so that 256 of them still ring.
TEST_F(ConsoleTest, BellsAreCountedAlikeByTheTeletypeAndTheDriverAndNeverWrapToNone) {
  machine::SegmentData& s = zantest::InProcessSegment();
  const struct {
    const char* path;
    void (*write)(int bells);
  } kPaths[] = {
      {"teletype", [](int bells) { for (int i = 0; i < bells; ++i) ThePc().video().Teletype('\a'); }},
      {"console driver", [](int bells) {
         const std::string bytes(static_cast<std::size_t>(bells), '\a');
         ThePc().video().ConsoleWrite(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
       }},
  };
  const struct {
    int bells;
    int counted;
  } kCounts[] = {{1, 1}, {255, 255}, {256, 255}, {257, 255}, {1000, 255}};
  for (const auto& path : kPaths) {
    for (const auto& count : kCounts) {
      s.terminal.bell_pending = 0;
      path.write(count.bells);
      EXPECT_EQ(s.terminal.bell_pending, count.counted) << path.path << ", " << count.bells << " BELs";
    }
  }
}

// The cursor is stored as given, even off the screen; what is written or
// read there touches no memory past the screen: writes do nothing, reads
// give a blank in 07h, and a teletype line feed there scrolls in a row of 07h.
TEST_F(ConsoleTest, OffTheScreenNothingIsWrittenAndABlankIsRead) {
  MoveCursor(30, 10);
  EXPECT_EQ(HwRow(), 30);
  EXPECT_EQ(HwColumn(), 10);
  PrintText(Text("x"));
  ThePc().video().Teletype('y');
  // Looking at all 25 rows also shows that nothing scrolled, since a scroll would bring in a row
  // of blanks.
  for (int r = 0; r < 25; ++r) EXPECT_EQ(Row(r, 0, 80), std::string(80, '.')) << r;
  struct Cell {
    int row, column;
  };
  // Column 80 of row 0 has the same offset as column 0 of row 1, which holds a dot here, so a
  // blank shows that the column is checked by itself and not only the offset.
  for (const Cell c : {Cell{25, 0}, Cell{30, 5}, Cell{0, 80}, Cell{24, 200}, Cell{-1, 0}}) {
    std::uint8_t character = 0, attribute = 0;
    ReadScreenCell(c.row, c.column, character, attribute);
    EXPECT_EQ(character, ' ') << c.row << "," << c.column;
    EXPECT_EQ(attribute, 0x07) << c.row << "," << c.column;
  }
  MoveCursor(24, 200);
  // Row 24 is the last row, so the line feed scrolls even though the column is off the screen, and
  // it brings in exactly one blank row.
  ThePc().video().Teletype('\n');
  EXPECT_EQ(Row(24, 0, 80), std::string(80, ' '));
  EXPECT_EQ(At(24, 0), 0x07);
  EXPECT_EQ(Row(23, 0, 80), std::string(80, '.'));
}

// A break is served by the platform routine that called the PC, whatever
// the routine: the program's handler runs, can still use the console (no
// service of the PC is in the middle of its work), and the program ends
// with 128 + the signal. Nothing after the routine runs.
TEST_F(ConsoleTest, ABreakRunsTheProgramsHandlerThenEndsTheProgram) {
  // The lambdas capture nothing, so they convert to plain function pointers and let routines with
  // different arguments and results share one table.
  struct Case {
    const char* what;
    void (*call)();
  };
  const Case cases[] = {
      {"PollKey", [] { PollKey(); }},
      {"WaitKey", [] { WaitKey(); }},
      {"ReadBufferedLine", [] { ReadBufferedLine(10); }},
      {"ReadClockTicks", [] { ReadClockTicks(); }},
      {"MoveCursor", [] { MoveCursor(3, 3); }},
      {"PrintText", [] { PrintText(Text("x")); }},
  };
  for (const Case& c : cases) {
    // EXPECT_EXIT runs the block in a child process, so each case can end its program without
    // ending the test run.
    EXPECT_EXIT(
        {
          SetBreakHandler([] {
            MoveCursor(5, 0);
            PrintText(Text("bye"));
            std::uint8_t character = 0, attribute = 0;
            // The handler prints bye from column 0, so column 2 holds the e that the expected
            // output names. Reading it back shows that the console still works inside the handler.
            ReadScreenCell(5, 2, character, attribute);
            std::fprintf(stderr, "handler wrote %c\n", character);
          });
          machine::PcSignals::NoteBreak(SIGTERM);
          c.call();
          std::fputs("went on\n", stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "handler wrote e\n$")
        << c.what;
  }
}

}  // namespace
