// The session runner from the outside, as scripts and tests use it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/sauce_records.h"
#include "testing/session_support.h"

namespace {

using zantest::RunCommand;

std::string Zanrun() { return zantest::Program("zanrun"); }

TEST(ZanrunTest, TypesKeysWhenTheProgramWaitsAndPrintsTheScreen) {
  auto r = RunCommand({Zanrun(), "--keys", "ab{F1}{ALT-S}{{{ESC}", "--text", "--", zantest::Program("zant_keys")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // WaitKey upper-cases: a gives 65.
  EXPECT_NE(r.out.find("    65 chr\n    66 chr\n    59 ext\n    31 ext\n   123 chr\n    27 chr\nbye"), std::string::npos) << r.out;
  // CP437 frame glyphs come out as UTF-8.
  EXPECT_EQ(r.out.rfind("╔══", 0), 0u) << r.out;
}

TEST(ZanrunTest, StopsWhenEveryKeyIsTypedAndTheProgramWaits) {
  zantest::TempDir dir;
  auto r = RunCommand({Zanrun(), "--keys", "x", "--screen", dir / "s.dmp", "--", zantest::Program("zant_keys")});
  std::string image = dir.Read("s.dmp");
  ASSERT_EQ(image.size(), 4002u);
  EXPECT_EQ(image[2 * (3 * 80 + 4)], '8');  // "    88 chr" on row 3
  EXPECT_EQ(image[4000], 3);                // the cursor after " chr"
  EXPECT_EQ(image[4001], 10);
  // Ending a session that waits after its last key is the run's own end.
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(ZanrunTest, ScreenInAndOutRoundTripThroughATrivialProgram) {
  zantest::TempDir dir;
  std::string image = zantest::FilledScreen(0xB1, 0x1E);
  image += std::string("\x05\x09", 2);
  dir.Write("in.dmp", image);
  auto r = RunCommand({Zanrun(), "--screen-in", dir / "in.dmp", "--screen", dir / "out.dmp", "--", "true"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.Read("out.dmp"), image);
}

TEST(ZanrunTest, ExitStatusesAndErrors) {
  zantest::TempDir dir;
  dir.Write("short.dmp", "abc");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {"program's own code", {"--", "false"}, 1, ""},
      {"missing program", {"--", "no-such-program-zan"}, 125, "no-such-program-zan"},
      {"bad key name", {"--keys", "{NOPE}", "--", "true"}, 125, "unknown key {NOPE}"},
      {"unclosed key", {"--keys", "{ESC", "--", "true"}, 125, "unclosed"},
      {"bad screen", {"--screen-in", dir / "short.dmp", "--", "true"}, 125, "4000 bytes"},
      {"no program", {"--text"}, 125, "usage"},
      {"unknown option", {"--bogus", "--", "true"}, 125, "zanrun: unknown option --bogus (zanrun --help tells the usage)\n"},
      {"unknown short option", {"-x", "--", "true"}, 125, "zanrun: unknown option -x (zanrun --help tells the usage)\n"},
      {"program without --", {"--text", "true"}, 0, ""},
      {"bad rate", {"--clock-rate", "0", "--", "true"}, 125, "--clock-rate"},
      {"--all alone", {"--all", "--", "true"}, 125, "--all goes with --text or --png"},
      {"bad cell width", {"--cell-width", "10", "--", "true"}, 125, "--cell-width is 8 or 9"},
      {"time-out", {"--timeout", "0.1", "--", "sleep", "5"}, 124, "longer than"},
      // Past 2^31 ms, or no number at all: refused before any program runs.
      {"infinite time-out", {"--timeout", "inf", "--", "sleep", "5"}, 125, "--timeout"},
      {"huge time-out", {"--timeout", "1e30", "--", "sleep", "5"}, 125, "--timeout"},
      {"NaN time-out", {"--timeout", "nan", "--", "sleep", "5"}, 125, "--timeout"},
      {"time-out past 2^31 ms", {"--timeout", "2147484", "--", "sleep", "5"}, 125, "--timeout"},
      {"negative time-out", {"--timeout", "-1", "--", "sleep", "5"}, 125, "--timeout"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Zanrun()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunCommand(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
}

// What zanrun writes fails: it says so and fails; a reader that has gone
// ends it quietly by SIGPIPE; a picture or screen that cannot be written
// whole leaves the old file as it was; a device stays a device.
TEST(ZanrunTest, FailedWritesAreToldAndLeaveTheOldFileWhole) {
  zantest::TempDir dir;
  const std::string sunset = zantest::SourceDir() + "/samples/SUNSET.ANS";
  const std::vector<std::string> type = {"--", zantest::Program("zancom"), "/C", "TYPE", sunset};
  // The shell only sets up standard output or the file size limit.
  auto zanrun_into = [&](const std::string& setup, const std::vector<std::string>& options) {
    std::vector<std::string> argv{"sh", "-c", setup + "; exec \"$@\"", "sh", Zanrun()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), type.begin(), type.end());
    return RunCommand(argv, {.directory = dir.path()});
  };
  auto r = zanrun_into("exec >/dev/full", {"--text"});
  EXPECT_EQ(r.exit_code, 125);
  EXPECT_EQ(r.err, "zanrun: write error: No space left on device\n");
  // A reader that takes 10 bytes of 9,000 rows and goes: zanrun's status
  // on stderr.
  std::string tall;
  for (int i = 0; i < 9000; ++i) tall += "row " + std::to_string(i) + "\r\n";
  dir.Write("TALL.TXT", tall);
  std::vector<std::string> piped{"sh", "-c", "{ \"$@\"; echo \"status $?\" >&2; } | head -c 10 >/dev/null", "sh",
                                 Zanrun(), "--all", "--text", "--", zantest::Program("zancom"), "/C", "TYPE", "TALL.TXT"};
  r = RunCommand(piped, {.directory = dir.path()});
  EXPECT_EQ(r.err, "status " + std::to_string(128 + SIGPIPE) + "\n") << "quietly, by SIGPIPE";

  // The new picture and screen go to a file beside the old one that takes
  // its place at the end: the old file is never written, as a link to it
  // shows, so a failure part way leaves it whole.
  dir.Write("OLD.PNG", "the old picture");
  dir.Write("OLD.DMP", "the old screen");
  ASSERT_EQ(link((dir / "OLD.PNG").c_str(), (dir / "KEPT.PNG").c_str()), 0);
  ASSERT_EQ(link((dir / "OLD.DMP").c_str(), (dir / "KEPT.DMP").c_str()), 0);
  r = zanrun_into(":", {"--png", "OLD.PNG", "--screen", "OLD.DMP"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.Read("OLD.PNG").substr(1, 3), "PNG");
  EXPECT_EQ(dir.Read("OLD.DMP").size(), 4002u);
  EXPECT_EQ(dir.Read("KEPT.PNG"), "the old picture");
  EXPECT_EQ(dir.Read("KEPT.DMP"), "the old screen");
  EXPECT_EQ(zantest::ListFolder(dir.path()),
            (std::vector<std::string>{"KEPT.DMP", "KEPT.PNG", "OLD.DMP", "OLD.PNG", "TALL.TXT"}))
      << "no temporary file left";
  // A failure: the folder of a new file is missing; nothing is left behind.
  r = zanrun_into(":", {"--png", "NO-SUCH-FOLDER/NEW.PNG"});
  EXPECT_EQ(r.exit_code, 125);
  EXPECT_NE(r.err.find("NO-SUCH-FOLDER/NEW.PNG"), std::string::npos) << r.err;

  // A device is written as it stands.
  r = zanrun_into(":", {"--screen", "/dev/null"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ZanrunTest, ClockRateRunsTheClockFaster) {
  // 1820 ticks are 100 s of real time; at 1000 times they pass in 0.1 s.
  auto r = RunCommand({Zanrun(), "--clock-rate", "1000", "--timeout", "10", "--text", "--", zantest::Program("zant_ticks"), "1820"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // At the real rate the 10 s would run out first. The program's last poll
  // may come a few milliseconds late (each one tens of ticks at this rate,
  // more under a sanitizer on a loaded machine): what it counts is at least
  // the ticks it waited for, and less than twice as many.
  ASSERT_EQ(r.out.rfind("ticks ", 0), 0u) << r.out;
  const long ticks = std::strtol(r.out.c_str() + 6, nullptr, 10);
  EXPECT_GE(ticks, 1820) << r.out;
  EXPECT_LT(ticks, 2 * 1820) << r.out;
}

TEST(ZanrunTest, AProgramWatchingTheClockRunsOnAfterTheLastKey) {
  // Every key is typed, yet the program also waits for the clock: it is
  // not stopped, and ends by itself.
  auto r = RunCommand({Zanrun(), "--clock-rate", "100", "--text", "--", zantest::Program("zant_ticks"), "100"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("ticks ", 0), 0u) << r.out;
}

TEST(ZanrunTest, AKeyEndsAClockWait) {
  auto r = RunCommand({Zanrun(), "--keys", "q", "--text", "--", zantest::Program("zant_ticks"), "30000"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("key ", 0), 0u) << r.out;
}

// A picture of `rows` numbered lines, each ended by CR LF.
std::string NumberedRows(int rows) {
  std::string ans;
  char line[32];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(line, sizeof line, "\x1b[%dmrow %05d\r\n", 31 + i % 7, i);
    ans += line;
  }
  return ans;
}

std::string Numbered(int i) {
  char line[16];
  std::snprintf(line, sizeof line, "row %05d", i);
  return line;
}

TEST(ZanrunTest, AllPrintsEveryRowScrolledOffThenTheScreen) {
  zantest::TempDir dir;
  dir.Write("tall.ans", NumberedRows(383));
  auto r = RunCommand({Zanrun(), "--all", "--text", "--", zantest::Program("zancom"), "/C", "TYPE", dir / "tall.ans"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 383 line ends: 359 rows scroll off, 24 rows and a blank one are the
  // screen; the picture ends at its last row, not at the cursor's below it.
  std::string want;
  for (int i = 0; i < 383; ++i) want += Numbered(i) + "\n";
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
  // Without --all, the screen alone, its 25 rows.
  auto screen = RunCommand({Zanrun(), "--text", "--", zantest::Program("zancom"), "/C", "TYPE", dir / "tall.ans"});
  EXPECT_EQ(screen.out, want.substr(want.find(Numbered(359))) + "\n");
}

TEST(ZanrunTest, AllKeepsTheLastTenThousandRowsAndSaysSo) {
  zantest::TempDir dir;
  dir.Write("endless.ans", NumberedRows(10100));
  auto r = RunCommand({Zanrun(), "--all", "--text", "--", zantest::Program("zancom"), "/C", "TYPE", dir / "endless.ans"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 10076 rows scrolled off; the first 76 are gone.
  EXPECT_NE(r.err.find("the first 76 rows scrolled off were dropped"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.rfind(Numbered(76) + "\n", 0), 0u) << r.out.substr(0, 40);
  // The kept rows and the screen's 24 drawn ones; the cursor's blank row is no row of the picture.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10000 + 24);
  EXPECT_EQ(r.out.substr(r.out.size() - 10), Numbered(10099) + "\n");
}

// The width and height a PNG file's header gives.
std::pair<unsigned, unsigned> PngSize(const std::string& png) {
  auto be32 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
                                 static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]));
  };
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

TEST(ZanrunTest, PngOfTheScreenOrOfTheWholePicture) {
  if (access("/usr/share/consolefonts/default8x16.psf.gz", R_OK) != 0) {
    GTEST_SKIP() << "the console font is missing (Debian's console-data package installs it)";
  }
  zantest::TempDir dir;
  dir.Write("tall.ans", NumberedRows(100));
  const std::string type[] = {zantest::Program("zancom"), "/C", "TYPE", dir / "tall.ans"};
  struct Case {
    std::vector<std::string> options;
    unsigned width, height;
  };
  const Case cases[] = {
      {{}, 640, 25 * 16},
      {{"--all"}, 640, 100 * 16},
      {{"--cell-width", "9", "--bright-background"}, 720, 25 * 16},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Zanrun(), "--png", dir / "out.png"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("--");
    argv.insert(argv.end(), std::begin(type), std::end(type));
    auto r = RunCommand(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(PngSize(dir.Read("out.png")), std::make_pair(c.width, c.height)) << c.options.size();
  }
  auto bad = RunCommand({Zanrun(), "--png", dir / "x.png", "--font", dir / "tall.ans", "--", "true"});
  EXPECT_EQ(bad.exit_code, 125);
  EXPECT_NE(bad.err.find("not a PSF console font"), std::string::npos) << bad.err;
}

// --all ends at the picture's last drawn row, and zansauce gives the same
// size: a short picture, one whose last CR LF scrolls in a row in its
// colour (samples/tall.ans, a green bar), and a real one with a record.
TEST(ZanrunTest, AllEndsAtThePicturesLastDrawnRowAsZansauceCountsIt) {
  if (access("/usr/share/consolefonts/default8x16.psf.gz", R_OK) != 0) {
    GTEST_SKIP() << "the console font is missing (Debian's console-data package installs it)";
  }
  zantest::TempDir dir;
  zantest::SauceFields four;
  four.tinfo = {80, 4, 0, 0};
  dir.Write("four.ans", "\x1b[44mone\r\ntwo\r\nthree\r\nfour\r\n\x1a" + zantest::SauceRecord(four));
  const std::string tall = zantest::ReadFile(zantest::SourceDir() + "/samples/tall.ans");
  dir.Write("tall.ans", tall + "\x1a" + zantest::SauceRecord({}));
  struct Case {
    std::string picture;
    bool sauce;
    unsigned width, height, rows;
  };
  const Case cases[] = {
      {dir / "four.ans", false, 640, 64, 4},
      {zantest::SourceDir() + "/samples/tall.ans", false, 640, 1760, 110},
      {dir / "tall.ans", true, 640, 1760, 110},
      {zantest::SourceDir() + "/testdata/corpus/debian-ansilove/n-silove.ans", true, 720, 544, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    std::vector<std::string> argv{Zanrun(), "--all", "--png", dir / "out.png"};
    if (c.sauce) argv.push_back("--sauce");
    for (const std::string& a : {zantest::Program("zancom"), std::string("/C"), std::string("TYPE"), c.picture}) argv.push_back(a);
    const auto r = RunCommand(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(PngSize(dir.Read("out.png")), std::make_pair(c.width, c.height));
    const auto record = RunCommand({zantest::Program("zansauce"), c.picture});
    if (record.exit_code == 0) {
      EXPECT_NE(record.out.find("Drawn:          80 columns, " + std::to_string(c.rows) + " rows\n"), std::string::npos)
          << record.out;
    } else {
      EXPECT_NE(record.out.find("no SAUCE record"), std::string::npos) << record.out;
    }
  }
  // Without --all the screen's 25 rows, whatever the picture.
  const auto screen = RunCommand({Zanrun(), "--png", dir / "out.png", "--", zantest::Program("zancom"), "/C", "TYPE", dir / "four.ans"});
  ASSERT_EQ(screen.exit_code, 0) << screen.err;
  EXPECT_EQ(PngSize(dir.Read("out.png")), std::make_pair(640u, 400u));
}

// With --sauce the record of the picture typed is followed in --png: nine
// pixels wide cells, the stretched aspect 1.2 or 1.35 times as tall, iCE
// colours as --bright-background draws them; an explicit choice wins. The
// record's texts ride along with or without it.
TEST(ZanrunTest, PngFollowsTheRecordOfThePictureTypedWhenAskedAndAlwaysCarriesIt) {
  if (access("/usr/share/consolefonts/default8x16.psf.gz", R_OK) != 0) {
    GTEST_SKIP() << "the console font is missing (Debian's console-data package installs it)";
  }
  zantest::TempDir dir;
  auto picture = [](std::uint8_t flags) {
    const std::string body = "\x1b[5;41m stretched \x1b[0m\r\n";
    zantest::SauceFields f;
    f.title = "Made Here";
    f.flags = flags;
    f.file_size = static_cast<std::uint32_t>(body.size());
    return body + "\x1a" + zantest::SauceRecord(f);
  };
  dir.Write("stretched8.ans", picture(0x0A));  // 01 stretched, 01 eight pixels
  dir.Write("stretched9.ans", picture(0x0C));  // 01 stretched, 10 nine pixels
  dir.Write("square.ans", picture(0x12));
  const std::string corpus = zantest::SourceDir() + "/testdata/corpus/";
  const std::string nine = corpus + "debian-ansilove/n-silove.ans";  // nine pixels, square, "ansilove"
  const std::string ice = corpus + "gh-enigma-bbs/activitypub_msg_browser.ans";  // iCE, bit 7 on four cells
  auto png = [&](const std::string& file, const std::vector<std::string>& options, std::vector<std::string> env = {}) {
    std::vector<std::string> argv{Zanrun(), "--png", dir / "out.png"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", zantest::Program("zancom"), "/C", "TYPE", file});
    env.push_back("ZAN_SAUCE=");  // only --sauce asks here
    auto r = RunCommand(argv, {.env = env});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return dir.Read("out.png");
  };
  // An iTXt chunk, uncompressed: keyword, NUL, flag, method, two empty tags.
  auto carries = [](const std::string& file, const std::string& title) {
    return file.find(std::string("iTXtTitle\0\0\0\0\0", 14) + title) != std::string::npos;
  };
  struct Case {
    std::string file;
    std::vector<std::string> options;
    unsigned width, height;
    const char* title;
  };
  const Case cases[] = {
      {nine, {"--sauce"}, 720, 400, "ansilove"},
      {nine, {}, 640, 400, "ansilove"},
      {nine, {"--sauce", "--cell-width", "8"}, 640, 400, "ansilove"},
      {dir / "stretched8.ans", {"--sauce"}, 640, 480, "Made Here"},
      {dir / "stretched9.ans", {"--sauce"}, 720, 540, "Made Here"},
      {dir / "stretched9.ans", {"--sauce", "--cell-width", "8"}, 640, 480, "Made Here"},
      {dir / "stretched8.ans", {}, 640, 400, "Made Here"},
      {dir / "square.ans", {"--sauce"}, 640, 400, "Made Here"},
  };
  for (const Case& c : cases) {
    const std::string out = png(c.file, c.options);
    const std::string label = c.file + (c.options.empty() ? "" : " " + c.options[0]) + " " + std::to_string(c.options.size());
    EXPECT_EQ(PngSize(out), std::make_pair(c.width, c.height)) << label;
    EXPECT_TRUE(carries(out, c.title)) << label;
  }
  const std::string blink = png(ice, {});
  const std::string followed = png(ice, {"--sauce"});
  EXPECT_NE(followed, blink);
  EXPECT_EQ(followed, png(ice, {"--bright-background"}));
  EXPECT_EQ(followed, png(ice, {}, {"ZAN_SAUCE=1"}));
  EXPECT_EQ(png(ice, {"--sauce"}, {"ZAN_BRIGHT_BACKGROUND=0"}), blink);
  // A record without iCE colours typed after one: the blink is back.
  std::ifstream in(ice, std::ios::binary);
  dir.Write("ice.ans", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  dir.Write("both.bat", "@TYPE ICE.ANS\r\n@TYPE SQUARE.ANS\r\n");
  auto batch = [&](std::vector<std::string> options) {
    std::vector<std::string> argv{Zanrun(), "--png", dir / "out.png"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", zantest::Program("zancom"), "/C", "BOTH.BAT"});
    auto r = RunCommand(argv, {.directory = dir.path(), .env = {"ZAN_SAUCE="}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return dir.Read("out.png");
  };
  const std::string after = batch({"--sauce"});
  EXPECT_TRUE(carries(after, "Made Here"));
  EXPECT_EQ(after, batch({}));
  EXPECT_NE(after, batch({"--bright-background"}));
}

// zanrun started by a test that is a subreaper: whatever zanrun leaves
// behind becomes the test's child, so the test sees it and its end.
class LeftBehind : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{Zanrun()};
    argv.insert(argv.end(), args.begin(), args.end());
    return zantest::StartCommand(argv);
  }

  // Waits until zanrun's program runs under `name`; its pid, or -1.
  static pid_t ProgramOf(pid_t runner, const std::string& name) {
    std::string children = "/proc/" + std::to_string(runner) + "/task/" + std::to_string(runner) + "/children";
    for (int i = 0; i < 2500; ++i) {
      std::ifstream in(children);
      pid_t child = -1;
      if (in >> child) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string c;
        if (comm >> c && c == name) return child;
      }
      Pause();
    }
    return -1;
  }

  static void Pause() {
    pollfd none{-1, 0, 0};
    poll(&none, 1, 2);
  }

  static int StatusCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

  // Reaps what is left; true when nothing is left within timeout_ms.
  // `program_code` gets the exit code of `program` when it is reaped here.
  static bool NothingLeft(int timeout_ms, pid_t program, int& program_code) {
    for (int waited = 0; waited <= timeout_ms; waited += 2) {
      int status = 0;
      pid_t r = waitpid(-1, &status, WNOHANG);
      if (r < 0) return true;  // no child of ours at all
      if (r == program) program_code = StatusCode(status);
      if (r == 0) Pause();
    }
    return false;
  }
};

TEST_F(LeftBehind, ZanrunKilledEndsItsProgramThroughTheBreakPath) {
  if (access("/proc/self/task", R_OK) != 0) GTEST_SKIP() << "no /proc";
  pid_t runner = Start({"--timeout", "60", "--", zantest::Program("zant_ticks"), "1000000"});
  pid_t program = ProgramOf(runner, "zant_ticks");
  ASSERT_GT(program, 0);
  kill(runner, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  int program_code = -1;
  // Returns as soon as nothing is left; the bound is for a loaded machine.
  EXPECT_TRUE(NothingLeft(5000, program, program_code)) << "the program outlived zanrun";
  EXPECT_EQ(program_code, 128 + SIGHUP);
}

TEST_F(LeftBehind, ZanrunEndedBySignalEndsItsProgramFirst) {
  if (access("/proc/self/task", R_OK) != 0) GTEST_SKIP() << "no /proc";
  pid_t runner = Start({"--timeout", "60", "--", zantest::Program("zant_ticks"), "1000000"});
  ASSERT_GT(ProgramOf(runner, "zant_ticks"), 0);
  kill(runner, SIGTERM);  // as timeout(1) does
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  int unused = -1;
  EXPECT_TRUE(NothingLeft(5000, -1, unused));
}

TEST_F(LeftBehind, AnUnwritableScreenFileEndsTheSessionBeforeZanrun) {
  pid_t runner = Start({"--keys", "x", "--screen", "/nonexistent-zan-folder/s.dmp", "--", zantest::Program("zant_keys")});
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  EXPECT_EQ(StatusCode(status), 125);
  int unused = -1;
  EXPECT_TRUE(NothingLeft(1000, -1, unused)) << "the program outlived zanrun";
}

// --png, --gif, --cast and --screen keep one rule, the DOS programs' for an
// export: in a shared folder, never through another user's link, never over
// another user's file, and never over a read-only file, root or not; each
// refusal one line naming the file and why, exit 125, the target untouched.
TEST(ZanrunOutputs, RefusedInASharedFolderAsTheDosProgramsRefuse) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  zantest::TempDir home;
  home.Write("keep.txt", "kept\n", 0600);
  zantest::TempDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  const std::string plant = "umask 0; for e in png gif cast dmp; do ln -s '" + home.path() +
                            "/keep.txt' link.$e; echo theirs > theirs.$e; done";
  const zantest::CommandResult planted = zantest::RunAsSecondUser(plant, shared.path());
  if (planted.exit_code == -1) GTEST_SKIP() << planted.err;
  ASSERT_EQ(planted.exit_code, 0) << planted.err;
  for (const char* e : {"png", "gif", "cast", "dmp"}) shared.Write(std::string("readonly.") + e, "read-only\n", 0444);
  struct {
    const char* option;
    const char* extension;
  } const outputs[] = {{"--png", "png"}, {"--gif", "gif"}, {"--cast", "cast"}, {"--screen", "dmp"}};
  struct {
    const char* name;
    const char* why;
    const char* kept;  // the file that must stay as it was, and its content
    std::string content;
  } const targets[] = {
      {"link", "another user's link in a shared folder", "keep", "kept\n"},
      {"theirs", "another user's file, or one of two links, in a shared folder", "theirs", "theirs\n"},
      {"readonly", "read-only", "readonly", "read-only\n"},
  };
  for (const auto& o : outputs) {
    for (const auto& t : targets) {
      const std::string target = shared / (std::string(t.name) + "." + o.extension);
      SCOPED_TRACE(std::string(o.option) + " " + target);
      const zantest::CommandResult r = RunCommand({Zanrun(), o.option, target, "--", "true"});
      EXPECT_EQ(r.exit_code, 125);
      EXPECT_EQ(r.err, "zanrun: " + target + ": not written: " + t.why + "\n");
      const std::string kept = t.kept == std::string("keep") ? home.Read("keep.txt")
                                                             : shared.Read(std::string(t.kept) + "." + o.extension);
      EXPECT_EQ(kept, t.content);
    }
  }
  // Every refusal of a run is told, a line each.
  const std::string why = ": not written: another user's file, or one of two links, in a shared folder\n";
  const zantest::CommandResult all = RunCommand({Zanrun(), "--gif", shared / "theirs.gif", "--cast", shared / "theirs.cast",
                                                 "--png", shared / "theirs.png", "--screen", shared / "theirs.dmp", "--", "true"});
  EXPECT_EQ(all.exit_code, 125);
  EXPECT_EQ(all.err, "zanrun: " + (shared / "theirs.gif") + why + "zanrun: " + (shared / "theirs.cast") + why +
                         "zanrun: " + (shared / "theirs.dmp") + why + "zanrun: " + (shared / "theirs.png") + why);
  // A name relative to the current folder is told as it was given.
  const zantest::CommandResult relative = RunCommand({Zanrun(), "--png", "link.png", "--", "true"}, {.directory = shared.path()});
  EXPECT_EQ(relative.exit_code, 125);
  EXPECT_EQ(relative.err, "zanrun: link.png: not written: another user's link in a shared folder\n");
  // A planted folder link earlier in the path is refused as well.
  ASSERT_EQ(zantest::RunAsSecondUser("ln -s '" + home.path() + "' folder", shared.path()).exit_code, 0);
  const std::string through = shared / "folder/keep.txt";
  const zantest::CommandResult r = RunCommand({Zanrun(), "--screen", through, "--", "true"});
  EXPECT_EQ(r.exit_code, 125);
  EXPECT_EQ(r.err, "zanrun: " + through + ": not written: " + (shared / "folder") +
                       " on its way is another user's link in a shared folder\n");
  EXPECT_EQ(home.Read("keep.txt"), "kept\n");
  // The user's own files there are written as anywhere.
  EXPECT_EQ(RunCommand({Zanrun(), "--screen", shared / "mine.dmp", "--", "true"}).exit_code, 0);
  EXPECT_EQ(shared.Read("mine.dmp").size(), 4002u);
}

// A FIFO, a terminal or a device is written directly; its open and its
// writes wait no longer than --timeout, like the session; "-" is standard
// output.
TEST(ZanrunOutputs, AFifoIsWrittenDirectlyWithinTheTimeOut) {
  zantest::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "out.fifo").c_str(), 0600), 0);
  // Each option's wait for a reader at once: they wait out the same time-out.
  const char* const options[] = {"--png", "--gif", "--cast", "--screen"};
  zantest::CommandResult none[std::size(options)];
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < std::size(options); ++i) {
    runs.emplace_back([&, i] {
      none[i] = RunCommand({Zanrun(), "--timeout", "0.5", options[i], dir / "out.fifo", "--", "true"}, {.timeout_s = 10});
    });
  }
  for (std::thread& t : runs) t.join();
  for (std::size_t i = 0; i < std::size(options); ++i) {
    SCOPED_TRACE(options[i]);
    EXPECT_FALSE(none[i].timed_out) << "hung on a FIFO with no reader";
    EXPECT_EQ(none[i].exit_code, 124);
    EXPECT_EQ(none[i].err, "zanrun: " + (dir / "out.fifo") + ": no reader came within the time-out\n");
  }
  // With a reader, the FIFO gets the whole screen image.
  const zantest::CommandResult read = RunCommand(
      {"sh", "-c", "cat out.fifo > got.dmp & \"$0\" --screen out.fifo -- true; s=$?; wait; exit $s", Zanrun()},
      {.directory = dir.path(), .timeout_s = 20});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(dir.Read("got.dmp").size(), 4002u);
  EXPECT_EQ(zantest::ListFolder(dir.path()), (std::vector<std::string>{"got.dmp", "out.fifo"})) << "the FIFO stays";
  // Standard output, and a device.
  const zantest::CommandResult out = RunCommand({Zanrun(), "--screen", "-", "--", "true"});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out.size(), 4002u);
  const zantest::CommandResult full = RunCommand({Zanrun(), "--png", "/dev/full", "--", "true"});
  EXPECT_EQ(full.exit_code, 125);
  EXPECT_EQ(full.err, "zanrun: /dev/full: No space left on device\n");
  EXPECT_EQ(RunCommand({Zanrun(), "--cast", "/dev/null", "--", "true"}).exit_code, 0);
}

}  // namespace
