// The host install: the installed zanpro knows the program directory it was
// installed with (a user's ZAN still wins), the install puts no ZANPRO.DEF,
// and without one F2 on a terminal starts the host's editor; an administrator's
// ZANPRO.DEF in the program directory wins. recordargs stands in for the
// editor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/session_support.h"
#include "zanpro/zanpro_test_support.h"

namespace {

using zantest::Session;
using zantest::TempDir;
using State = Session::State;

class HostInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<TempDir>();
    install_ = zantest::RunCommand({ZAN_CMAKE_COMMAND, "--install", ZAN_BUILD_DIR, "--prefix", prefix_->path()});
  }
  static void TearDownTestSuite() { prefix_.reset(); }
  void SetUp() override {
    ASSERT_EQ(install_.exit_code, 0) << install_.out << install_.err;
    // Only what a case gives counts.
    for (const char* v : {"ZAN", "VISUAL", "EDITOR"}) unsetenv(v);
    pictures_.Write("SUNSET.ANS", "\x1b[1;33;44mSUNSET\x1b[0m\r\n");
  }
  static std::string Zanpro() { return prefix_->path() + "/bin/zanpro"; }
  static std::string ProgramDirectory() { return prefix_->path() + "/lib/zan"; }

  static std::unique_ptr<TempDir> prefix_;
  static zantest::CommandResult install_;
  TempDir pictures_, record_dir_;
};

std::unique_ptr<TempDir> HostInstall::prefix_;
zantest::CommandResult HostInstall::install_;

TEST_F(HostInstall, StartsWithoutZanAndPutsNoZanproDef) {
  EXPECT_FALSE(std::ifstream(ProgramDirectory() + "/ZANPRO.DEF").good());
  Session s;
  ASSERT_TRUE(s.Start(Zanpro(), {}, pictures_.path())) << s.error();
  ASSERT_EQ(s.WaitIdle(), State::kWaitingForKey) << s.Line(0);
  EXPECT_NE(s.Line(1).find("ZAN Pro v2.60"), std::string::npos) << s.Line(1);
  EXPECT_NE(s.Line(1).find("SUNSET.ANS"), std::string::npos) << s.Line(1);
  EXPECT_EQ(s.Keys("{ESC}"), State::kExited);
  EXPECT_EQ(s.exit_code(), 0);
}

TEST_F(HostInstall, F2StartsTheEditorTheRulesPick) {
  const std::string recorder = zantest::Program("recordargs");
  const std::string record = record_dir_ / "record.txt";
  TempDir users_zan;
  users_zan.Write("ZANPRO.DEF", recorder + "\r\n");
  // The build's programs on PATH, for the bare name (a session adds to the
  // environment, it cannot replace a variable).
  const char* old_path = std::getenv("PATH");
  const std::string path = old_path != nullptr ? old_path : "/usr/bin:/bin";
  setenv("PATH", (zantest::BinDir() + ":" + path).c_str(), 1);
  struct Case {
    const char* name;
    bool administrators_def;  // a ZANPRO.DEF in the installed program directory
    std::vector<std::string> env;
    std::vector<std::string> words = {};  // the editor's words before the picture
  };
  const Case cases[] = {
      {"VISUAL before EDITOR", false, {"VISUAL=" + recorder, "EDITOR=/bin/false"}},
      {"EDITOR", false, {"EDITOR=" + recorder}},
      {"EDITOR a bare name on PATH", false, {"EDITOR=recordargs"}},
      {"VISUAL of two words", false, {"VISUAL=recordargs --wait", "EDITOR=/bin/false"}, {"--wait"}},
      {"EDITOR of two words", false, {"EDITOR=" + recorder + " -nw"}, {"-nw"}},
      {"the administrator's ZANPRO.DEF wins", true, {"VISUAL=/bin/false", "EDITOR=/bin/false"}},
      {"the user's ZAN wins", false, {"ZAN=" + users_zan.path(), "VISUAL=/bin/false"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string admin_def = ProgramDirectory() + "/ZANPRO.DEF";
    if (c.administrators_def) {
      std::FILE* f = std::fopen(admin_def.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fprintf(f, "%s\r\n", recorder.c_str());
      std::fclose(f);
    }
    // On a terminal: the host's editor is handed one, and only then started.
    std::string errors;
    const std::string recorded = zanpro_test::F2OnATerminal(Zanpro(), pictures_.path(), "", c.env, record, errors);
    EXPECT_EQ(errors, "");
    std::string want = "argc=" + std::to_string(c.words.size() + 2) + "\n";
    EXPECT_NE(recorded.find(want), std::string::npos) << recorded;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      want = "\nargv" + std::to_string(i + 1) + "=" + c.words[i] + "\n";
      EXPECT_NE(recorded.find(want), std::string::npos) << recorded;
    }
    want = "\nargv" + std::to_string(c.words.size() + 1) + "=SUNSET.ANS\n";
    EXPECT_NE(recorded.find(want), std::string::npos) << recorded;
    std::remove(admin_def.c_str());
  }
  setenv("PATH", path.c_str(), 1);
}

// The host tools are on PATH as links into the program directory, with their manual pages.
TEST_F(HostInstall, PutsTheHostToolsOnThePath) {
  for (const char* tool : {"zanrun", "zansauce", "zanpic"}) {
    SCOPED_TRACE(tool);
    const auto r = zantest::RunCommand({prefix_->path() + "/bin/" + tool, "--version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(std::string(tool) + " (ZAN suite) ", 0), 0u) << r.out;
    EXPECT_TRUE(std::ifstream(prefix_->path() + "/share/man/man1/" + tool + ".1").good());
  }
}

}  // namespace
