// The editor shell: ZANPRO.DEF in the program directory names the editor,
// read afresh on every F2; the editor gets the picture's bare name and runs
// where the picture is; without ZANPRO.DEF the host's editor, on a terminal
// only. An editor that cannot be started is told; one another user could
// have planted is not run. recordargs stands in for the user's editor.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "zanpro/zanpro_test_support.h"

namespace {

using zanpro_test::Diff;
using zantest::Session;
using zantest::TempDir;
using State = Session::State;

class EditorShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zanpro_test::CopySamples(pictures_, {"OCEAN.ANS", "SUNSET.ANS"});
    record_ = program_ / "record.txt";
  }
  void Start(const std::string& zan) { StartWith({"ZAN=" + zan}); }
  // With more of the environment: the editor variables.
  void StartWith(std::vector<std::string> env) {
    env.push_back("ZANT_RECORD=" + record_);
    s_.emplace();
    ASSERT_EQ(zanpro_test::StartZanpro(*s_, pictures_, {}, env), State::kWaitingForKey) << s_->error();
    ASSERT_EQ(s_->Keys("{DOWN}"), State::kWaitingForKey);
    browser_ = s_->Screen();
    ASSERT_EQ(s_->Keys("{ENTER}"), State::kWaitingForKey);
    picture_ = s_->Screen();
  }
  // F2, then what the editor recorded ("" when none ran); the picture stays
  // and the display keys still work.
  std::string PressF2() {
    std::remove(record_.c_str());
    EXPECT_EQ(s_->Keys("{F2}"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s_->Screen(), picture_), "");
    return zantest::ReadFile(record_);
  }
  // F2 whose editor starts nothing: the failure's box over the picture,
  // until a key puts the picture back.
  void PressF2AndSee(const std::string& message) {
    std::remove(record_.c_str());
    EXPECT_EQ(s_->Keys("{F2}"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s_->Screen(), zanpro_test::WithErrorBox(picture_, message)), "");
    EXPECT_EQ(s_->Keys("x"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s_->Screen(), picture_), "");
    EXPECT_EQ(zantest::ReadFile(record_), "");
  }
  // SUNSET.ANS, the second picture, edited on a terminal.
  std::string F2OnATerminal(const std::vector<std::string>& env, std::string& errors) {
    return zanpro_test::F2OnATerminal(zantest::Program("zanpro"), pictures_.path(), "\x1b[B", env, record_, errors);
  }
  void Finish() {
    if (!s_) return;
    // Any other key still brings the browser back.
    EXPECT_EQ(s_->Keys("{ESC}"), State::kWaitingForKey);
    EXPECT_EQ(Diff(s_->Screen(), browser_), "");
    s_->End();
    s_.reset();
  }
  void TearDown() override { Finish(); }
  std::string Recorder() const { return zantest::Program("recordargs"); }
  // The editor ran with the bare name as its one argument, in the folder of
  // the pictures.
  void ExpectEditorRan(const std::string& record) const {
    EXPECT_NE(record.find("argc=2\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\nargv1=SUNSET.ANS\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\ncwd=" + pictures_.path() + "\n"), std::string::npos) << record;
  }

  TempDir pictures_, program_;
  std::string record_;
  std::optional<Session> s_;
  std::string browser_, picture_;
};

TEST_F(EditorShellTest, RunsTheEditorOfTheFirstLineWithTheBareName) {
  program_.Write("ZANPRO.DEF", Recorder() + "\r\nsecond line, never read\r\n");
  Start(program_.path());
  ExpectEditorRan(PressF2());
  // Read afresh: a changed setting counts at the next F2.
  program_.Write("ZANPRO.DEF", "C:\\NO\\SUCH\\EDITOR.EXE\r\n");
  PressF2AndSee(" *ERROR* Editor could not be started ");
  program_.Write("ZANPRO.DEF", Recorder() + "\r\n");
  ExpectEditorRan(PressF2());
}

// ZAN with or without its closing backslash, in DOS or host form, names the
// same program directory.
TEST_F(EditorShellTest, ProgramDirectoryWithOrWithoutBackslash) {
  program_.Write("ZANPRO.DEF", Recorder() + "\r\n");
  std::string dos = "C:" + program_.path();
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  for (const std::string& zan : {program_.path(), program_.path() + "\\", dos, dos + "\\"}) {
    SCOPED_TRACE(zan);
    Start(zan);
    ExpectEditorRan(PressF2());
    Finish();
  }
}

// Without ZANPRO.DEF the host's editor conventions hold, in the build tree
// too: VISUAL, then EDITOR, each split into words as a shell splits a plain
// command, the picture's host path last. The editor gets the terminal.
TEST_F(EditorShellTest, MissingSettingStartsTheHostsEditorInWords) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> words;  // what the editor gets before the picture
  };
  const Case cases[] = {
      {"VISUAL of two words", {"VISUAL=" + Recorder() + " --wait", "EDITOR=/bin/false"}, {"--wait"}},
      {"EDITOR when VISUAL is empty", {"VISUAL=", "EDITOR=" + Recorder() + " -nw"}, {"-nw"}},
      {"quotes keep a blank", {"VISUAL=" + Recorder() + " \"-c set nu\" 'a b'"}, {"-c set nu", "a b"}},
      {"an unclosed quote passes to EDITOR", {"VISUAL=" + Recorder() + " 'x", "EDITOR=" + Recorder()}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    env.push_back("ZAN=" + program_.path());
    std::string errors;
    const std::string record = F2OnATerminal(env, errors);
    EXPECT_EQ(errors, "");
    std::string want = "argc=" + std::to_string(c.words.size() + 2) + "\nargv0=" + Recorder() + "\n";
    for (std::size_t i = 0; i < c.words.size(); ++i) want += "argv" + std::to_string(i + 1) + "=" + c.words[i] + "\n";
    want += "argv" + std::to_string(c.words.size() + 1) + "=SUNSET.ANS\n";
    EXPECT_NE(record.find(want), std::string::npos) << record;
  }
}

// A bare name is looked for on PATH alone, as a shell looks: a program of
// that name in the pictures' folder is never started. An editor that
// cannot be started is told in a box, and why on standard error at the end.
TEST_F(EditorShellTest, AHostEditorNotOnPathStartsNothingAndSaysSo) {
  pictures_.Write("myeditor", zantest::ReadFile(Recorder()), 0755);
  std::string errors;
  EXPECT_EQ(F2OnATerminal({"ZAN=" + program_.path(), "VISUAL=myeditor --wait"}, errors), "");
  EXPECT_EQ(errors, "zanpro: myeditor: the editor could not be started: No such file or directory\n");
  program_.Write("ZANPRO.DEF", "C:\\NO\\SUCH\\EDITOR.EXE\r\n");
  EXPECT_EQ(F2OnATerminal({"ZAN=" + program_.path()}, errors), "");
  EXPECT_EQ(errors, "zanpro: C:\\NO\\SUCH\\EDITOR.EXE: the editor could not be started: No such file or directory\n");
}

// A runner's session has no terminal: the host's editor is not started
// (it would draw into the runner's output), and the box says why. The
// editor of ZANPRO.DEF still runs.
TEST_F(EditorShellTest, UnderARunnerTheHostsEditorIsNotStarted) {
  StartWith({"ZAN=" + program_.path(), "VISUAL=" + Recorder(), "EDITOR=" + Recorder()});
  PressF2AndSee(" *ERROR* No terminal to edit in ");
  program_.Write("ZANPRO.DEF", Recorder() + "\r\n");
  ExpectEditorRan(PressF2());
  Finish();
  // Nothing of an editor reaches the runner's output: this one would
  // write its marker and switch the screen.
  const zantest::CommandResult r = zantest::RunCommand(
      {"zanrun", "--keys", "{DOWN}{ENTER}{F2}x{ESC}{ESC}", "--text", "--", zantest::Program("zanpro")},
      {.directory = pictures_.path(),
       .env = {"ZAN=" + pictures_.path(), "VISUAL=/usr/bin/printf '\\033[?1049hEDITOR RAN'"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("EDITOR RAN"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\x1b[?1049h"), std::string::npos) << r.out;
}

// An editor another user planted in a shared folder is never run, named in
// ZANPRO.DEF or found on PATH (the host's editor, on a terminal only): DOS's
// words for a program it cannot run on the screen, why on standard error.
// The same editor as root's runs.
TEST_F(EditorShellTest, AnEditorAnotherUserPlantedIsNotRun) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's editor needs root to plant";
  TempDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  shared.Write("myeditor", zantest::ReadFile(Recorder()), 0755);
  const std::string editor = shared / "myeditor";
  {
    SCOPED_TRACE("named in ZANPRO.DEF");
    program_.Write("ZANPRO.DEF", editor + "\r\n");
    ASSERT_EQ(chown(editor.c_str(), 65534, 65534), 0);
    StartWith({"ZAN=" + program_.path()});
    std::remove(record_.c_str());
    ASSERT_EQ(s_->Keys("{F2}"), State::kWaitingForKey);
    EXPECT_EQ(zantest::ReadFile(record_), "") << "run";
    bool told = false;
    for (int row = 0; row < kScreenRows; ++row) told = told || s_->Line(row).rfind("Bad command or file name", 0) == 0;
    EXPECT_TRUE(told) << "DOS's words on the screen";
    s_->End();
    s_.reset();
    ASSERT_EQ(chown(editor.c_str(), 0, 0), 0);
    StartWith({"ZAN=" + program_.path()});
    ExpectEditorRan(PressF2());
    Finish();
  }
  {
    SCOPED_TRACE("found on PATH");
    std::remove((program_ / "ZANPRO.DEF").c_str());
    const std::vector<std::string> env = {"ZAN=" + program_.path(), "PATH=" + shared.path() + ":/usr/bin:/bin",
                                          "VISUAL=myeditor"};
    ASSERT_EQ(chown(editor.c_str(), 65534, 65534), 0);
    std::string errors;
    EXPECT_EQ(F2OnATerminal(env, errors), "") << "run";
    EXPECT_NE(errors.find(editor + ": not run: it belongs to user 65534"), std::string::npos) << errors;
    ASSERT_EQ(chown(editor.c_str(), 0, 0), 0);
    ExpectEditorRan(F2OnATerminal(env, errors));
    EXPECT_EQ(errors, "");
  }
}

TEST_F(EditorShellTest, EmptyFirstLineStartsNothing) {
  program_.Write("ZANPRO.DEF", "\r\n" + Recorder() + "\r\n");
  Start(program_.path());
  PressF2AndSee(" *ERROR* Editor could not be started ");
}

// The line ends at a carriage return: with LF-only ends the first line is
// right only when no other line follows.
TEST_F(EditorShellTest, LineFeedOnlyEndsRunTheLinesTogether) {
  program_.Write("ZANPRO.DEF", Recorder() + "\n");
  Start(program_.path());
  ExpectEditorRan(PressF2());
  program_.Write("ZANPRO.DEF", Recorder() + "\nnotes\n");
  PressF2AndSee(" *ERROR* Editor could not be started ");
}

}  // namespace
