// The file channel and the screen image files, run in the test process on a
// console of its own, in a fresh current directory.
#include "platform/files.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/pc_instance.h"
#include "testing/in_process_console.h"
#include "testing/session_support.h"

namespace {

// Each test gets a fresh temporary directory as the current one, but the console, the open
// channel, the screen and error_value belong to the process and outlive the test. SetUp therefore
// puts the channel and the error value back to a known state.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zantest::UseInProcessConsole();
    // Static, so that pointers to these strings stay valid after SetUp returns.
    static char program[] = "zan";
    static char* argv[] = {program, nullptr};
    StartProgram(1, argv);
    char buffer[PATH_MAX];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    // Kept before the chdir, since TearDown has no other way to know where to go back to.
    saved_directory_ = buffer;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    CloseFile();  // whatever an earlier test left open
    // Must follow CloseFile, which sets 95 when nothing is open.
    error_value = 0;
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the channel is closed and the process
    // has left the directory by the time dir_ goes away.
    CloseFile();
    (void)!chdir(saved_directory_.c_str());
  }
  static machine::SegmentData& Segment() { return zantest::InProcessSegment(); }

  zantest::TempDir dir_;
  std::string saved_directory_;
};

enum class Op { kOpenForReading, kOpenForWriting, kReadLine, kWriteText, kCloseFile, kDeleteFile, kRunProgram };

// For kReadLine the argument is compared with the line returned and not passed in; for kCloseFile
// it is ignored.
struct Step {
  Op op;
  const char* argument;  // the name, the text written, or the line expected
  int error;             // the error value afterwards (it is 0 before every step)
};

struct ChannelCase {
  const char* what;
  std::vector<Step> steps;
};

// Plays each case as a script on the one channel. The codes tell the states apart: 95 is a close
// with nothing open, 97 a write when not open for writing, 98 a read when not open for reading, 99
// the end of the file, 254 an open while another file is open. A failed open leaves the channel
// closed, which the cases show by a following close that gives 95.
TEST_F(FilesTest, ChannelStatesAndTheirCodes) {
  dir_.Write("LINES.TXT", "ONE\r\nTWO\r\n");
  dir_.Write("EMPTY.TXT", "");
  // On a POSIX host, removing a file depends on the directory's permissions and not the file's.
  // The 5 expected for deleting this one must therefore come from a look at the file's own mode.
  dir_.Write("LOCKED.TXT", "KEEP", 0444);
  const ChannelCase cases[] = {
      {"close while closed", {{Op::kCloseFile, "", 95}}},
      {"close twice", {{Op::kOpenForReading, "LINES.TXT", 0}, {Op::kCloseFile, "", 0}, {Op::kCloseFile, "", 95}}},
      {"open a missing file, then close", {{Op::kOpenForReading, "NOSUCH.TXT", 2}, {Op::kCloseFile, "", 95}}},
      {"open in a missing directory", {{Op::kOpenForReading, "NODIR\\X.TXT", 3}, {Op::kCloseFile, "", 95}}},
      {"open on another drive", {{Op::kOpenForWriting, "D:X.TXT", 15}, {Op::kCloseFile, "", 95}}},
      {"a second open leaves the first file open and unchanged",
       {{Op::kOpenForReading, "LINES.TXT", 0},
        {Op::kReadLine, "ONE", 0},
        {Op::kOpenForReading, "EMPTY.TXT", 254},
        {Op::kOpenForWriting, "OUT.TXT", 254},
        {Op::kReadLine, "TWO", 0},
        {Op::kReadLine, "", 99},
        {Op::kCloseFile, "", 0}}},
      {"open while writing",
       {{Op::kOpenForWriting, "OUT.TXT", 0},
        {Op::kOpenForWriting, "OUT2.TXT", 254},
        {Op::kOpenForReading, "LINES.TXT", 254},
        {Op::kWriteText, "AB\r\n", 0},
        {Op::kCloseFile, "", 0}}},
      {"write while closed", {{Op::kWriteText, "X", 97}}},
      {"write while reading", {{Op::kOpenForReading, "LINES.TXT", 0}, {Op::kWriteText, "X", 97}, {Op::kCloseFile, "", 0}}},
      {"read while closed", {{Op::kReadLine, "", 98}}},
      {"read while writing", {{Op::kOpenForWriting, "OUT3.TXT", 0}, {Op::kReadLine, "", 98}, {Op::kCloseFile, "", 0}}},
      {"end of file, again and again",
       {{Op::kOpenForReading, "EMPTY.TXT", 0}, {Op::kReadLine, "", 99}, {Op::kReadLine, "", 99}, {Op::kCloseFile, "", 0}}},
      {"a device is no file to write", {{Op::kOpenForWriting, "/dev/full", 5}, {Op::kWriteText, "ABC", 97}, {Op::kCloseFile, "", 95}}},
      {"writing a read-only file", {{Op::kOpenForWriting, "LOCKED.TXT", 5}, {Op::kCloseFile, "", 95}}},
      {"deleting a missing file", {{Op::kDeleteFile, "NOSUCH.TXT", 2}}},
      {"deleting a read-only file", {{Op::kDeleteFile, "LOCKED.TXT", 5}}},
      {"a program that cannot start", {{Op::kRunProgram, "C:\\NOSUCH\\ZANC.EXE", 255}}},
  };
  for (const ChannelCase& c : cases) {
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      // A successful channel call leaves the value alone, so without this an earlier step's code
      // would still stand and look like this step's.
      error_value = 0;
      Text line;
      switch (s.op) {
        case Op::kOpenForReading: OpenForReading(s.argument); break;
        case Op::kOpenForWriting: OpenForWriting(s.argument); break;
        case Op::kReadLine: line = ReadLine(); break;
        case Op::kWriteText: WriteText(s.argument); break;
        case Op::kCloseFile: CloseFile(); break;
        case Op::kDeleteFile: DeleteFile(s.argument); break;
        case Op::kRunProgram: RunProgram(s.argument, " TOKN X"); break;
      }
      EXPECT_EQ(error_value, s.error) << c.what << ", step " << i + 1;
      if (s.op == Op::kReadLine) {
        EXPECT_EQ(std::string(line.view()), s.argument) << c.what << ", step " << i + 1;
      }
    }
    // Lets the next case start with a closed channel even when a case ends early or fails. The 95
    // this may set is wiped before the next step.
    CloseFile();
  }
  // Refused opens must have no effect on the disk: OUT2.TXT was only ever asked for while another
  // file was open, so it must not have been created. The refused write to LOCKED.TXT must not have
  // emptied it either.
  EXPECT_FALSE(dir_.Exists("OUT2.TXT"));
  EXPECT_EQ(dir_.Read("OUT.TXT"), "AB\r\n");
  EXPECT_EQ(dir_.Read("LOCKED.TXT"), "KEEP");
}

// Any value other than 0 would do for the start; a call that cleared the error value on success
// would turn the 42 into 0.
TEST_F(FilesTest, SuccessLeavesTheErrorValueAsItWas) {
  dir_.Write("A.TXT", "X\r\n");
  error_value = 42;
  // The lower-case name must find A.TXT, even where the host tells case apart.
  OpenForReading("a.txt");
  EXPECT_EQ(ReadLine().view(), "X");
  CloseFile();
  OpenForWriting("B.TXT");
  WriteText("Y");
  CloseFile();
  DeleteFile("B.TXT");
  EXPECT_EQ(error_value, 42);
  EXPECT_FALSE(dir_.Exists("B.TXT"));
}

// The bytes are a std::string built with a length where needed, since a NUL may stand in the
// middle of them.
struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<std::pair<std::string, int>> lines;  // text and error value, call by call
};

// CR or NUL ends a line, a line feed is dropped but counted, and 80 bytes without an end give 96.
// The end of the file gives 99 together with whatever was gathered. In "AB\r\nCD\r\n" the second
// call reads the line feed left by the first, drops it and returns CD; the third finds only a line
// feed and returns an empty line with 99.
TEST_F(FilesTest, ReadLineFollowsItsAlgorithm) {
  // One byte either side of the limit. With 79 the CR is the 80th byte and still ends the line
  // whole; with 80 the line is cut first, and the CR left behind gives an empty line on the next
  // call.
  const std::string x79(79, 'x'), x80(80, 'x');
  // The cut falls only on a byte that is kept. With a line feed first, the 79th x is the 80th byte
  // read and the line stops there with 96. With 79 x and then a line feed, the 80th byte is
  // dropped, so one more is read: y joins the line, 96 is set, and z is left for the next call.
  const LineCase cases[] = {
      {"CR LF lines", "AB\r\nCD\r\n", {{"AB", 0}, {"CD", 0}, {"", 99}}},
      {"LF only: line feeds are dropped, lines run together", "AB\nCD\n", {{"ABCD", 99}}},
      {"a NUL ends the line", std::string("AB\0CD\r", 6), {{"AB", 0}, {"CD", 0}, {"", 99}}},
      {"a CR alone", "\rAB\r", {{"", 0}, {"AB", 0}, {"", 99}}},
      {"an 80-byte line is cut and its CR read next", x80 + "\r\nNEXT\r\n", {{x80, 96}, {"", 0}, {"NEXT", 0}, {"", 99}}},
      {"a 79-byte line is whole", x79 + "\r\n", {{x79, 0}, {"", 99}}},
      {"an 81-byte line goes on in the next call", x80 + "y\r\n", {{x80, 96}, {"y", 0}, {"", 99}}},
      {"a line feed counts towards the 80", "\n" + x79 + "\r", {{x79, 96}, {"", 0}, {"", 99}}},
      {"a line feed in 80th place does not let the line run on", x79 + "\nyz\r", {{x79 + "y", 96}, {"z", 0}, {"", 99}}},
      {"a last line without CR", "AB\r\nCD", {{"AB", 0}, {"CD", 99}, {"", 99}}},
      {"an empty file", "", {{"", 99}}},
      {"bytes above 7Fh and control bytes are kept", "\x01\x1b[0m\xb0\xff\r", {{"\x01\x1b[0m\xb0\xff", 0}}},
  };
  for (const LineCase& c : cases) {
    dir_.Write("LINES.TXT", c.bytes);
    error_value = 0;
    OpenForReading("LINES.TXT");
    // Stops the test here, since the reads below would only give 98 on a closed channel.
    ASSERT_EQ(error_value, 0) << c.what;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      error_value = 0;
      Text line = ReadLine();
      EXPECT_EQ(std::string(line.view()), c.lines[i].first) << c.what << ", call " << i + 1;
      EXPECT_EQ(error_value, c.lines[i].second) << c.what << ", call " << i + 1;
    }
    CloseFile();
  }
}

// A test picture of 25 rows of 80 two-byte cells. As 7 is odd, any 256 bytes in a row hold every
// value once, NUL, CR and LF among them, so a save or restore that treated the bytes as text would
// show. Image(3) begins 3, 10, 17. Images of seeds that differ modulo 256 differ at every
// position.
std::string Image(std::uint8_t seed) {
  std::string image(4000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return image;
}

void LoadVideo(const std::string& image) {
  // Nothing checks the length here: the image must not be longer than video memory.
  std::copy(image.begin(), image.end(), zantest::InProcessSegment().video);
}

std::string Video() {
  const std::uint8_t* v = zantest::InProcessSegment().video;
  // The length is given outright, because a picture holds NUL bytes.
  return std::string(reinterpret_cast<const char*>(v), 4000);
}

TEST_F(FilesTest, ScreenImagesAreTheVideoMemoryByteForByte) {
  const std::string picture = Image(3);
  LoadVideo(picture);
  // Unlike the channel calls, the screen calls set the value to 0 on success; starting from 77
  // proves that they do.
  error_value = 77;
  SaveScreen("ZANMENU.DAT");
  EXPECT_EQ(error_value, 0);
  EXPECT_EQ(dir_.Read("ZANMENU.DAT"), picture);

  // A file of that name in another case that this program did not make is
  // the user's: neither emptied nor twinned (80 in the error value).
  dir_.Write("zansave.dat", std::string(5000, 'z'));
  SaveScreen("ZANSAVE.DAT");
  EXPECT_EQ(error_value, 80);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"ZANMENU.DAT", "zansave.dat"}));
  EXPECT_EQ(dir_.Read("zansave.dat"), std::string(5000, 'z'));

  machine::SegmentData& s = Segment();
  MoveCursor(12, 34);
  current_colour = 0x4C;
  // Puts a different picture up, so that the match below can only come from the file.
  LoadVideo(Image(90));
  error_value = 77;
  RestoreScreen("ZANMENU.DAT");
  EXPECT_EQ(error_value, 0);
  EXPECT_EQ(Video(), picture);
  EXPECT_EQ(s.cursor_row, 12);
  EXPECT_EQ(s.cursor_column, 34);
  EXPECT_EQ(current_colour, 0x4C);
}

// A restore copies at most 4000 bytes over the start of video memory and leaves the rest alone.
// The ten-byte file replaces five cells, and byte 10 onwards stays as it was.
TEST_F(FilesTest, RestoringShortLongAndMissingImages) {
  const std::string before = Image(11);
  struct Case {
    const char* what;
    std::string file;  // empty: no file at all
    int error;
    std::string after;
  };
  const std::string ten = "ABCDEFGHIJ";
  const Case cases[] = {
      {"a short file replaces only its cells", ten, 0, ten + before.substr(10)},
      {"an empty file changes nothing", std::string(), 0, before},
      {"a long file gives only its first 4000 bytes", Image(5) + "TRAILING", 0, Image(5)},
  };
  machine::SegmentData& s = Segment();
  for (const Case& c : cases) {
    dir_.Write("IMAGE.DAT", c.file);
    LoadVideo(before);
    s.cursor_row = 3;
    s.cursor_column = 4;
    error_value = 77;
    // Lower case on purpose: the name must find IMAGE.DAT.
    RestoreScreen("image.dat");
    EXPECT_EQ(error_value, c.error) << c.what;
    EXPECT_EQ(Video(), c.after) << c.what;
    EXPECT_EQ(s.cursor_row, 3) << c.what << ": the bytes after video memory are the cursor";
    EXPECT_EQ(s.cursor_column, 4) << c.what;
  }
  LoadVideo(before);
  // A restore that cannot open its file must leave the picture on the screen untouched.
  RestoreScreen("NOSUCH.DAT");
  EXPECT_EQ(error_value, 2);
  EXPECT_EQ(Video(), before);
  SaveScreen("NODIR\\X.DAT");
  EXPECT_EQ(error_value, 3);
  SaveScreen("/dev/full");
  EXPECT_EQ(error_value, 5) << "a device is no screen image file";
}

// A file size limit makes the host store fewer bytes than asked, as a full
// disk does.
class ShortWrites {
 public:
  // The limit holds for the whole process, so keep the object's life short: every file written
  // meanwhile is cut as well.
  explicit ShortWrites(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit is lowered. An ordinary process may not raise a hard limit again, and
    // the destructor could then not undo it.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    // By default SIGXFSZ ends the process. Ignored, it lets a write store what fits, and a write
    // with no room left fails with an error.
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~ShortWrites() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  // A copy would put the limit and the handler back a second time, perhaps while the original
  // still needs them.
  ShortWrites(const ShortWrites&) = delete;
  ShortWrites& operator=(const ShortWrites&) = delete;

 private:
  rlimit saved_ {};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(FilesTest, FewerBytesStoredIsNoSuccess) {
  // Of the six bytes written below only three fit. The shortfall is reported by WriteText itself,
  // with 255, and the close afterwards counts as a success.
  ShortWrites limit(3);
  OpenForWriting("SHORT.TXT");
  EXPECT_EQ(error_value, 0);
  WriteText("ABCDEF");
  EXPECT_EQ(error_value, 255);
  error_value = 0;
  CloseFile();
  EXPECT_EQ(error_value, 0);
  SaveScreen("IMAGE.DAT");
  EXPECT_EQ(error_value, 255) << "a save that stored fewer bytes is no success";
}

TEST_F(FilesTest, Attributes) {
  dir_.Write("sunset two.ans", "picture");
  dir_.Write("Locked.ans", "x", 0444);
  dir_.MakeDirectory("sub");
  // The DOS short name of "sunset two.ans": the first six letters, then ~1. The values are DOS
  // attribute bits: 20h archive, 10h directory, 01h read-only, so the locked file gives 20h + 01h
  // = 21h.
  EXPECT_EQ(GetFileAttributes("SUNSET~1.ANS"), 0x20);
  EXPECT_EQ(GetFileAttributes("LOCKED.ANS"), 0x21);
  EXPECT_EQ(GetFileAttributes("SUB"), 0x10);
  error_value = 0;
  // -1 lies outside the range of an attribute byte, so it cannot be mistaken for one.
  EXPECT_EQ(GetFileAttributes("NOSUCH"), -1);
  EXPECT_EQ(error_value, 2);
}

}  // namespace
