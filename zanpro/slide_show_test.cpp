// The slide show with the real command interpreter and a driven clock:
// list order, the wait in units of 18 ticks across midnight, SPACE, ALT-D,
// ESC before and during a wait, a key left waiting, the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zanpro/zanpro_test_support.h"

namespace {

using zanpro_test::ExpectSlideWaitOf;
using zantest::Session;
using zantest::TempDir;
using State = Session::State;

// Host names in byte order, which is the order the directory gives: the
// show keeps it (the DOS names sort otherwise).
const std::vector<std::string> kPictures = {"Zulu.ANS", "alpha.ans", "mike.ANS"};

const char* const kFarewell = "Thank you for using ZAN Pro v2.60, the ANSI art browser.";

class SlideShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zanpro_test::MakePictures(dir_, kPictures);
    // The first picture leaves the console driver's colour set: whether it
    // was typed shows in the driver's state after the end.
    dir_.Write(kPictures[0], "\x1b[1;33;44m" + kPictures[0] + "\r\n");
  }
  State Start(const std::string& delay, std::uint32_t tick = 1000) {
    s_.DriveClock(tick, 1);
    return zanpro_test::StartZanpro(s_, dir_, {delay});
  }
  void ExpectFarewell() {
    EXPECT_EQ(s_.exit_code(), 0);
    EXPECT_EQ(s_.Line(0), kFarewell);
    EXPECT_EQ(s_.CursorRow(), 2);
    EXPECT_EQ(dir_.List(), kPictures);
  }
  void TearDown() override { s_.End(); }

  TempDir dir_;
  Session s_;
};

// Each picture for 18 ticks in directory order; after the last one the
// program ends at once, the picture left on the screen, no farewell.
TEST_F(SlideShowTest, ShowsEveryPictureInListOrderThenEnds) {
  ASSERT_EQ(Start("1"), State::kWaitingForKeyOrClock) << s_.error();
  std::uint32_t first_tick = 1000;
  for (std::size_t i = 0; i < kPictures.size(); ++i) {
    SCOPED_TRACE(kPictures[i]);
    EXPECT_EQ(s_.Line(0), kPictures[i]);
    EXPECT_EQ(s_.Attr(0, 0), 0x1E);
    for (int r = 1; r < 25; ++r) ASSERT_EQ(s_.Line(r), "") << "row " << r;
    first_tick = ExpectSlideWaitOf(s_, first_tick, 1);
  }
  ASSERT_TRUE(s_.exited());
  EXPECT_EQ(s_.exit_code(), 0);
  EXPECT_EQ(s_.Line(0), kPictures.back());
  EXPECT_EQ(s_.CursorRow(), 1);
  EXPECT_EQ(dir_.List(), kPictures);
}

TEST_F(SlideShowTest, LongDelayIsEighteenTicksAUnit) {
  ASSERT_EQ(Start("32767"), State::kWaitingForKeyOrClock) << s_.error();
  ExpectSlideWaitOf(s_, 1000, 32767);
  EXPECT_EQ(s_.Line(0), kPictures[1]);
}

// A wait that starts a few ticks before midnight lasts as long as any other.
TEST_F(SlideShowTest, WaitAcrossMidnightEndsOnTime) {
  const std::uint32_t before_midnight = machine::kTicksPerDay - 5;
  ASSERT_EQ(Start("2", before_midnight), State::kWaitingForKeyOrClock) << s_.error();
  ASSERT_GE(zanpro_test::Ticks(s_), before_midnight) << "midnight passed before the wait began";
  ExpectSlideWaitOf(s_, before_midnight, 2);
  EXPECT_EQ(s_.Line(0), kPictures[1]);
}

// SPACE, and ALT-D whose key text is a blank too, go on at once; on the
// last picture they end the show.
TEST_F(SlideShowTest, SpaceAndAltDGoOnAtOnce) {
  ASSERT_EQ(Start("100"), State::kWaitingForKeyOrClock) << s_.error();
  ASSERT_EQ(s_.Keys("{SPACE}"), State::kWaitingForKeyOrClock);
  EXPECT_EQ(s_.Line(0), kPictures[1]);
  ASSERT_EQ(s_.Keys("{ALT-D}"), State::kWaitingForKeyOrClock);
  EXPECT_EQ(s_.Line(0), kPictures[2]);
  ASSERT_EQ(s_.Keys("{SPACE}"), State::kExited);
  EXPECT_EQ(s_.exit_code(), 0);
  EXPECT_EQ(s_.Line(0), kPictures[2]);
}

TEST_F(SlideShowTest, EscDuringAWaitLeavesThroughTheExitRoutine) {
  ASSERT_EQ(Start("100"), State::kWaitingForKeyOrClock) << s_.error();
  ASSERT_EQ(s_.Keys("{SPACE}{ESC}"), State::kExited);
  ExpectFarewell();
}

// ESC waiting before the first picture: no picture at all.
TEST_F(SlideShowTest, EscBeforeAPictureShowsNone) {
  s_.Push("{ESC}");
  ASSERT_EQ(Start("100"), State::kExited) << s_.error();
  ExpectFarewell();
  EXPECT_EQ(s_.segment().ansi.attribute, 0x07) << "a picture was typed";
}

// Keys waiting at the start: the poll before the first picture takes the
// first and ignores it, SPACE included; the first poll of the wait takes the
// second.
TEST_F(SlideShowTest, KeyLeftWaitingIsTakenByTheNextPoll) {
  struct Case {
    const char* keys;
    std::size_t picture_waiting;  // the picture whose wait is running; 3: ended
  };
  for (const Case& c : {Case{" ", 0}, Case{"xy", 0}, Case{"x ", 1}, Case{"x{ESC}", 3}}) {
    SCOPED_TRACE(c.keys);
    Session s;
    s.Push(c.keys);
    s.DriveClock(1000, 1);
    State state = zanpro_test::StartZanpro(s, dir_, {"100"});
    if (c.picture_waiting < kPictures.size()) {
      ASSERT_EQ(state, State::kWaitingForKeyOrClock);
      EXPECT_EQ(s.Line(0), kPictures[c.picture_waiting]);
      // The wait of that picture still has its full length.
      ExpectSlideWaitOf(s, 1000, 100);
    } else {
      ASSERT_EQ(state, State::kExited);
      EXPECT_EQ(s.Line(0), kFarewell);
    }
    s.End();
  }
}

}  // namespace
