// Program tests of zanc and zanclong: a screen saved end to end, the command
// tail and its token, the count box.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "converter/converter_test_support.h"
#include "testing/session_support.h"

namespace {

using convtest::kToken;
using convtest::Repeat;
using convtest::Screen;

const std::string kOut = "OUT.ZAN";
const std::string kOutArg = kToken + kOut;  // the tail " Zn26OUT.ZAN" from a host shell

std::string CountText(const std::string& program, int count) {
  char digits[16];
  std::snprintf(digits, sizeof digits, program == "zanc" ? "%6d" : "%d", count);
  std::string text = "Lines Saved .... " + std::string(digits);
  return text + Repeat(23 - text.size(), ' ');
}

// ---------------------------------------------------------------------------
// A screen saved, through the session runner.

// The largest file each program writes, read from video memory and saved
// whole; the layouts themselves are layout_test.cpp's.
TEST(ConverterLayout, EachProgramSavesTheLargestScreenWhole) {
  for (const char* program : {"zanc", "zanclong"}) {
    SCOPED_TRACE(program);
    zantest::TempDir dir;
    convtest::RunResult run =
        convtest::RunZanrun(dir.path(), program, convtest::AlternatingBackslashes().image(), {kOutArg});
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_TRUE(dir.Exists(kOut));
    std::string file = dir.Read(kOut);
    const std::string want = convtest::AlternatingBackslashesFile(program);
    EXPECT_TRUE(file == want) << convtest::Difference(file, want);
    ASSERT_EQ(run.screen.size(), 4002u);
    EXPECT_EQ(run.Row(11, 26, 23), CountText(program, std::string(program) == "zanc" ? 500 : 25));
    EXPECT_EQ(dir.List(), std::vector<std::string>{kOut});
  }
}

// ---------------------------------------------------------------------------
// The count box.

TEST(ConverterCountBox, FrameColoursPositionsAndTheKeyWait) {
  for (const char* program : {"zanc", "zanclong"}) {
    SCOPED_TRACE(program);
    zantest::TempDir dir;
    Screen picture(0xB1, 0x4C);
    zantest::Session s;
    s.LoadScreen(picture.WithCursor(24, 0));
    ASSERT_TRUE(s.Start(zantest::Program(program), {kOutArg}, dir.path())) << s.error();
    ASSERT_EQ(s.WaitIdle(), zantest::Session::State::kWaitingForKey);
    // The file is complete before the box asks for its key.
    // "\no\rd\iv\lr" and the cells, with 36 line ends of 3 or 25 of 2.
    EXPECT_EQ(dir.Read(kOut).size(), std::string(program) == "zanc" ? 12u + 2000 + 36 * 3 : 12u + 25 * 79 + 25 * 2);

    std::string top = std::string("\xC9").append(Repeat(23, '\xCD')).append("\xBB");
    std::string bottom = std::string("\xC8").append(Repeat(23, '\xCD')).append("\xBC");
    EXPECT_EQ(s.Row(10, 25, 25), top);
    EXPECT_EQ(s.Row(11, 25, 25),
              std::string("\xBA").append(CountText(program, std::string(program) == "zanc" ? 36 : 25)).append("\xBA"));
    EXPECT_EQ(s.Row(12, 25, 25), bottom);
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        bool in_box = row >= 10 && row <= 12 && col >= 25 && col <= 49;
        if (!in_box) {
          ASSERT_EQ(s.Char(row, col), 0xB1) << row << "," << col;
          ASSERT_EQ(s.Attr(row, col), 0x4C) << row << "," << col;
          continue;
        }
        // The label in yellow on cyan, the count in white on cyan.
        int count_end = std::string(program) == "zanc" ? 48 : 44;  // "    36" or "25"
        bool count_field = row == 11 && col >= 43 && col <= count_end;
        ASSERT_EQ(s.Attr(row, col), count_field ? 0x3F : 0x3E) << row << "," << col;
      }
    }
    EXPECT_EQ(s.Keys("x"), zantest::Session::State::kExited);
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.CursorRow(), 11);
    EXPECT_EQ(s.CursorColumn(), 31);
  }
}

// ---------------------------------------------------------------------------
// The command tail, exactly as a parent hands it over.

enum class Outcome { kSaved, kNothingSaved, kRefused };

struct TailCase {
  const char* name;
  std::string tail;
  Outcome outcome;
  std::string file = kOut;  // the file a good run makes
};

TEST(ConverterTail, TokenAndOutputPath) {
  const TailCase cases[] = {
      {"as ZANPRO builds it", " " + kToken + kOut, Outcome::kSaved},
      {"blanks before and after", "   " + kToken + kOut + "   ", Outcome::kSaved},
      {"no blank at all", kToken + kOut, Outcome::kSaved},
      {"a tail cut at 80 characters saves nothing", " " + kToken + kOut + Repeat(68, ' ') + "JUNK",
       Outcome::kNothingSaved},
      {"a path cut at 80 characters saves nothing", " " + kToken + Repeat(73, 'A') + ".ZAN", Outcome::kNothingSaved},
      {"blanks past the 80th character cut nothing", " " + kToken + kOut + Repeat(90, ' '), Outcome::kSaved},
      {"a blank after the token is the path's own", " " + kToken + " " + kOut, Outcome::kSaved, " " + kOut},
      {"token only: an empty path", " " + kToken, Outcome::kNothingSaved},
      {"token and blanks: an empty path", " " + kToken + "    ", Outcome::kNothingSaved},
      {"wrong case", " zn26" + kOut, Outcome::kRefused},
      {"all capitals", " ZN26" + kOut, Outcome::kRefused},
      {"another character", " Zn27" + kOut, Outcome::kRefused},
      {"shorter than four", " Zn2", Outcome::kRefused},
      {"empty", "", Outcome::kRefused},
      {"blanks only", "    ", Outcome::kRefused},
      {"a tab is not a blank", "\t" + kToken + kOut, Outcome::kRefused},
      {"the token later in the tail", " X" + kToken + kOut, Outcome::kRefused},
  };
  ASSERT_EQ(kToken, "Zn26");  // the cases above spell its variants out
  // A program's tails are tried at once, each in a thread and a folder of its own.
  for (const char* program : {"zanc", "zanclong"}) {
    std::vector<std::thread> runs;
    for (const TailCase& c : cases) {
      runs.emplace_back([program, &c] {
        SCOPED_TRACE(std::string(program) + ": " + c.name);
        zantest::TempDir dir;
        Screen picture('.', 0x1E);
        zantest::Session s;
        s.LoadScreen(picture.WithCursor(5, 3));
        ASSERT_TRUE(s.Start(zantest::Program(program), {}, dir.path(), {"ZANRT_TAIL=" + c.tail})) << s.error();
        if (c.outcome == Outcome::kRefused) {
          ASSERT_EQ(s.WaitIdle(), zantest::Session::State::kExited);
          EXPECT_EQ(s.exit_code(), 0);
          std::string line = std::string("** Error 12 - ") + (std::string(program) == "zanc" ? "ZANC" : "ZANCLONG") +
                             ".EXE can only be called up from ZANPro v2.3";
          EXPECT_EQ(s.Row(5, 3, static_cast<int>(line.size())), line);
          // Printed at the cursor in light grey, then a new line; nothing else
          // on the screen changes and no file is made.
          for (int i = 0; i < 2000; ++i) {
            int row = i / 80, col = i % 80;
            bool in_line = row == 5 && col >= 3 && col < 3 + static_cast<int>(line.size());
            ASSERT_EQ(s.Attr(row, col), in_line ? 0x07 : 0x1E) << row << "," << col;
            if (!in_line) {
              ASSERT_EQ(s.Char(row, col), '.') << row << "," << col;
            }
          }
          EXPECT_EQ(s.CursorRow(), 6);
          EXPECT_EQ(s.CursorColumn(), 0);
          EXPECT_TRUE(dir.List().empty());
          return;
        }
        ASSERT_EQ(s.WaitIdle(), zantest::Session::State::kWaitingForKey);
        if (c.outcome == Outcome::kSaved) {
          EXPECT_EQ(s.Row(11, 26, 17), "Lines Saved .... ");
          EXPECT_EQ(dir.List(), std::vector<std::string>{c.file});
        } else {
          EXPECT_EQ(s.Row(11, 26, 23), " *ERROR* Nothing Saved ");
          EXPECT_TRUE(dir.List().empty());
        }
        EXPECT_EQ(s.Keys("x"), zantest::Session::State::kExited);
        EXPECT_EQ(s.exit_code(), c.outcome == Outcome::kSaved ? 0 : 1);
      });
    }
    for (std::thread& t : runs) t.join();
  }
}

TEST(ConverterTail, RefusedTailOnTheBottomRowScrollsOnce) {
  // ZANPRO parks the cursor on row 24 before it starts a converter.
  zantest::TempDir dir;
  Screen picture('.', 0x1E);
  for (int r = 0; r < 25; ++r) picture.Set(r, 0, static_cast<std::uint8_t>('A' + r), 0x1E);
  zantest::Session s;
  s.LoadScreen(picture.WithCursor(24, 0));
  ASSERT_TRUE(s.Start(zantest::Program("zanc"), {}, dir.path(), {"ZANRT_TAIL= nope"})) << s.error();
  ASSERT_EQ(s.WaitIdle(), zantest::Session::State::kExited);
  for (int r = 0; r < 23; ++r) EXPECT_EQ(s.Char(r, 0), 'B' + r) << r;
  EXPECT_EQ(s.Row(23, 0, 30), "** Error 12 - ZANC.EXE can onl");
  EXPECT_EQ(s.Line(24), "");
  EXPECT_EQ(s.CursorRow(), 24);
  EXPECT_EQ(s.CursorColumn(), 0);
}

}  // namespace
