// The exit: the farewell rows, the cursor on row 2, no work file left, exit
// code 0 (or, broken off with a signal, that signal after the same farewell).
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zanpro/zanpro_test_support.h"

namespace {

using zanpro_test::Diff;
using zanpro_test::ScreenImage;
using zantest::Session;
using zantest::TempDir;
using State = Session::State;

const std::vector<std::string> kPictures = {"ONE.ANS", "TWO.ANS"};

void ExpectFarewell(Session& s, const TempDir& dir, int exit_code = 0) {
  ScreenImage want;
  want.Put(0, 0, "Thank you for using ZAN Pro v2.60, the ANSI art browser.", 0x07);
  want.Put(1, 0, "May your screens stay colourful. Goodbye!", 0x07);
  EXPECT_EQ(Diff(s.Screen(), want.bytes()), "");
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorColumn(), 0);
  EXPECT_EQ(s.exit_code(), exit_code);
  EXPECT_EQ(dir.List(), kPictures);
}

TEST(ExitRoutine, EscRightAfterStartLeavesTheFarewellAndNoFile) {
  TempDir dir;
  zanpro_test::MakePictures(dir, kPictures);
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  ASSERT_EQ(s.Keys("{DOWN}{ESC}"), State::kExited);
  ExpectFarewell(s, dir);
}

// A view writes ZANMENU.DAT; the exit removes it.
TEST(ExitRoutine, EscAfterAViewRemovesTheWorkFile) {
  TempDir dir;
  zanpro_test::MakePictures(dir, kPictures);
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  ASSERT_EQ(s.Keys("{ENTER}{ESC}"), State::kWaitingForKey);
  EXPECT_TRUE(dir.Exists("ZANMENU.DAT"));
  ASSERT_EQ(s.Keys("{ESC}"), State::kExited);
  ExpectFarewell(s, dir);
}

// A termination signal while the browser waits, and while a picture is
// shown, leaves through the exit routine as ESC does.
TEST(ExitRoutine, ABreakLeavesThroughTheExitRoutine) {
  for (const char* keys : {"{ENTER}{ESC}", "{ENTER}"}) {
    SCOPED_TRACE(keys);
    TempDir dir;
    zanpro_test::MakePictures(dir, kPictures);
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
    ASSERT_EQ(s.Keys(keys), State::kWaitingForKey);
    ASSERT_TRUE(dir.Exists("ZANMENU.DAT"));
    s.End();
    // After its farewell the program ends by the signal, as a shell expects.
    ExpectFarewell(s, dir, 128 + SIGTERM);
  }
}

}  // namespace
