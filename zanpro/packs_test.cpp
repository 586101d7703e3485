// The browser on a pack: "zanpro PACK.ZIP" lists the pack's pictures, views
// them, and writes its work files and exports beside the pack, never in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_command.h"
#include "zanpro/zanpro_test_support.h"

namespace {

using zanpro_test::Diff;
using zantest::Session;
using zantest::TempDir;
using State = Session::State;

// Three folders keep the roles apart: art_ holds the loose files, here_ nothing but the pack, and
// elsewhere_ is where zanpro is started. A file written to the wrong place therefore shows up in
// one of the listings.
class PackBrowsing : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ZAN_PACKS
    // A skip returns from SetUp and the test body does not run, but TearDown still does, with
    // pack_ empty.
    GTEST_SKIP() << "built without libarchive: no packs";
#endif
    art_.Write("FOREST.ANS", zanpro_test::SmallPicture("a forest"));
    art_.Write("castle.ans", zanpro_test::SmallPicture("a castle"));
    art_.Write("NOTES.TXT", "not a picture");
    // zip runs inside art_ so that the bare names, without a folder, go into the pack.
    const zantest::CommandResult r =
        zantest::RunCommand({"zip", "-q", here_ / "pack.zip", "FOREST.ANS", "castle.ans", "NOTES.TXT"},
                            {.directory = art_.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    pack_ = zantest::ReadFile(here_ / "pack.zip");
  }
  void TearDown() override {
    // pack_ stays empty when SetUp was skipped or zip failed; there is then nothing to compare.
    if (!pack_.empty()) {
      EXPECT_EQ(zantest::ReadFile(here_ / "pack.zip"), pack_) << "the pack is never written";
    }
  }

  TempDir art_, here_, elsewhere_;
  std::string pack_;
};

TEST_F(PackBrowsing, APackIsBrowsedAsAFolderFromAShell) {
  {
    Session s;
    ASSERT_EQ(zanpro_test::StartZanpro(s, elsewhere_, {here_ / "pack.zip"}), State::kWaitingForKey) << s.error();
    // In the order of the host names' bytes, as a folder's.
    EXPECT_EQ(s.Row(1, 30, 14), zanpro_test::Entry("FOREST.ANS"));
    // The host names are compared, not the DOS names shown: 'F' (46h) comes before the 'c' (63h)
    // of castle.ans.
    EXPECT_EQ(s.Row(2, 30, 14), zanpro_test::Entry("CASTLE.ANS"));
    // The frame's bottom edge follows the second entry directly; a third picture would push it
    // down a row.
    EXPECT_EQ(s.Row(3, 30, 14), std::string(14, '\xCD')) << "two pictures, NOTES.TXT left out";
    s.End();
  }
  {
    Session s;
    // The pack's name is taken off the command line as a folder's would be, which leaves "S" as
    // the command text.
    ASSERT_EQ(zanpro_test::StartZanpro(s, elsewhere_, {here_ / "pack.zip", "S"}), State::kWaitingForKey);
    EXPECT_EQ(s.Row(1, 30, 14), zanpro_test::Entry("CASTLE.ANS")) << "sorted";
    s.End();
  }
  {
    Session s;
    // The clock must be driven before the start, since the slide's wait reads it: 5 units are 90
    // ticks.
    s.DriveClock(1000, 1);
    ASSERT_EQ(zanpro_test::StartZanpro(s, elsewhere_, {here_ / "pack.zip", "5"}), State::kWaitingForKeyOrClock);
    EXPECT_EQ(s.Line(0), "a forest") << "the slide show starts with the pack's first picture";
    s.End();
  }
  EXPECT_EQ(here_.List(), (std::vector<std::string>{"pack.zip"}));
  EXPECT_TRUE(elsewhere_.List().empty());
}

TEST_F(PackBrowsing, ViewExportDeleteAndEditInsideAPack) {
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, elsewhere_, {here_ / "pack.zip"}), State::kWaitingForKey) << s.error();
  ASSERT_EQ(s.Keys("{DOWN}{ENTER}"), State::kWaitingForKey);
  EXPECT_EQ(s.Line(0), "a castle");
  // Kept as the reference for the export and for the screen after the error box.
  const std::string picture = s.Screen();
  EXPECT_EQ(here_.List(), (std::vector<std::string>{"ZANMENU.DAT", "pack.zip"})) << "work files beside the pack";

  ASSERT_EQ(s.Keys("{F1}x"), State::kWaitingForKey);  // a key after the converter's count
  EXPECT_EQ(here_.Read("CASTLE.ZAN"), zanpro_test::ConvertedAlone("zanc", picture)) << "the export beside the pack";
  // Beside the pack is where the overwrite question looks.
  ASSERT_EQ(s.Keys("{F1}"), State::kWaitingForKey);
  EXPECT_NE(s.Row(11).find("FILE ALREADY EXISTS"), std::string::npos) << s.Row(11);
  ASSERT_EQ(s.Keys("n"), State::kWaitingForKey);

  ASSERT_EQ(s.Keys("{F2}"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), zanpro_test::WithErrorBox(picture, " *ERROR* Picture is inside a pack: not edited ")), "");
  ASSERT_EQ(s.Keys("x"), State::kWaitingForKey);
  EXPECT_EQ(Diff(s.Screen(), picture), "");

  // Back in the list, ALT-K deletes nothing: the row stays as a failed delete leaves it.
  ASSERT_EQ(s.Keys("{ESC}{ALT-K}"), State::kWaitingForKey);
  EXPECT_EQ(s.Row(2, 30, 14), zanpro_test::Entry("CASTLE.ANS"));
  ASSERT_EQ(s.Keys("{ESC}"), State::kExited);
  // CASTLE.ZAN stays because it is an export; ZANMENU.DAT, listed during the view, must be gone.
  EXPECT_EQ(here_.List(), (std::vector<std::string>{"CASTLE.ZAN", "pack.zip"})) << "the work files gone";
  EXPECT_TRUE(elsewhere_.List().empty());
}

}  // namespace
