// zancom end to end: the real executable in a headless session through
// zanrun, in a fresh directory; the screen from --screen (4,000 bytes of
// cells, cursor row, cursor column), the exit code and the files.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/console_device.h"
#include "machine/console_segment.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kBin = ZAN_BIN_DIR;
const fs::path kCorpus = fs::path(ZAN_SOURCE_DIR) / "testdata" / "corpus";
const fs::path kDumps = fs::path(ZAN_SOURCE_DIR) / "command" / "testdata" / "dosbox" / "corpus";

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
  int Run(const std::vector<std::string>& arguments) {
    const std::string dump = (dir_ / ".screen.dmp").string();
    std::vector<std::string> argv = {kBin + "/zanrun", "--screen", dump, "--", kBin + "/zancom"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      execv(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    screen_ = ReadFile(dump);
    fs::remove(dump);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

TEST_F(Zancom, ABatchNamedInABatchDoesNotReturn) {
  WriteFile(dir_ / "FIRST.BAT", "@echo off\r\necho first\r\nsecond\r\necho never\r\n");
  WriteFile(dir_ / "SECOND.BAT", "echo second\r\n");
  EXPECT_EQ(Run({"/c", "FIRST.BAT"}), 0);
  EXPECT_EQ(Row(0), "first");
  EXPECT_EQ(Row(1), "second");
  EXPECT_EQ(Row(2), "");
}

// Every corpus picture typed by the real program gives the console device's
// screen (which ansi_driver_corpus_test holds against DOSBox); where DOSBox's
// screen is that too, the program's screen is DOSBox's.
TEST_F(Zancom, TheWholeCorpusIsTypedWithoutACrash) {
  int pictures = 0, as_dosbox = 0;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
    std::string ext = e.path().extension().string();
    if (ext != ".ans" && ext != ".ANS") continue;
    SCOPED_TRACE(e.path().string());
    fs::copy_file(e.path(), dir_ / "PIC.ANS", fs::copy_options::overwrite_existing);
    ASSERT_EQ(Run({"/C", "TYPE", "PIC.ANS"}), 0);
    const Bytes file = ReadFile(e.path());
    const Bytes want = DeviceScreen(file);
    EXPECT_EQ(screen_, want);
    as_dosbox += screen_ == ReadFile(kDumps / (fs::relative(e.path(), kCorpus).string() + ".dmp"));
    ++pictures;
  }
  EXPECT_GE(pictures, 189);
  EXPECT_GE(as_dosbox, 171) << "the pictures where the rules and DOSBox agree";
  std::printf("corpus through zancom: %d pictures, %d identical to DOSBox\n", pictures, as_dosbox);
}

}  // namespace
