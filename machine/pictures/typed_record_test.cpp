#include "machine/pictures/typed_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "machine/session/fd.h"
#include "machine/session/settings.h"
#include "testing/folders.h"
#include "testing/scoped_variable.h"
#include "testing/sauce_records.h"

namespace machine {
namespace {

using zantest::ScopedVariable;

// 0x13 and 0x12 differ only in bit 0, the iCE flag. The size field counts the body alone, without
// the 0x1A and the record behind it.
std::string Picture(std::uint8_t flags, const std::string& title) {
  std::string body = "\x1b[5;42mblinks\x1b[0m\r\n";
  zantest::SauceFields f;
  f.title = title;
  f.flags = flags;
  f.file_size = static_cast<std::uint32_t>(body.size());
  return body + "\x1a" + zantest::SauceRecord(f);
}

class TypedRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("ice.ans", Picture(0x13, "Bright"));
    dir_.Write("blink.ans", Picture(0x12, "Blinking"));
    dir_.Write("plain.ans", "no record\r\n");
  }
  // TYPE of `name`, as the PC keeps its record.
  void Type(const std::string& name) {
    Fd fd(open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.ok());
    const Settings settings = ReadSettings();
    KeepTypedRecord(*segment_, fd.get(), settings.sauce, settings.columns);
  }
  // What bit 7 shows, with the settings as the environment stands.
  bool Bright() const { return BrightBackground(*segment_, ReadSettings().bright_background); }
  std::string TitleKept() const {
    const std::optional<Sauce> s = TypedRecordOf(*segment_);
    return s ? s->title : "(none)";
  }
  zantest::TempDir dir_;
  std::unique_ptr<SegmentData> segment_ = std::make_unique<SegmentData>();
};

TEST_F(TypedRecordTest, FollowedTheIceRecordBrightensUntilAPictureWithoutOne) {
  ScopedVariable sauce("ZAN_SAUCE", "1");
  ScopedVariable bright("ZAN_BRIGHT_BACKGROUND", nullptr);
  struct Step {
    const char* file;
    bool bright;
    const char* title;
  };
  const Step steps[] = {
      {"ice.ans", true, "Bright"},      {"plain.ans", false, "(none)"}, {"ice.ans", true, "Bright"},
      {"blink.ans", false, "Blinking"}, {"ice.ans", true, "Bright"},
  };
  for (const Step& s : steps) {
    segment_->terminal.shown_valid = 1;
    const bool before = Bright();
    Type(s.file);
    EXPECT_EQ(Bright(), s.bright) << s.file;
    EXPECT_EQ(TitleKept(), s.title) << s.file;
    // A switch of the intensity mode has the whole screen drawn again.
    EXPECT_EQ(segment_->terminal.shown_valid, before == s.bright ? 1 : 0) << s.file;
  }
}

TEST_F(TypedRecordTest, WithoutTheSettingTheRecordIsKeptAndBitSevenStillBlinks) {
  for (const char* off : {static_cast<const char*>(nullptr), "", "0"}) {
    ScopedVariable sauce("ZAN_SAUCE", off);
    ScopedVariable bright("ZAN_BRIGHT_BACKGROUND", nullptr);
    segment_ = std::make_unique<SegmentData>();
    Type("ice.ans");
    EXPECT_FALSE(Bright()) << (off ? off : "unset");
    EXPECT_EQ(segment_->typed_record.followed, 0);
    EXPECT_EQ(TitleKept(), "Bright");  // written pictures carry it all the same
  }
  // A program of the session that types without the setting: blink again.
  ScopedVariable bright("ZAN_BRIGHT_BACKGROUND", nullptr);
  {
    ScopedVariable sauce("ZAN_SAUCE", "1");
    Type("ice.ans");
    ASSERT_TRUE(Bright());
  }
  ScopedVariable sauce("ZAN_SAUCE", nullptr);
  Type("ice.ans");
  EXPECT_FALSE(Bright());
}

TEST_F(TypedRecordTest, AnExplicitBrightBackgroundWinsEitherWay) {
  ScopedVariable sauce("ZAN_SAUCE", "1");
  struct Case {
    const char* setting;
    const char* file;
    bool bright;
  };
  const Case cases[] = {
      {"0", "ice.ans", false}, {"1", "plain.ans", true}, {"1", "blink.ans", true}, {"", "ice.ans", true},
  };
  for (const Case& c : cases) {
    ScopedVariable bright("ZAN_BRIGHT_BACKGROUND", c.setting);
    Type(c.file);
    EXPECT_EQ(Bright(), c.bright) << c.setting << " " << c.file;
  }
}

TEST_F(TypedRecordTest, APipeIsNotLookedThroughAndForgetsTheLastRecord) {
  ScopedVariable sauce("ZAN_SAUCE", "1");
  ScopedVariable bright("ZAN_BRIGHT_BACKGROUND", nullptr);
  Type("ice.ans");
  ASSERT_TRUE(Bright());
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Fd read_end(p[0]), write_end(p[1]);
  const std::string bytes = Picture(0x13, "Piped");
  ASSERT_EQ(write(write_end.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  KeepTypedRecord(*segment_, read_end.get(), ReadSettings().sauce);
  EXPECT_FALSE(Bright());
  EXPECT_EQ(TitleKept(), "(none)");
  char first = 0;
  EXPECT_EQ(read(read_end.get(), &first, 1), 1);  // the reader's bytes are all still there
  EXPECT_EQ(first, '\x1b');
}

// A picture whose record gives it `width` columns.
std::string WidePicture(std::uint16_t width) {
  const std::string body = "wide\r\n";
  zantest::SauceFields f;
  f.tinfo = {width, 2, 0, 0};
  f.file_size = static_cast<std::uint32_t>(body.size());
  return body + "\x1a" + zantest::SauceRecord(f);
}

// The width TYPE sets: a followed record's over 80, else what ZAN_COLUMNS
// asks, else 80 by 25; each TYPE sets it anew, and a mode set blanks the
// screen (a TYPE that keeps the mode leaves it as it was).
TEST_F(TypedRecordTest, EachTypeSetsTheWidthItsRecordOrTheSettingAsks) {
  dir_.Write("w160.ans", WidePicture(160));
  dir_.Write("w60.ans", WidePicture(60));
  dir_.Write("w999.ans", WidePicture(999));
  struct Step {
    const char* file;
    const char* sauce;
    const char* columns;
    int width;
  };
  const Step steps[] = {
      {"w160.ans", "1", nullptr, 160},
      {"plain.ans", "1", nullptr, 80},
      {"w160.ans", nullptr, nullptr, 80},  // the record not followed
      {"w60.ans", "1", nullptr, 80},       // records under 80 change nothing
      {"w999.ans", "1", nullptr, kMaxColumns},
      {"w160.ans", "1", "100", 100},       // the setting wins over the record
      {"plain.ans", nullptr, "320", 320},
      {"plain.ans", nullptr, "40", 40},
      {"plain.ans", nullptr, "0", 80},     // no width of the console's: not asked
      {"plain.ans", nullptr, "321", 80},
      {"plain.ans", nullptr, "160x", 80},
      {"plain.ans", nullptr, nullptr, 80},
  };
  InitializeSegment(*segment_);
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.file) + " ZAN_SAUCE=" + (step.sauce ? step.sauce : "") +
                 " ZAN_COLUMNS=" + (step.columns ? step.columns : ""));
    ScopedVariable sauce("ZAN_SAUCE", step.sauce);
    ScopedVariable columns("ZAN_COLUMNS", step.columns);
    const int before = segment_->columns;
    segment_->video[0] = 'x';
    segment_->terminal.shown_valid = 1;
    Type(step.file);
    EXPECT_EQ(segment_->columns, step.width);
    const bool set = before != step.width;
    EXPECT_EQ(segment_->video[0], set ? ' ' : 'x');
    EXPECT_EQ(segment_->terminal.shown_valid, set ? 0 : 1);
  }
}

}  // namespace
}  // namespace machine
