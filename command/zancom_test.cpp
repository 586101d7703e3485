// zancom end to end: the real executable in a headless session through
// zanrun, in a fresh directory; the screen from --screen (4,000 bytes of
// cells, cursor row, cursor column), the exit code and the files.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "machine/console/console_device.h"
#include "machine/session/console_segment.h"
#include "testing/sauce_records.h"
#include "testing/session_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kCorpus = fs::path(zantest::SourceDir()) / "testdata" / "corpus";
const fs::path kDumps = fs::path(zantest::SourceDir()) / "command" / "testdata" / "dosbox" / "corpus";

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

class Zancom : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zcXXXXXX";  // an 8.3 name: the prompt shows it in capitals
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs zancom with the arguments under zanrun in the test directory; the
  // screen lands in screen_.
  int Run(const std::vector<std::string>& arguments) { return RunIn(dir_, arguments, screen_); }
  // The same in `directory`, the screen into `screen`.
  static int RunIn(const fs::path& directory, const std::vector<std::string>& arguments, Bytes& screen) {
    const std::string dump = (directory / ".screen.dmp").string();
    std::vector<std::string> argv = {"zanrun", "--screen", dump, "--", zantest::Program("zancom")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const zantest::CommandResult run = zantest::RunCommand(argv, {.directory = directory.string()});
    screen = ReadFile(dump);
    fs::remove(dump);
    return WIFEXITED(run.wait_status) ? run.exit_code : -1;
  }

  std::string Row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(screen_.at(2 * (80 * row + c)));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  int CursorRow() const { return screen_.at(4000); }
  int CursorColumn() const { return screen_.at(4001); }

  fs::path dir_;
  Bytes screen_;
};

// The screen the console device gives for what TYPE hands it.
Bytes DeviceScreen(const Bytes& file) {
  Bytes typed(file.begin(), std::find(file.begin(), file.end(), 0x1A));
  if (std::find(typed.begin(), typed.end(), 0x0D) == typed.end()) {
    Bytes converted;
    for (std::uint8_t b : typed) {
      if (b == 0x0A) converted.push_back(0x0D);
      converted.push_back(b);
    }
    typed = converted;
  }
  auto segment = std::make_unique<machine::SegmentData>();
  machine::InitializeSegment(*segment);
  machine::ConsoleDevice device(*segment);
  device.Write(typed.data(), typed.size());
  Bytes dump(segment->video, segment->video + machine::kVideoBytes);
  dump.push_back(segment->cursor_row);
  dump.push_back(segment->cursor_column);
  return dump;
}

TEST_F(Zancom, TypePaintsThePictureAndStopsAtTheFirst1Ah) {
  WriteFile(dir_ / "pic.ans", "\x1b[1;33;44mHi\x1b[0m there\r\nrow two\x1a\x1b[2JSAUCE00");
  EXPECT_EQ(Run({"/C", "TYPE", "PIC.ANS"}), 0);
  ASSERT_EQ(screen_.size(), 4002u);
  EXPECT_EQ(Row(0), "Hi there");
  EXPECT_EQ(screen_[1], 0x1E);
  EXPECT_EQ(screen_[2 * 2 + 1], 0x07);
  EXPECT_EQ(Row(1), "row two");
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 7);
}

TEST_F(Zancom, SwitchAndCommandInAnyCaseAndNamesInAnyCase) {
  WriteFile(dir_ / "Sunset.Ans", "sun");
  EXPECT_EQ(Run({"/c", "type", "sunset.ans"}), 0);
  EXPECT_EQ(Row(0), "sun");
  EXPECT_EQ(Run({"/C", "TyPe", ("C:" + (dir_ / "SUNSET.ANS").string())}), 0);
  EXPECT_EQ(Row(0), "sun");
}

TEST_F(Zancom, TypeByTheShortAliasOfALongName) {
  WriteFile(dir_ / "a long picture name.ans", "long");
  EXPECT_EQ(Run({"/C", "TYPE", "ALONGP~1.ANS"}), 0);
  EXPECT_EQ(Row(0), "long");
}

// From a Linux shell a long name is one word: it arrives quoted, and TYPE
// and COPY take a quoted name whole. A word holding a quote is refused.
TEST_F(Zancom, LongNamesFromAShellAreQuoted) {
  WriteFile(dir_ / "My Best Picture.ans", "best");
  EXPECT_EQ(Run({"/C", "TYPE", "My Best Picture.ans"}), 0);
  EXPECT_EQ(Row(0), "best");
  EXPECT_EQ(Run({"/C", "COPY", "My Best Picture.ans", "Second Copy.ans"}), 0);
  // Made from a shell: the name as typed.
  EXPECT_EQ(ReadFile(dir_ / "Second Copy.ans"), (Bytes{'b', 'e', 's', 't'}));
  EXPECT_FALSE(fs::exists(dir_ / "SECOND COPY.ANS"));
  EXPECT_NE(Run({"/C", "TYPE", "My", "Best", "Picture.ans"}), 0) << "unquoted, the blanks part the words";
  zantest::CommandResult quoted =
      zantest::RunCommand({"zancom", "/C", "TYPE \"My Best Picture.ans\""}, {.directory = dir_.string()});
  EXPECT_EQ(quoted.exit_code, 1);
  EXPECT_NE(quoted.err.find("quote"), std::string::npos) << quoted.err;
}

TEST_F(Zancom, UnixLineEndsAreTypedAsCrLf) {
  WriteFile(dir_ / "unix.ans", "abc\ndef\n\tx");
  EXPECT_EQ(Run({"/C", "TYPE", "UNIX.ANS"}), 0);
  EXPECT_EQ(Row(0), "abc");
  EXPECT_EQ(Row(1), "def");
  EXPECT_EQ(Row(2), "        x");
  WriteFile(dir_ / "mixed.ans", "abc\r\ndef\nghi");  // a CR: typed as it is, the bare LF keeps the column
  EXPECT_EQ(Run({"/C", "TYPE", "MIXED.ANS"}), 0);
  EXPECT_EQ(Row(2), "   ghi");
}

TEST_F(Zancom, TypeFailuresGiveDosMessagesAndAFailingExitCode) {
  struct Case {
    const char* name;
    const char* message;
  };
  fs::create_directory(dir_ / "sub");
  const Case kCases[] = {
      {"MISSING.ANS",          "File not found"},
      {"*.ANS",                "Invalid filename or file not found"},
      {"PIC?.ANS",             "Invalid filename or file not found"},
      {"NODIR\\X.ANS",         "Path not found"},
      {"D:\\X.ANS",            "Invalid drive specification"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(Run({"/C", "TYPE", c.name}), 0);
    EXPECT_EQ(Row(0), c.message);
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorColumn(), 0);
  }
  EXPECT_NE(Run({"/C", "TYPE"}), 0);
  EXPECT_EQ(Row(0), "Required parameter missing");
  EXPECT_NE(Run({"/C", "FROBNICATE", "X"}), 0);
  EXPECT_EQ(Row(0), "Bad command or file name");
  // TYPE takes one name: with more it types none of them.
  WriteFile(dir_ / "a.ans", "first");
  WriteFile(dir_ / "b.ans", "second");
  EXPECT_NE(Run({"/C", "TYPE", "A.ANS", "B.ANS"}), 0);
  EXPECT_EQ(Row(0), "Too many parameters - B.ANS");
  EXPECT_EQ(Row(1), "");
}

// A command that names a host program, or any word with a switch first,
// is none DOS can run: said as DOS says it, from a shell with exit 1, and
// the program is not started.
TEST_F(Zancom, AHostProgramOrASwitchFirstIsABadCommand) {
  WriteFile(dir_ / "slash.bat", "/bin/touch RAN\r\nECHO after\r\n");
  struct Case {
    std::vector<std::string> command;
    std::string from_shell;
  };
  const Case cases[] = {
      {{"/C", "/bin/touch", "RAN"}, "zancom: /bin/touch: Bad command or file name\n"},
      {{"/C", "/bin/sleep 1"}, "zancom: /bin/sleep: Bad command or file name\n"},
      {{"/C", "/X"}, "zancom: /X: Bad command or file name\n"},
      {{"/C", "SLASH.BAT"}, "zancom: /bin/touch: Bad command or file name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[1]);
    EXPECT_EQ(Run(c.command), 1);
    const std::size_t row = c.command[1] == "SLASH.BAT" ? 2 : 0;
    EXPECT_EQ(Row(static_cast<int>(row)), "Bad command or file name");
    std::vector<std::string> argv{zantest::Program("zancom")};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    const zantest::CommandResult shell = zantest::RunCommand(argv, {.directory = dir_.string()});
    EXPECT_EQ(shell.exit_code, 1);
    EXPECT_EQ(shell.err, c.from_shell);
    EXPECT_FALSE(fs::exists(dir_ / "RAN"));
  }
  // The batch goes on after the line, as DOS's does.
  Run({"/C", "SLASH.BAT"});
  EXPECT_EQ(Row(5), "after");
}

// With its record followed (zanrun --sauce, ZAN_SAUCE=1) a picture ends
// where the record says, 1Ah or not; without, TYPE types what DOS typed:
// everything up to a 1Ah, a record without one included.
TEST_F(Zancom, AFollowedRecordEndsThePicture) {
  const std::string picture = "HELLO\r\nWORLD\r\n";
  zantest::SauceFields with_comment;
  with_comment.comment_count = 1;
  const std::string record = zantest::SauceRecord({});
  const std::string commented = zantest::SauceComments({"a comment"}) + zantest::SauceRecord(with_comment);
  struct Case {
    const char* what;
    std::string file;
    bool followed;
    std::string row2;
  };
  const Case cases[] = {
      {"no 1Ah, followed", picture + record, true, ""},
      {"no 1Ah, not followed", picture + record, false, "SAUCE00"},
      {"comments and no 1Ah, followed", picture + commented, true, ""},
      {"comments and no 1Ah, not followed", picture + commented, false, "COMNT"},
      {"a 1Ah, followed", picture + "\x1a" + commented, true, ""},
      {"a 1Ah, not followed", picture + "\x1a" + commented, false, ""},
      {"no record, followed", picture + "MORE", true, "MORE"},
      {"a file shorter than the record says, followed", "HI" + record, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "pic.ans", c.file);
    const std::string dump = (dir_ / "screen.dmp").string();
    std::vector<std::string> argv = {"zanrun", "--screen", dump};
    if (c.followed) argv.push_back("--sauce");
    for (const char* word : {"--", "", "/C", "TYPE", "PIC.ANS"}) argv.emplace_back(word);
    argv[argv.size() - 4] = zantest::Program("zancom");
    const zantest::CommandResult r = zantest::RunCommand(argv, {.directory = dir_.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    screen_ = ReadFile(dump);
    ASSERT_EQ(screen_.size(), 4002u);
    if (c.file[0] == 'H' && c.file[1] == 'E') {
      EXPECT_EQ(Row(0), "HELLO");
      EXPECT_EQ(Row(1), "WORLD");
      EXPECT_EQ(c.row2.empty() ? Row(2) : Row(2).substr(0, c.row2.size()), c.row2);
    } else {
      EXPECT_EQ(Row(0), "HI");
    }
    // ZAN_SAUCE does the same from a shell.
    zantest::CommandResult shell = zantest::RunCommand({zantest::Program("zancom"), "/C", "TYPE", "pic.ans"},
                                                       {.directory = dir_.string(), .env = {c.followed ? "ZAN_SAUCE=1" : "ZAN_SAUCE=0", "NO_COLOR=1"}});
    EXPECT_EQ(shell.out.find("SAUCE00") != std::string::npos, c.row2 == "SAUCE00" || c.row2 == "COMNT") << shell.out;
  }
}

// A read that fails is told as DOS tells it, and nothing half read is used:
// no half a batch runs, COPY leaves no destination. The file that cannot be
// read is the reading process's own memory at address 0 (EIO).
TEST_F(Zancom, ReadFailuresAreToldAsReadFaults) {
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  fs::create_symlink("/proc/self/mem", dir_ / "BAD.ANS");
  fs::create_symlink("/proc/self/mem", dir_ / "BAD.BAT");
  const std::string kReadFault = "Read fault error reading drive C";
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> rows;
  };
  const Case kCases[] = {
      {{"/C", "TYPE", "BAD.ANS"}, {kReadFault, ""}},
      {{"/C", "TYPE", (dir_ / "BAD.ANS").string()}, {kReadFault, ""}},
      {{"/C", "COPY", "BAD.ANS", "COPY.ANS"}, {kReadFault, "        0 file(s) copied", ""}},
      {{"/C", "BAD.BAT"}, {kReadFault, ""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command[1]);
    EXPECT_NE(Run(c.command), 0);
    for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(Row(static_cast<int>(r)), c.rows[r]) << r;
  }
  EXPECT_FALSE(fs::exists(dir_ / "COPY.ANS"));
}

TEST_F(Zancom, TheInstallersCopyBatch) {
  fs::create_directory(dir_ / "ART");
  WriteFile(dir_ / "ZANPRO.DO_", std::string("binary\0\x1a\r\nbytes", 15));
  WriteFile(dir_ / "TEMP.BAT", "@ECHO OFF\r\n@COPY ZANPRO.DO_ " + (dir_ / "ART").string() +
                                   "\\ZANPRO.DOC >nul\r\n");
  EXPECT_EQ(Run({"/c", "TEMP.BAT"}), 0);
  EXPECT_EQ(ReadFile(dir_ / "ART" / "ZANPRO.DOC"), ReadFile(dir_ / "ZANPRO.DO_"));
  for (int r = 0; r < 25; ++r) EXPECT_EQ(Row(r), "") << "echo off and >nul: nothing shown";
  EXPECT_EQ(CursorRow(), 0);
  // An existing destination is replaced.
  WriteFile(dir_ / "ART" / "ZANPRO.DOC", "old and longer than the new one, much longer");
  EXPECT_EQ(Run({"/c", "TEMP.BAT"}), 0);
  EXPECT_EQ(ReadFile(dir_ / "ART" / "ZANPRO.DOC"), ReadFile(dir_ / "ZANPRO.DO_"));
  // No temporary file is left behind.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "ART")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(Zancom, CopyMessagesAndFailures) {
  WriteFile(dir_ / "A.TXT", "a");
  EXPECT_EQ(Run({"/C", "COPY", "A.TXT", "B.TXT"}), 0);
  EXPECT_EQ(Row(0), "        1 file(s) copied");
  EXPECT_EQ(ReadFile(dir_ / "B.TXT"), ReadFile(dir_ / "A.TXT"));
  EXPECT_NE(Run({"/C", "COPY", "A.TXT", "a.txt"}), 0);
  EXPECT_EQ(Row(0), "File cannot be copied onto itself");
  EXPECT_EQ(Row(1), "        0 file(s) copied");
  EXPECT_NE(Run({"/C", "COPY", "NONE.TXT", "B.TXT"}), 0);
  EXPECT_EQ(Row(0), "File not found");
  EXPECT_EQ(ReadFile(dir_ / "B.TXT"), ReadFile(dir_ / "A.TXT")) << "the destination is untouched";
  EXPECT_NE(Run({"/C", "COPY", "A.TXT", "NODIR\\B.TXT"}), 0);
  EXPECT_EQ(Row(0), "Path not found");
  fs::create_directory(dir_ / "SUB");
  EXPECT_EQ(Run({"/C", "COPY", "A.TXT", "SUB"}), 0);
  EXPECT_EQ(ReadFile(dir_ / "SUB" / "A.TXT"), ReadFile(dir_ / "A.TXT"));
  EXPECT_EQ(Run({"/C", "COPY", "A.TXT", "NUL"}), 0);
}

// COPY's temporary names cannot be taken in advance: 32,000 files planted
// under every name the next 2,000 process ids once gave (the id in hex and
// 16 tries) block no copy, and none is written. A copy that cannot be made
// is a creation error.
TEST_F(Zancom, CopyTemporaryNamesCannotBeTakenInAdvance) {
  WriteFile(dir_ / "A.TXT", "the copy\r\n");
  const auto pid = static_cast<unsigned>(getpid());
  std::vector<std::string> planted_names;
  for (unsigned id = pid; id < pid + 2000; ++id) {
    for (unsigned n = 0; n < 16; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "~ZC%05X.TMP", (id + n * 0x10000u) & 0xFFFFFu);
      planted_names.emplace_back(name);
      WriteFile(dir_ / name, "");
    }
  }
  const std::size_t planted = zantest::ListFolder(dir_).size();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string copy = "B" + std::to_string(i) + ".TXT";
    EXPECT_EQ(Run({"/C", "COPY", "A.TXT", copy}), 0);
    EXPECT_EQ(Row(0), "        1 file(s) copied");
    EXPECT_EQ(ReadFile(dir_ / copy), ReadFile(dir_ / "A.TXT"));
  }
  EXPECT_EQ(zantest::ListFolder(dir_).size(), planted + 5) << "no temporary file is left";
  for (const std::string& name : planted_names) ASSERT_EQ(fs::file_size(dir_ / name), 0u) << name;
  // A folder that takes no new file, even from root.
  EXPECT_EQ(Run({"/C", "COPY", "A.TXT", "/proc/B.TXT"}), 1);
  EXPECT_EQ(Row(0), "File creation error");
  EXPECT_EQ(Row(1), "        0 file(s) copied");
}

TEST_F(Zancom, BatchWithEchoOnShowsThePromptOfTheDosDirectory) {
  WriteFile(dir_ / "A.TXT", "a");
  WriteFile(dir_ / "RUN.BAT",
            "echo hello\r\nREM quiet\r\n@echo hidden\r\nECHO.\r\nbogus\nECHO OFF\r\necho after\r\n");
  EXPECT_NE(Run({"/C", "RUN.BAT"}), 0) << "a command failed";
  std::string prompt = "C:";
  for (const auto& part : dir_) {
    if (part != "/") prompt.append("\\").append(part.string());
  }
  for (char& c : prompt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> want = {
      "", prompt + ">echo hello", "hello", "", prompt + ">REM quiet", "hidden", "",
      prompt + ">ECHO.", "", "", prompt + ">bogus", "Bad command or file name", "",
      prompt + ">ECHO OFF", "after", ""};
  for (std::size_t r = 0; r < want.size(); ++r) EXPECT_EQ(Row(static_cast<int>(r)), want[r]) << r;
}

// A batch line longer than DOS's 127 bytes is not run cut, where it would
// copy onto a shorter name: the batch stops there and names the line. One
// of 120 bytes runs.
TEST_F(Zancom, ABatchLineTooLongRunsNothingAndNamesTheLine) {
  WriteFile(dir_ / "SRC.TXT", "new\r\n");
  fs::create_directory(dir_ / "F");
  const std::string copy = "COPY SRC.TXT F\\";
  const std::string fits_name(120 - copy.size(), 'A');
  const std::string fits = copy + fits_name;
  const std::string victim(127 - copy.size(), 'V');  // where the cut line would copy
  const std::string too_long = copy + victim + "-AND-BACK.TXT";
  ASSERT_EQ(fits.size(), 120u);
  ASSERT_EQ(too_long.size(), 140u);
  WriteFile(dir_ / "LONG.BAT", "@ECHO OFF\r\n" + fits + "\r\n" + too_long + "\r\nECHO never\r\n");
  EXPECT_EQ(Run({"/C", "LONG.BAT"}), 1);
  EXPECT_EQ(Row(0), "        1 file(s) copied");
  EXPECT_EQ(Row(1), " *LINE TOO LONG* in LONG.BAT, line 3: not run");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(ReadFile(dir_ / "F" / fits_name), ReadFile(dir_ / "SRC.TXT"));
  EXPECT_EQ(zantest::ListFolder(dir_ / "F").size(), 1u) << "nothing but the line that fits was run";
  // From a shell into a pipe: the line on standard error, exit status 1.
  const zantest::CommandResult piped =
      zantest::RunCommand({zantest::Program("zancom"), "/C", "LONG.BAT"},
                          {.directory = dir_.string(), .env = {"NO_COLOR=1"}});
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(piped.err, "zancom: *LINE TOO LONG* in LONG.BAT, line 3: not run\n");
  EXPECT_EQ(piped.out, "        1 file(s) copied\n");
}

TEST_F(Zancom, RedirectionToNulToAFileAndAppending) {
  WriteFile(dir_ / "A.TXT", "line\r\n");
  WriteFile(dir_ / "R.BAT",
            "@echo off\r\necho one >out.txt\r\necho two>>OUT.TXT\r\ntype a.txt >> out.txt\r\n"
            "echo gone >nul\r\ncopy a.txt b.txt >NUL\r\necho shown\r\n");
  EXPECT_EQ(Run({"/c", "r.bat"}), 0);
  EXPECT_EQ(Row(0), "shown");
  EXPECT_EQ(Row(1), "");
  const Bytes out = ReadFile(dir_ / "OUT.TXT");
  EXPECT_EQ(std::string(out.begin(), out.end()), "one \r\ntwo\r\nline\r\n");
  EXPECT_TRUE(fs::exists(dir_ / "B.TXT"));
}

TEST_F(Zancom, ARedirectionAloneMakesItsFileAndTakesNoMoreOutput) {
  WriteFile(dir_ / "OLD.TXT", "old\r\n");
  WriteFile(dir_ / "R.BAT", "@echo off\r\n>new.txt\r\necho one\r\n>>old.txt\r\necho two\r\n>NUL\r\necho three\r\n");
  EXPECT_EQ(Run({"/C", "R.BAT"}), 0);
  EXPECT_EQ(Row(0), "one");
  EXPECT_EQ(Row(1), "two");
  EXPECT_EQ(Row(2), "three");
  ASSERT_TRUE(fs::exists(dir_ / "NEW.TXT"));
  EXPECT_EQ(fs::file_size(dir_ / "NEW.TXT"), 0u);
  const Bytes old = ReadFile(dir_ / "OLD.TXT");
  EXPECT_EQ(std::string(old.begin(), old.end()), "old\r\n");
}

// In a shared folder a redirection never follows a link another user
// planted, nor writes that user's file: "File creation error", as every
// failed redirection says.
TEST_F(Zancom, ARedirectionInASharedFolderWritesNoOtherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
  const zantest::CommandResult planted = zantest::RunAsSecondUser(
      "umask 0; echo theirs > THEIRS.TXT; ln -s THEIRS.TXT OUT.TXT; echo theirs > LOG.TXT", dir_.string());
  if (planted.exit_code == -1) GTEST_SKIP() << planted.err;
  ASSERT_EQ(planted.exit_code, 0) << planted.err;
  for (const char* command : {"ECHO x >OUT.TXT", "ECHO x >LOG.TXT", "ECHO x >>LOG.TXT"}) {
    SCOPED_TRACE(command);
    Run({"/C", command});
    EXPECT_EQ(Row(0), "File creation error");
  }
  for (const char* name : {"THEIRS.TXT", "LOG.TXT"}) {
    const Bytes kept = ReadFile(dir_ / name);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "theirs\n") << name;
  }
}

// A folder link another user planted in a shared folder is not followed
// wherever it lies on the path, not only as the last name: the user's
// private file behind it is never written, by a redirection or by COPY.
TEST_F(Zancom, AFolderLinkPlantedEarlierInThePathIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  zantest::TempDir outside;
  const fs::path private_folder = fs::path(outside.path()) / "private";
  ASSERT_TRUE(fs::create_directory(private_folder));
  ASSERT_EQ(chmod(private_folder.c_str(), 0700), 0);
  WriteFile(private_folder / "notes.txt", "my private notes\n");
  WriteFile(dir_ / "a", "the copy's source\r\n");
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
  const zantest::CommandResult planted = zantest::RunAsSecondUser("ln -s '" + private_folder.string() + "' pl", dir_.string());
  if (planted.exit_code == -1) GTEST_SKIP() << planted.err;
  ASSERT_EQ(planted.exit_code, 0) << planted.err;
  struct {
    const char* command;
    const char* said;
    const char* then;
  } const cases[] = {
      {"ECHO x > pl/notes.txt", "File creation error", ""},
      {"ECHO x >> pl/notes.txt", "File creation error", ""},
      {"COPY a pl/notes.txt", "File creation error", "        0 file(s) copied"},
      {"COPY a pl\\new.txt", "File creation error", "        0 file(s) copied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Run({"/C", c.command});
    EXPECT_EQ(Row(0), c.said);
    EXPECT_EQ(Row(1), c.then);
  }
  const Bytes kept = ReadFile(private_folder / "notes.txt");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "my private notes\n");
  EXPECT_FALSE(fs::exists(private_folder / "new.txt"));
  // The user's own link there is the user's to follow.
  ASSERT_EQ(symlink(private_folder.c_str(), (dir_ / "mine").c_str()), 0);
  Run({"/C", "COPY a mine/notes.txt"});
  const Bytes copied = ReadFile(private_folder / "notes.txt");
  EXPECT_EQ(std::string(copied.begin(), copied.end()), "the copy's source\r\n");
}

// Under a file-size limit the session fits in (ulimit -f 10000, usual in
// batch and CI sandboxes) a long-named picture types by its alias; under one
// too small for the session each program says so in one line and exits
// non-zero, never ended by SIGXFSZ.
TEST_F(Zancom, FileSizeLimits) {
  WriteFile(dir_ / "A long picture name.ans", "\x1b[1;33mSUNSET\x1b[0m\r\n");
  const std::string zanrun = zantest::Program("zanrun"), zancom = zantest::Program("zancom");
  const zantest::CommandResult fits = zantest::RunCommand(
      {"sh", "-c", "ulimit -f 10000 && exec \"$0\" --text -- \"$1\" /C TYPE ALONGP~1.ANS", zanrun, zancom},
      {.directory = dir_.string()});
  EXPECT_EQ(fits.exit_code, 0) << fits.err;
  EXPECT_NE(fits.out.find("SUNSET"), std::string::npos) << fits.out;
  // The browser over 20,000 long names, and the picture it shows by alias.
  {
    std::vector<std::thread> writers;  // four at a time: making 20,000 files is most of the test's time
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([this, w] {
        for (int i = w; i < 20000; i += 4) {
          WriteFile(dir_ / ("a rather long name of a picture in the collection " + std::to_string(i) + ".ans"), "x");
        }
      });
    }
    for (std::thread& t : writers) t.join();
  }
  const zantest::CommandResult browser = zantest::RunCommand(
      {"sh", "-c", "ulimit -f 10000 && exec \"$0\" --keys '{HOME}{ENTER}' --text -- \"$1\"", zanrun,
       zantest::Program("zanpro")},
      {.directory = dir_.string(), .env = {"ZAN=" + zantest::BinDir()}});
  EXPECT_EQ(browser.exit_code, 0) << browser.err;
  EXPECT_NE(browser.out.find("SUNSET"), std::string::npos) << browser.out.substr(0, 400);
  // The four under the small limit at once.
  const std::vector<std::string> programs = {zanrun, zancom, zantest::Program("zanpro"), zantest::Program("zanc")};
  std::vector<zantest::CommandResult> small(programs.size());
  std::vector<std::thread> runs;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const std::string& program = programs[p];
    const std::vector<std::string> argv =
        program == zanrun ? std::vector<std::string>{"sh", "-c", "ulimit -f 100 && exec \"$0\" -- \"$1\"", zanrun, zancom}
        : program == zantest::Program("zanpro")
            ? std::vector<std::string>{"sh", "-c", "ulimit -f 100 && exec \"$0\"", program}
            : std::vector<std::string>{"sh", "-c", "ulimit -f 100 && exec \"$0\" /C TYPE ALONGP~1.ANS", program};
    runs.emplace_back([&small, p, argv, this] { small[p] = zantest::RunCommand(argv, {.directory = dir_.string()}); });
  }
  for (std::thread& t : runs) t.join();
  for (std::size_t p = 0; p < programs.size(); ++p) {
    SCOPED_TRACE(programs[p]);
    EXPECT_TRUE(WIFEXITED(small[p].wait_status)) << "ended by a signal: " << small[p].exit_code;
    EXPECT_NE(small[p].exit_code, 0);
    EXPECT_NE(small[p].err.find("file-size limit"), std::string::npos) << small[p].err;
    EXPECT_EQ(std::count(small[p].err.begin(), small[p].err.end(), '\n'), 1) << small[p].err;
  }
}

// From a host shell the command line may be of any length: a picture 300
// bytes deep types (the batch line of the README over a deep collection),
// and COPY to a long path writes the file named, never the one its first
// 126 bytes name.
TEST_F(Zancom, ACommandLineOfAnyLengthFromAHostShell) {
  fs::path deep = dir_;
  for (int i = 0; i < 14; ++i) deep /= "folder of pictures " + std::to_string(i);
  fs::create_directories(deep);
  ASSERT_GT(deep.string().size(), 300u);
  WriteFile(deep / "Night Sky over the City.ans", "\x1b[1;33mNIGHT\x1b[0m\r\n");
  EXPECT_EQ(Run({"/C", "TYPE", (deep / "Night Sky over the City.ans").string()}), 0);
  EXPECT_EQ(Row(0), "NIGHT");
  WriteFile(deep / "src.txt", "new text\r\n");
  WriteFile(deep / "notes.txt", "the user's notes\r\n");
  EXPECT_EQ(Run({"/C", "COPY", (deep / "src.txt").string(), (deep / "notes.bak").string()}), 0);
  EXPECT_EQ(Row(0), "        1 file(s) copied");
  const Bytes notes = ReadFile(deep / "notes.txt");
  EXPECT_EQ(std::string(notes.begin(), notes.end()), "the user's notes\r\n");
  const Bytes copied = ReadFile(deep / "notes.bak");  // the stem of notes.txt
  EXPECT_EQ(std::string(copied.begin(), copied.end()), "new text\r\n");
}

TEST_F(Zancom, ABatchNamedInABatchDoesNotReturn) {
  WriteFile(dir_ / "FIRST.BAT", "@echo off\r\necho first\r\nsecond\r\necho never\r\n");
  WriteFile(dir_ / "SECOND.BAT", "echo second\r\n");
  EXPECT_EQ(Run({"/c", "FIRST.BAT"}), 0);
  EXPECT_EQ(Row(0), "first");
  EXPECT_EQ(Row(1), "second");
  EXPECT_EQ(Row(2), "");
}

// What zancom /C TYPE `picture` prints to a terminal of its own (a pty),
// with `env` added.
std::string TypedOnATerminal(const fs::path& picture, const std::vector<std::string>& env) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pty";
  const std::string slave_name = ptsname(master);
  std::vector<std::string> strings{"TERM=xterm", "ZAN_TRUECOLOR=0"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ZANRT_", 6) != 0 && std::strncmp(*e, "TERM=", 5) != 0) strings.emplace_back(*e);
  }
  strings.insert(strings.end(), env.begin(), env.end());
  const std::string zancom = zantest::Program("zancom");
  const std::string path = picture.string();
  std::vector<char*> argv{const_cast<char*>(zancom.c_str()), const_cast<char*>("/C"), const_cast<char*>("TYPE"),
                          const_cast<char*>(path.c_str()), nullptr};
  std::vector<char*> envp;
  for (std::string& x : strings) envp.push_back(x.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &ws);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program and its terminal are gone
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  waitpid(pid, nullptr, 0);
  return out;
}

// A picture whose record asks for iCE colours, followed with ZAN_SAUCE:
// the cells with bit 7 show a bright background (green 42 becomes 102) in
// piped text and on a terminal; without the setting, they blink as ever.
TEST_F(Zancom, AnIceRecordFollowedBrightensBackgroundsInPipedTextAndOnATerminal) {
  const fs::path picture = kCorpus / "gh-enigma-bbs" / "activitypub_msg_browser.ans";
  const std::string blinking = "\x1b[30;42;5m%VM1", bright = "\x1b[30;102m%VM1";
  struct Case {
    std::vector<std::string> env;
    bool bright;
  };
  const Case cases[] = {
      {{}, false},
      {{"ZAN_SAUCE=0"}, false},
      {{"ZAN_SAUCE=1"}, true},
      {{"ZAN_SAUCE=1", "ZAN_BRIGHT_BACKGROUND=0"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env{"ZAN_TRUECOLOR=0"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const std::string label = c.env.empty() ? "no setting" : c.env.back();
    const zantest::CommandResult piped = zantest::RunCommand({zantest::Program("zancom"), "/C", "TYPE", picture.string()},
                                                             {.directory = dir_.string(), .env = env});
    EXPECT_EQ(piped.exit_code, 0) << label << piped.err;
    const std::string shown = TypedOnATerminal(picture, c.env);
    for (const std::string* out : {&piped.out, &shown}) {
      EXPECT_EQ(out->find(c.bright ? bright : blinking) != std::string::npos, true) << label << "\n" << *out;
      EXPECT_EQ(out->find(c.bright ? blinking : bright), std::string::npos) << label;
    }
  }
}

// Every corpus picture typed by the real program gives the console device's
// screen (which ansi_driver_corpus_test holds against DOSBox); where DOSBox's
// screen is that too, the program's screen is DOSBox's.
TEST_F(Zancom, TheWholeCorpusIsTypedWithoutACrash) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
    std::string ext = e.path().extension().string();
    if (ext == ".ans" || ext == ".ANS") files.push_back(e.path());
  }
  // Four pictures typed at a time, each run in a folder of its own.
  std::vector<Bytes> screens(files.size());
  std::vector<int> codes(files.size(), -1);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> typists;
  for (int t = 0; t < 4; ++t) {
    typists.emplace_back([&, t] {
      const fs::path folder = dir_ / ("T" + std::to_string(t));
      fs::create_directory(folder);
      for (std::size_t i; (i = next++) < files.size();) {
        fs::copy_file(files[i], folder / "PIC.ANS", fs::copy_options::overwrite_existing);
        codes[i] = RunIn(folder, {"/C", "TYPE", "PIC.ANS"}, screens[i]);
      }
    });
  }
  for (std::thread& t : typists) t.join();
  int pictures = 0, as_dosbox = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].string());
    ASSERT_EQ(codes[i], 0);
    const Bytes file = ReadFile(files[i]);
    const Bytes want = DeviceScreen(file);
    EXPECT_EQ(screens[i], want);
    as_dosbox += screens[i] == ReadFile(kDumps / (fs::relative(files[i], kCorpus).string() + ".dmp"));
    ++pictures;
  }
  EXPECT_GE(pictures, 189);
  EXPECT_GE(as_dosbox, 171) << "the pictures where the rules and DOSBox agree";
  std::printf("corpus through zancom: %d pictures, %d identical to DOSBox\n", pictures, as_dosbox);
}

// The line-end rule looks at the whole text up to the first 1Ah, however far
// past the window of bytes TYPE holds the first CR stands.
TEST_F(Zancom, LineEndsAreDecidedByTheWholeTextInBoundedMemory) {
  const std::string lines = [] {
    std::string t;
    while (t.size() < 200 * 1024) t += "\x1b[1;3" + std::to_string(t.size() % 7) + "mline of text\n";
    return t;
  }();
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"LF only, longer than the window", lines},
      {"a CR far past the window", lines.substr(0, 150 * 1024) + "\r" + lines.substr(150 * 1024)},
      {"a CR only after the 1Ah", lines.substr(0, 150 * 1024) + "\x1a\r\n" + lines},
      {"a 1Ah past the window, no CR before it", lines.substr(0, 100 * 1024) + "\x1a" + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "BIG.ANS", c.file);
    ASSERT_EQ(Run({"/C", "TYPE", "BIG.ANS"}), 0);
    EXPECT_EQ(screen_, DeviceScreen(Bytes(c.file.begin(), c.file.end())));
  }
}

TEST_F(Zancom, AFailedRedirectedWriteFailsTheCommand) {
  WriteFile(dir_ / "A.TXT", "some text\r\n");
  const std::vector<std::string> commands[] = {
      {"/C", "TYPE", "A.TXT", ">\\dev\\full"},
      {"/C", "ECHO", "hello", ">\\dev\\full"},
      {"/C", "TYPE", "A.TXT", ">>\\dev\\full"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[1] + " " + command[3]);
    EXPECT_NE(Run(command), 0);
    EXPECT_EQ(Row(0), "Insufficient disk space");
    EXPECT_EQ(Row(1), "");
  }
}

// zancom on its own, TYPE or COPY reading a fifo that the test feeds; the
// test ends it with SIGTERM and times how long it takes to go.
class ZancomOnAFifo : public Zancom {
 protected:
  void SetUp() override {
    Zancom::SetUp();
    fifo_ = (dir_ / "STREAM.ANS").string();
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    // Opened for both ends by the test, so zancom never sees an end.
    feed_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed_, 0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(feed_);
    Zancom::TearDown();
  }
  void Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {zantest::Program("zancom")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = zantest::StartCommand(argv, dir_.string());
  }
  // Writes `bytes` in pieces; zancom must be reading for this to return.
  void Feed(const std::string& piece, std::size_t bytes) {
    for (std::size_t n = 0; n < bytes; n += piece.size()) {
      ASSERT_EQ(write(feed_, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
  }
  // Until zancom has read everything fed and sleeps (in its next read).
  void UntilDrainedAndAsleep() {
    for (;;) {
      int unread = 0;
      ASSERT_EQ(ioctl(feed_, FIONREAD, &unread), 0);
      if (unread == 0 && zantest::Asleep(pid_)) return;
      sched_yield();
    }
  }
  long PeakKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }
  // SIGTERM, then the milliseconds until zancom has ended (-1: not in 5 s).
  double TerminateAndTime(int& status) {
    const auto start = std::chrono::steady_clock::now();
    kill(pid_, SIGTERM);
    for (;;) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return ms;
      }
      if (ms > 5000) return -1;
      sched_yield();
    }
  }

  std::string fifo_;
  int feed_ = -1;
  pid_t pid_ = -1;
};

TEST_F(ZancomOnAFifo, TypeOfAnEndlessLfOnlyStreamKeepsItsMemoryAndAnswersSigterm) {
  Start({"/C", "TYPE", "STREAM.ANS"});
  const std::string line = std::string(79, 'x') + "\n";
  std::string piece;
  while (piece.size() < 64 * 1024) piece += line;
  Feed(piece, 8u << 20);
  const long early = PeakKiB();
  Feed(piece, 64u << 20);
  const long late = PeakKiB();
  EXPECT_LT(late - early, 1024) << "peak RSS grew from " << early << " to " << late << " KiB";
  int status = 0;
  const double ms = TerminateAndTime(status);
  EXPECT_GE(ms, 0) << "still running 5 s after SIGTERM";
  EXPECT_LT(ms, 100);
  // Its clean-up done, it ends by the signal itself, as a shell expects.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST_F(ZancomOnAFifo, SigtermEndsACommandThatWaitsOnAQuietPipe) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"TYPE", {"/C", "TYPE", "STREAM.ANS"}},
      {"COPY", {"/C", "COPY", "STREAM.ANS", "OUT"}},
  };
  fs::create_directory(dir_ / "OUT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.arguments);
    Feed("some text\n", 10);
    UntilDrainedAndAsleep();
    int status = 0;
    const double ms = TerminateAndTime(status);
    EXPECT_GE(ms, 0) << "still running 5 s after SIGTERM";
    EXPECT_LT(ms, 100);
    EXPECT_TRUE(fs::is_empty(dir_ / "OUT")) << "COPY's temporary file is gone with it";
  }
}

}  // namespace
