// The terminal side, run for real: programs of the tests in a
// pseudo-terminal, reading what they send and typing at them.
#include "machine/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/clock.h"

// POSIX leaves the declaration of environ to the program; PtyProgram builds the child's
// environment from it.
extern char** environ;

namespace machine {
namespace {

// Runs one program on the slave side of a pseudo-terminal while the test plays the user on the
// master side. What the program sends gathers in output_ and is never discarded; scanned_ marks
// the end of the last match, so successive ReadUntil calls check the order in which texts appear.
class PtyProgram {
 public:
  PtyProgram(const std::string& program, std::vector<std::string> args, int rows = 25, int columns = 80,
             std::vector<std::string> env = {}) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave can be opened only after both grantpt and unlockpt.
    grantpt(master_);
    unlockpt(master_);
    slave_name_ = ptsname(master_);
    // Set before the fork, so that the program finds this size the first time it measures.
    SetSize(rows, columns);
    // Held open so that reading the master never fails while no program
    // has the terminal open.
    slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
    // Taken before the program can change anything; ModesRestored compares against these modes.
    tcgetattr(slave_, &initial_);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      // Variables that would steer the program from outside are dropped; those of `env` come
      // after, so a test can set COLORTERM itself.
      if (std::strncmp(*e, "ZANRT_", 6) != 0 && std::strncmp(*e, "COLORTERM=", 10) != 0) env_strings.emplace_back(*e);
    }
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<std::string> argv{std::string(ZAN_BIN_DIR) + "/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      // A new session has no controlling terminal, which TIOCSCTTY requires. Having one is what
      // brings the program the kernel's signals for this terminal, such as the one for a resize.
      setsid();
      int s = open(slave_name_.c_str(), O_RDWR);
      ioctl(s, TIOCSCTTY, 0);
      dup2(s, 0);
      dup2(s, 1);
      dup2(s, 2);
      // Were s itself 0, 1 or 2, closing it would take away a standard descriptor just set up.
      if (s > 2) close(s);
      close(master_);
      close(slave_);
      // execve wants arrays of pointers ended by a null; these point into the strings, which stay
      // alive until the call.
      std::vector<char*> a, e;
      for (auto& x : argv) a.push_back(x.data());
      a.push_back(nullptr);
      for (auto& x : env_strings) e.push_back(x.data());
      e.push_back(nullptr);
      execve(a[0], a.data(), e.data());
      // Reached only when execve fails. _exit leaves the test process's copied exit handlers and
      // buffers alone, and Wait then returns 127.
      _exit(127);
    }
  }
  ~PtyProgram() {
    // Still positive when Wait was not called or ran out of time; after a successful Wait it is
    // -1, since a reaped pid may already belong to another process.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }
  void SetSize(int rows, int columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void Type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  // Reads until `needle` has appeared in the output, or the time is up.
  bool ReadUntil(const std::string& needle, int timeout_ms = 5000) {
    // One deadline for the whole call, so output that keeps trickling in without the needle cannot
    // prolong it.
    std::int64_t deadline = MonotonicNanos() + static_cast<std::int64_t>(timeout_ms) * 1000000;
    // Each pass searches again from scanned_, not from the newest bytes, so a needle split between
    // two reads is still found.
    while (output_.find(needle, scanned_) == std::string::npos) {
      std::int64_t left = (deadline - MonotonicNanos()) / 1000000;
      if (left <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    // Steps past the match: a "keys" found at 100 leaves scanned_ at 104, and the next search
    // needs a later occurrence.
    scanned_ = output_.find(needle, scanned_) + needle.size();
    return true;
  }
  // Waits for the end and reads what is left.
  int Wait() {
    std::int64_t deadline = MonotonicNanos() + 5'000'000'000LL;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      // Reading goes on during the wait because a program blocked on a full terminal buffer would
      // never exit. The needle is one no program is expected to send, so the call only collects
      // output for up to 20 ms.
      ReadUntil("\x01\x02never", 20);
      if (MonotonicNanos() > deadline) return -1;
    }
    ReadUntil("\x01\x02never", 50);
    pid_ = -1;
    // A death by signal is reported as shells do: SIGINT, 2, gives 130.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool ModesRestored() const {
    int slave = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
    termios now{};
    tcgetattr(slave, &now);
    close(slave);
    return now.c_lflag == initial_.c_lflag && now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag &&
           std::memcmp(now.c_cc, initial_.c_cc, sizeof now.c_cc) == 0;
  }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
  termios initial_{};
  pid_t pid_ = -1;
  std::string output_;
  std::size_t scanned_ = 0;
};

// Private mode 1049 switches to the alternate screen when set (h) and back to the normal one when
// reset (l).
constexpr const char kAltScreenOn[] = "\x1b[?1049h";
constexpr const char kAltScreenOff[] = "\x1b[?1049l";

TEST(TerminalTest, AProgramThatOnlyPrintsALineNeverTakesTheScreen) {
  PtyProgram p("zant_print", {"hello from a line"});
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(p.output().find("hello from a line"), std::string::npos) << p.output();
  EXPECT_EQ(p.output().find(kAltScreenOn), std::string::npos);
  EXPECT_TRUE(p.ModesRestored());
}

TEST(TerminalTest, FullScreenKeysAndTheRowsLeftInTheScrollBack) {
  PtyProgram p("zant_keys", {});
  ASSERT_TRUE(p.ReadUntil(kAltScreenOn));
  ASSERT_TRUE(p.ReadUntil("keys"));
  EXPECT_FALSE(p.ModesRestored());  // raw while it runs
  // xterm's Up, tmux's F1, an Alt letter, a split sequence, then a lone ESC.
  p.Type("\x1b[A");
  // The numbers are BIOS scan codes: 72 is 48h, the Up key; below, 59 is F1, 31 the S key and 80
  // Down.
  ASSERT_TRUE(p.ReadUntil("72 ext"));
  p.Type("\x1bOP");
  ASSERT_TRUE(p.ReadUntil("59 ext"));
  p.Type("\x1bs");
  ASSERT_TRUE(p.ReadUntil("31 ext"));
  p.Type("\x1b[");
  // The pause lets the program read the first two bytes alone; it must hold them as an unfinished
  // sequence rather than report an ESC key, which would end it.
  usleep(5000);
  p.Type("B");
  ASSERT_TRUE(p.ReadUntil("80 ext"));
  p.Type("\x1b");
  EXPECT_EQ(p.Wait(), 0);
  std::string out = p.output();
  // The last switch back counts, so that what follows it was written to the normal screen.
  std::size_t off = out.rfind(kAltScreenOff);
  ASSERT_NE(off, std::string::npos);
  // After the normal screen is back: the rows above the cursor, as text.
  std::string after = out.substr(off);
  EXPECT_NE(after.find("keys"), std::string::npos) << after;
  EXPECT_NE(after.find("bye"), std::string::npos) << after;
  EXPECT_NE(after.find("27 chr"), std::string::npos) << after;
  EXPECT_TRUE(p.ModesRestored());
}

TEST(TerminalTest, CtrlCEndsTheSessionCleanly) {
  PtyProgram p("zant_keys", {});
  ASSERT_TRUE(p.ReadUntil("keys"));
  p.Type("\x03");
  int code = p.Wait();
  // Wait gives 130 both for a death by SIGINT and for an exit with that code, so either passes.
  EXPECT_EQ(code, 128 + SIGINT);
  EXPECT_NE(p.output().find(kAltScreenOff), std::string::npos);
  EXPECT_TRUE(p.ModesRestored());
}

TEST(TerminalTest, ACrashRestoresTheTerminal) {
  PtyProgram p("zant_crash", {});
  int code = p.Wait();
  EXPECT_EQ(code, 128 + SIGSEGV);
  EXPECT_NE(p.output().find(kAltScreenOff), std::string::npos);
  EXPECT_TRUE(p.ModesRestored());
}

TEST(TerminalTest, TooSmallShowsANoticeUntilResized) {
  // Both sides are below the minimum. As ReadUntil only moves forward, the "keys" awaited below
  // must come after the notice.
  PtyProgram p("zant_keys", {}, 20, 70);
  ASSERT_TRUE(p.ReadUntil("at least 80 columns by 25 rows"));
  p.SetSize(30, 100);  // the kernel signals the resize
  ASSERT_TRUE(p.ReadUntil("keys"));
  p.Type("\x1b");
  EXPECT_EQ(p.Wait(), 0);
}

TEST(TerminalTest, TruecolorWhenTheTerminalSaysSo) {
  PtyProgram p("zant_keys", {}, 25, 80, {"COLORTERM=truecolor"});
  // The box is yellow (FFFF55) on blue (0000AA).
  ASSERT_TRUE(p.ReadUntil("keys"));
  // SGR 38;2 sets the foreground and 48;2 the background as decimal red, green and blue: FFh is
  // 255, 55h is 85, AAh is 170.
  EXPECT_NE(p.output().find("38;2;255;255;85"), std::string::npos);
  EXPECT_NE(p.output().find("48;2;0;0;170"), std::string::npos);
  p.Type("\x1b");
  EXPECT_EQ(p.Wait(), 0);
}

TEST(TerminalTest, KeysFromStandardInputWithoutATerminal) {
  // Not a terminal: keys are the bytes of standard input, nothing is
  // presented, and the rows above the cursor come out at the end, plain
  // text as NO_COLOR asks.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    unsetenv("ZANRT_CONSOLE");
    setenv("NO_COLOR", "1", 1);
    std::string prog = std::string(ZAN_BIN_DIR) + "/zant_keys";
    execl(prog.c_str(), prog.c_str(), nullptr);
    _exit(127);
  }
  close(in[0]);
  // The parent must give up its own write end, or the read loop below would never see the end of
  // the output.
  close(out[1]);
  const char keys[] = "q\x1b[21~\n\x1b";  // q, F10, a line end (Enter), then ESC ends it
  (void)!write(in[1], keys, sizeof keys - 1);
  // Only the eight key bytes go out, without the string's closing zero; the close then ends the
  // program's input.
  close(in[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text.find("\x1b["), std::string::npos) << "plain text only";
  // The q comes out as 81, a capital Q (a small one is 113); F10 is scan code 68, and the line
  // feed arrives as Enter, 13.
  EXPECT_NE(text.find("    81 chr\n    68 ext\n    13 chr\n    27 chr\nbye\n"), std::string::npos) << text;
}

TEST(TerminalTest, StandardInputEndingEndsAWaitingProgram) {
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    // With its own copy of the write end open, the program would never see its input end.
    close(in[1]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    unsetenv("ZANRT_CONSOLE");
    std::string prog = std::string(ZAN_BIN_DIR) + "/zant_keys";
    execl(prog.c_str(), prog.c_str(), nullptr);
    _exit(127);
  }
  close(in[0]);
  (void)!write(in[1], "ab", 2);
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS holds for a normal exit, so the program must itself exit with 129 (SIGHUP is 1),
  // not die of the signal.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

TEST(RenderRowsTest, TrailingBlanksDroppedColourOnRequest) {
  std::uint8_t video[kVideoBytes];
  // A cell is two bytes, character then attribute; 07h is light grey on black, the blank that may
  // be dropped at a line's end.
  for (int i = 0; i < kCells; ++i) {
    video[2 * i] = ' ';
    video[2 * i + 1] = 0x07;
  }
  video[0] = 'H';
  video[2] = 0xDB;  // a full block
  video[2 * 80] = 0x01;  // a smiley on row 1
  // Row 1 starts at byte 160, so bytes 166 and 167 are its column 3; attribute 40h has background
  // 4, red.
  video[2 * 80 + 6] = ' ';
  video[2 * 80 + 7] = 0x40;  // a red blank: drawn in colour, dropped in plain text
  EXPECT_EQ(RenderRows(video, 2, false), "H█\n☺\n");
  std::string coloured = RenderRows(video, 2, true);
  EXPECT_NE(coloured.find("☺"), std::string::npos);
  // The block takes three bytes in UTF-8, so the first reset before a line end must follow it
  // directly: the black blanks after it are dropped in colour too.
  EXPECT_EQ(coloured.find("\x1b[0m\n"), coloured.find("█") + 3);
}

}  // namespace
}  // namespace machine
