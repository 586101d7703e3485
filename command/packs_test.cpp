// TYPE of a pack's member, from a shell and under zanrun, as of a file in a
// folder; a member that cannot be read says why on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/folders.h"
#include "testing/run_command.h"

namespace {

// Holds TYPE of a zip member to the output and the screen that the loose file gives. The fixture
// packs art_ into two zips in dir_, where the commands then run beside a loose copy of the same
// picture. Type captures what zancom writes to its pipes, while Screen runs it under zanrun and
// returns the dumped screen.
class PackTyping : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ZAN_PACKS
    // The skip returns from SetUp at once, so zip is not run, and gtest leaves out the test body.
    GTEST_SKIP() << "built without libarchive: no packs";
#endif
    picture_ = zantest::ReadFile(zantest::SourceDir() + "/samples/CASTLE.ANS");
    ASSERT_FALSE(picture_.empty());
    art_.Write("CASTLE.ANS", picture_);
    art_.MakeDirectory("my art");
    art_.Write("my art/Night Sky.ans", picture_);
    Zip({"-q", "-r", dir_ / "castle pack.zip", "CASTLE.ANS", "my art"});
    // Zip encryption covers a member's data but not its name, so CASTLE.ANS can still be found in
    // the pack and then refused.
    Zip({"-q", "-P", "secret", dir_ / "locked.zip", "CASTLE.ANS"});
    dir_.Write("CASTLE.ANS", picture_);
  }
  void Zip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "zip");
    const zantest::CommandResult r = zantest::RunCommand(arguments, {.directory = art_.path()});
    // A failure here returns from Zip alone and SetUp goes on, but gtest then does not run the
    // test body.
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  zantest::CommandResult Type(const std::string& word) {
    return zantest::RunCommand({"zancom", "/C", "TYPE", word}, {.directory = dir_.path()});
  }
  std::string Screen(const std::string& word) {
    const std::string dump = dir_ / ".screen";
    const zantest::CommandResult r = zantest::RunCommand(
        {"zanrun", "--screen", dump, "--", zantest::Program("zancom"), "/C", "TYPE", word}, {.directory = dir_.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string screen = zantest::ReadFile(dump);
    // Removed so that a later call cannot read a stale dump, and so that it does not stay in dir_,
    // whose contents a test compares.
    std::remove(dump.c_str());
    return screen;
  }

  zantest::TempDir art_, dir_;
  std::string picture_;
};

TEST_F(PackTyping, AMemberIsTypedAsTheFileItself) {
  const zantest::CommandResult plain = Type("CASTLE.ANS");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_FALSE(plain.out.empty());
  for (const char* word : {"castle pack.zip/CASTLE.ANS", "castle pack.zip/castle.ans",
                           "castle pack.zip/my art/Night Sky.ans"}) {
    SCOPED_TRACE(word);
    const zantest::CommandResult member = Type(word);
    EXPECT_EQ(member.exit_code, 0) << member.err;
    // Both members were packed from picture_, so one baseline serves all three words.
    EXPECT_EQ(member.out, plain.out);
  }
  const std::string screen = Screen("CASTLE.ANS");
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(Screen("castle pack.zip/CASTLE.ANS"), screen);
  // Typing a member must leave no unpacked file beside the packs.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"CASTLE.ANS", "castle pack.zip", "locked.zip"}));
}

TEST_F(PackTyping, AMemberThatCannotBeReadSaysWhy) {
  const zantest::CommandResult locked = Type("locked.zip/CASTLE.ANS");
  EXPECT_EQ(locked.exit_code, 1);
  EXPECT_TRUE(locked.out.empty());
  EXPECT_NE(locked.err.find("CASTLE.ANS is encrypted: not read"), std::string::npos) << locked.err;
  const zantest::CommandResult missing = Type("castle pack.zip/NONE.ANS");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("castle pack.zip/NONE.ANS: File not found"), std::string::npos) << missing.err;
}

}  // namespace
