// The export with the real converters: the file they write is what they
// make of the very picture on the screen, the overwrite question and its
// answers, and the picture back after every export.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "zanpro/zanpro_test_support.h"

namespace {

using zanpro_test::Diff;
using zanpro_test::ScreenImage;
using zantest::Session;
using zantest::TempDir;
using State = Session::State;

// The overwrite box over a picture, with the cursor where its text ends.
std::string WithOverwriteBox(const std::string& picture) {
  ScreenImage s(picture);
  s.Box(10, 25, 25, 2, zanpro_test::kPromptFrame);
  s.Put(11, 26, " *FILE ALREADY EXISTS*", zanpro_test::kPrompt);
  s.Put(12, 26, "    OVERWRITE (Y/N)", zanpro_test::kPrompt);
  return s.bytes();
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zanpro_test::CopySamples(dir_, {"RAINBOW.ANS", "SUNSET.ANS"});
    ASSERT_EQ(zanpro_test::StartZanpro(s_, dir_), State::kWaitingForKey) << s_.error();
    ASSERT_EQ(s_.Keys("{DOWN}{ENTER}"), State::kWaitingForKey);
    picture_ = s_.Screen();
    ASSERT_EQ(s_.Line(22).find("SUNSET"), 3u) << "the picture is not on the screen";
  }
  void TearDown() override { s_.End(); }

  // A display key that runs a converter, then the key that closes its box:
  // the picture is back and the cursor on row 24.
  void Export(const char* key) {
    ASSERT_EQ(s_.Keys(key), State::kWaitingForKey);
    ASSERT_EQ(s_.Keys("x"), State::kWaitingForKey);
    ExpectPictureBack(24, 0);
  }
  void ExpectPictureBack(int row, int column) {
    EXPECT_EQ(Diff(s_.Screen(), picture_), "");
    EXPECT_EQ(s_.CursorRow(), row);
    EXPECT_EQ(s_.CursorColumn(), column);
  }

  TempDir dir_;
  Session s_;
  std::string picture_;
};

// F1 and F5 write SUNSET.ZAN beside the picture, byte for byte what each
// converter makes of the picture's screen image on its own.
TEST_F(ExportTest, ConvertersWriteWhatTheyMakeOfThePicture) {
  std::string message = zanpro_test::ConvertedAlone("zanc", picture_);
  std::string colour_text = zanpro_test::ConvertedAlone("zanclong", picture_);
  ASSERT_FALSE(message.empty());
  ASSERT_NE(message, colour_text);
  Export("{F1}");
  EXPECT_EQ(dir_.Read("SUNSET.ZAN"), message);
  EXPECT_TRUE(dir_.Exists("ZANSAVE.DAT"));
  EXPECT_EQ(dir_.Read("ZANSAVE.DAT"), picture_);
  // F5 finds SUNSET.ZAN there and asks first.
  ASSERT_EQ(s_.Keys("{F5}"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s_.Screen(), WithOverwriteBox(picture_)), "");
  Export("y");
  EXPECT_EQ(dir_.Read("SUNSET.ZAN"), colour_text);
  // Back in the browser; ESC there ends and removes both work files.
  ASSERT_EQ(s_.Keys("{ESC}{ESC}"), State::kExited);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"RAINBOW.ANS", "SUNSET.ANS", "SUNSET.ZAN"}));
}

// F1 twice: the second asks. Every answer but Y keeps the old file, runs
// no converter and leaves the picture with the cursor after the question.
TEST_F(ExportTest, OverwriteQuestionKeepsTheFileUnlessTheAnswerIsY) {
  Export("{F1}");
  const std::string first = dir_.Read("SUNSET.ZAN");
  for (const char* answer : {"N", "n", "{ESC}", "{ENTER}", "{ALT-2}", "{F1}"}) {
    SCOPED_TRACE(answer);
    dir_.Write("SUNSET.ZAN", "the user's own file");
    ASSERT_EQ(s_.Keys("{F1}"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s_.Screen(), WithOverwriteBox(picture_)), "");
    EXPECT_EQ(s_.CursorRow(), 12);
    EXPECT_EQ(s_.CursorColumn(), 45);
    ASSERT_EQ(s_.Keys(answer), State::kWaitingForKey);
    ExpectPictureBack(12, 45);
    EXPECT_EQ(dir_.Read("SUNSET.ZAN"), "the user's own file");
  }
  for (const char* answer : {"y", "Y"}) {
    SCOPED_TRACE(answer);
    dir_.Write("SUNSET.ZAN", "the user's own file");
    ASSERT_EQ(s_.Keys("{F1}"), State::kWaitingForKey);
    // The converter reads the bare picture, not the question box.
    Export(answer);
    EXPECT_EQ(dir_.Read("SUNSET.ZAN"), first);
  }
}

// ZAN of any length the host allows, and at every length around what a DOS
// path of 80 characters leaves: F1 runs ZANC, F5 ZANCLONG, each writing what
// it makes of the picture.
TEST(Export, AProgramDirectoryOfAnyLengthRunsTheRightConverter) {
  for (std::size_t length : {40u, 67u, 70u, 75u, 77u, 200u}) {
    SCOPED_TRACE(length);
    TempDir dir, programs;
    std::string zan = programs.path();
    while (zan.size() < length) {
      std::string part = "/" + std::string(std::min<std::size_t>(40, length - zan.size()) - 1, 'p');
      if (part.size() == 1) part = "/q";
      zan += part;
    }
    zan.resize(length);
    ASSERT_TRUE(std::filesystem::create_directories(zan) || std::filesystem::is_directory(zan));
    for (const char* converter : {"zanc", "zanclong"}) {
      std::filesystem::create_symlink(zantest::Program(converter), zan + "/" + converter);
    }
    zanpro_test::CopySamples(dir, {"SUNSET.ANS"});
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir, {}, {"ZAN=" + zan}), State::kWaitingForKey) << s.error();
    ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
    const std::string picture = s.Screen();
    ASSERT_EQ(s.Keys("{F1}x"), State::kWaitingForKey);
    EXPECT_EQ(dir.Read("SUNSET.ZAN"), zanpro_test::ConvertedAlone("zanc", picture));
    ASSERT_EQ(s.Keys("{F5}yx"), State::kWaitingForKey);
    EXPECT_EQ(dir.Read("SUNSET.ZAN"), zanpro_test::ConvertedAlone("zanclong", picture));
    s.End();
  }
}

// A converter that cannot be started (a program directory that holds none,
// ZAN empty, naming a file or a folder that cannot be read) is told in a
// box over the picture; a key takes it off, nothing is written and the
// viewer goes on.
TEST(Export, AMissingConverterIsToldInABox) {
  TempDir dir, programs;
  zanpro_test::CopySamples(dir, {"SUNSET.ANS"});
  programs.MakeDirectory("empty");
  programs.MakeDirectory("locked");
  programs.Write("locked/zanc", zantest::ReadFile(zantest::Program("zanc")), 0755);
  ASSERT_EQ(chmod((programs / "locked").c_str(), 0), 0);
  programs.Write("a file", "not a folder");
  for (const std::string& zan : {programs / "empty", std::string(), programs / "a file", programs / "locked"}) {
    SCOPED_TRACE("ZAN=" + zan);
    if (zan == programs / "locked" && geteuid() == 0) continue;  // root reads any folder
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, dir, {}, {"ZAN=" + zan}), State::kWaitingForKey) << s.error();
    ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
    const std::string picture = s.Screen();
    for (const char* converter : {"ZANC", "ZANCLONG"}) {
      ASSERT_EQ(s.Keys(std::string(converter) == "ZANC" ? "{F1}" : "{F5}"), State::kWaitingForKey);
      EXPECT_EQ(Diff(s.Screen(), zanpro_test::WithErrorBox(picture, std::string(" *ERROR* ") + converter +
                                                                         " not found in ZAN ")),
                "")
          << converter;
      ASSERT_EQ(s.Keys("x"), State::kWaitingForKey);
      EXPECT_EQ(Diff(s.Screen(), picture), "");
      EXPECT_EQ(s.CursorRow(), 24);
    }
    EXPECT_FALSE(dir.Exists("SUNSET.ZAN"));
    // Still the viewer: any other key goes back to the list.
    ASSERT_EQ(s.Keys("{ESC}"), State::kWaitingForKey);
    EXPECT_NE(s.Line(1).find("ZAN Pro"), std::string::npos) << s.Line(1);
    s.End();
  }
  chmod((programs / "locked").c_str(), 0755);
}

// ZANSAVE.DAT cannot be written (a read-only copy of another screen stands
// there): the question box still comes off, and the converter still sees
// the bare picture, both from the copy in memory.
TEST(Export, UnwritableSaveFileStillWipesTheBox) {
  TempDir dir;
  zanpro_test::CopySamples(dir, {"SUNSET.ANS"});
  dir.Write("ZANSAVE.DAT", zantest::FilledScreen('Z', 0x4F), 0444);
  dir.Write("SUNSET.ZAN", "old");
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir), State::kWaitingForKey) << s.error();
  ASSERT_EQ(s.Keys("{ENTER}"), State::kWaitingForKey);
  std::string picture = s.Screen();
  std::string reference = zanpro_test::ConvertedAlone("zanc", picture);
  ASSERT_EQ(s.Keys("{F1}"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), WithOverwriteBox(picture)), "");
  ASSERT_EQ(s.Keys("n"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), picture), "");
  ASSERT_EQ(s.Keys("{F1}y"), State::kWaitingForKey);
  ASSERT_EQ(s.Keys("x"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), picture), "");
  EXPECT_EQ(dir.Read("SUNSET.ZAN"), reference);
  EXPECT_EQ(dir.Read("ZANSAVE.DAT"), zantest::FilledScreen('Z', 0x4F));
  s.End();
}

}  // namespace
