// The terminal side, run for real: programs of the tests in a
// pseudo-terminal, reading what they send and typing at them.
#include "machine/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "machine/session/clock.h"
#include "machine/disk/dos_test_fixture.h"
#include "testing/folders.h"
#include "testing/run_command.h"

extern char** environ;

namespace machine {
namespace {

// How the program under test meets its terminal.
enum class Setup {
  kControllingTerminal,    // a session of its own with the pty as its terminal
  kNoControllingTerminal,  // the pty on 0, 1 and 2, but another session's: no SIGHUP when it goes
  kStandardInputClosed,    // as the first, with descriptor 0 closed
  kJob,                    // a job of a shell-like parent that reports stops, as bash does
  kStandardOutputToFile,   // as the first, with standard output into the file ZANT_STDOUT names
};

class PtyProgram {
 public:
  // env: NAME=value added, -NAME removed; TERM is xterm unless given.
  PtyProgram(const std::string& program, std::vector<std::string> args, int rows = 25, int columns = 80,
             std::vector<std::string> env = {}, Setup setup = Setup::kControllingTerminal) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    slave_name_ = ptsname(master_);
    SetSize(rows, columns);
    // Held open so that reading the master never fails while no program
    // has the terminal open.
    slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(slave_, &initial_);
    std::vector<std::string> removed{"ZANRT_", "COLORTERM=", "TERM=", "STY=", "TMUX=", "ZAN_TRUECOLOR="};
    std::vector<std::string> env_strings;
    for (const std::string& e : env) {
      if (e[0] == '-') {
        removed.push_back(e.substr(1) + "=");
      } else {
        env_strings.push_back(e);
      }
    }
    bool term_given = false;
    for (const std::string& e : env) term_given = term_given || e.rfind("TERM=", 0) == 0 || e == "-TERM";
    if (!term_given) env_strings.push_back("TERM=xterm");
    for (char** e = environ; *e != nullptr; ++e) {
      bool drop = false;
      for (const std::string& r : removed) drop = drop || std::strncmp(*e, r.c_str(), r.size()) == 0;
      if (!drop) env_strings.emplace_back(*e);
    }
    std::vector<std::string> argv{zantest::Program(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    int report[2] = {-1, -1};
    if (setup == Setup::kJob) {
      (void)!pipe(report);
      fcntl(report[0], F_SETFD, FD_CLOEXEC);
      fcntl(report[1], F_SETFD, FD_CLOEXEC);
    }
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int s = open(slave_name_.c_str(), O_RDWR | (setup == Setup::kNoControllingTerminal ? O_NOCTTY : 0));
      if (setup != Setup::kNoControllingTerminal) ioctl(s, TIOCSCTTY, 0);
      dup2(s, 0);
      dup2(s, 1);
      dup2(s, 2);
      if (s > 2) close(s);
      close(master_);
      close(slave_);
      if (setup == Setup::kStandardInputClosed) close(0);
      if (setup == Setup::kStandardOutputToFile) {
        for (const std::string& x : env_strings) {
          if (x.rfind("ZANT_STDOUT=", 0) == 0) dup2(open(x.c_str() + 12, O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        }
      }
      std::vector<char*> a, e;
      for (auto& x : argv) a.push_back(x.data());
      a.push_back(nullptr);
      for (auto& x : env_strings) e.push_back(x.data());
      e.push_back(nullptr);
      if (setup == Setup::kJob) RunAsJob(a, e, report[1]);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
    if (setup == Setup::kJob) {
      close(report[1]);
      report_ = report[0];
      (void)!read(report_, &job_, sizeof job_);
    }
  }
  ~PtyProgram() {
    if (job_ > 0) kill(job_, SIGKILL);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (report_ >= 0) close(report_);
    HangUp();
  }
  // The terminal goes away: both ends closed, no signal sent.
  void HangUp() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
  }
  // The program itself (in a job, the shell-like parent's child).
  pid_t program() const { return job_ > 0 ? job_ : pid_; }
  // In a job: waits until the parent reports the program stopped.
  bool WaitStopped(int timeout_ms = 5000) {
    pollfd p{report_, POLLIN, 0};
    char c = 0;
    return poll(&p, 1, timeout_ms) == 1 && read(report_, &c, 1) == 1 && c == 'S';
  }
  // Waits at most timeout_ms for the end, without reading; the exit code or -1.
  int WaitGone(int timeout_ms) {
    std::int64_t deadline = MonotonicNanos() + static_cast<std::int64_t>(timeout_ms) * 1000000;
    int status = 0;
    for (;;) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (MonotonicNanos() > deadline) return -1;
      pollfd none{-1, 0, 0};
      poll(&none, 1, 2);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    std::int64_t deadline = MonotonicNanos() + static_cast<std::int64_t>(timeout_ms) * 1000000;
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
    scanned_ = output_.find(needle, scanned_) + needle.size();
    return true;
  }
  // Waits for the end and reads what is left: with the test's own slave
  // end closed, the master reads every byte written before it reports that
  // no one holds the terminal (EIO); 50 ms of nothing do too, where a
  // child of the program still holds it.
  int Wait() {
    std::int64_t deadline = MonotonicNanos() + 5'000'000'000LL;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      ReadUntil("\x01\x02never", 2);
      if (MonotonicNanos() > deadline) return -1;
    }
    pid_ = -1;
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
    char buffer[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The shell's part: the program in a process group of its own in the
  // foreground, stops reported through `report` ('S'), its end passed on.
  [[noreturn]] static void RunAsJob(std::vector<char*>& a, std::vector<char*>& e, int report) {
    signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      tcsetpgrp(0, getpid());
      signal(SIGTTOU, SIG_DFL);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    (void)!write(report, &job, sizeof job);
    for (;;) {
      int status = 0;
      if (waitpid(job, &status, WUNTRACED) != job) _exit(126);
      if (WIFSTOPPED(status)) {
        (void)!write(report, "S", 1);
        continue;
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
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
  pid_t job_ = -1;
  int report_ = -1;
  std::string output_;
  std::size_t scanned_ = 0;
};

// Everything a pipe's read end gives until its end of file; closes it.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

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
  ASSERT_TRUE(p.ReadUntil("72 ext"));
  p.Type("\x1bOP");
  ASSERT_TRUE(p.ReadUntil("59 ext"));
  p.Type("\x1bs");
  ASSERT_TRUE(p.ReadUntil("31 ext"));
  p.Type("\x1b[");
  usleep(5000);
  p.Type("B");
  ASSERT_TRUE(p.ReadUntil("80 ext"));
  p.Type("\x1b");
  EXPECT_EQ(p.Wait(), 0);
  std::string out = p.output();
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
  EXPECT_NE(p.output().find("38;2;255;255;85"), std::string::npos);
  EXPECT_NE(p.output().find("48;2;0;0;170"), std::string::npos);
  p.Type("\x1b");
  EXPECT_EQ(p.Wait(), 0);
}

TEST(TerminalTest, KeysFromStandardInputWithoutATerminal) {
  // Not a terminal: keys are the bytes of standard input, nothing is
  // presented, and the rows above the cursor come out at the end, plain
  // text as NO_COLOR asks.
  const char keys[] = "q\x1b[21~\n\x1b";  // q, F10, a line end (Enter), then ESC ends it
  const zantest::CommandResult run = zantest::RunCommand({"zant_keys"}, {.input = keys, .env = {"NO_COLOR=1"}});
  const std::string& text = run.out;
  const int status = run.wait_status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text.find("\x1b["), std::string::npos) << "plain text only";
  EXPECT_NE(text.find("    81 chr\n    68 ext\n    13 chr\n    27 chr\nbye\n"), std::string::npos) << text;
}

TEST(TerminalTest, StandardInputEndingEndsAWaitingProgram) {
  // Outside any session (the runner passes no session variable on).
  const int status = zantest::RunCommand({"zant_keys"}, {.input = "ab"}).wait_status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

// Keys in one burst, as a paste of long paths sends them. WaitKey gives
// letters upper-cased.
std::string PastedKeys(std::size_t n = 200) {
  std::string keys;
  for (int i = 0; keys.size() < n; ++i) keys += "/home/me/pictures/zan-" + std::to_string(i);
  keys.resize(n);
  return keys;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

TEST(TerminalTest, APasteArrivesWholeAndInOrder) {
  std::string record = ::testing::TempDir() + "/paste-" + std::to_string(getpid());
  PtyProgram p("zant_record_keys", {}, 25, 80, {"ZANT_RECORD=" + record});
  ASSERT_TRUE(p.ReadUntil("recording"));
  p.Type(PastedKeys() + "\r");
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(dostest::ReadHostFile(record), Upper(PastedKeys()));
  unlink(record.c_str());
}

TEST(TerminalTest, KeysTypedBeforeTheProgramTakesTheScreenAreKept) {
  std::string record = ::testing::TempDir() + "/ahead-" + std::to_string(getpid());
  PtyProgram p("zant_record_keys", {}, 25, 80, {"ZANT_RECORD=" + record});
  p.Type("type-ahead");  // most likely while the terminal is still cooked
  ASSERT_TRUE(p.ReadUntil("recording"));
  p.Type("\r");
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(dostest::ReadHostFile(record), "TYPE-AHEAD");
  unlink(record.c_str());
}

TEST(TerminalTest, APasteOnStandardInputArrivesWholeAndInOrder) {
  // 6000 keys fill the queue behind the buffer: the rest waits in the pipe.
  for (std::size_t n : {200, 6000}) {
    SCOPED_TRACE(n);
    std::string record = ::testing::TempDir() + "/stdin-paste-" + std::to_string(getpid());
    const int status =
        zantest::RunCommand({"zant_record_keys"}, {.input = PastedKeys(n) + "\n", .env = {"ZANT_RECORD=" + record}})
            .wait_status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dostest::ReadHostFile(record), Upper(PastedKeys(n)));
    unlink(record.c_str());
  }
}

TEST(TerminalTest, TooSmallHoldsTheProgramAndDropsWhatIsTyped) {
  PtyProgram p("zant_keys", {}, 24, 80);
  ASSERT_TRUE(p.ReadUntil("at least 80 columns by 25 rows"));
  ASSERT_TRUE(p.ReadUntil("(it is 80 by 24 now)"));
  ASSERT_TRUE(p.ReadUntil("Ctrl-C to leave"));
  p.Type("\x1bk");  // ALT-K, which would delete a picture in the browser
  ASSERT_TRUE(p.ReadUntil("\a")) << "a key typed while hidden rings the bell";
  p.SetSize(25, 80);
  ASSERT_TRUE(p.ReadUntil("keys"));
  p.Type("x");
  ASSERT_TRUE(p.ReadUntil("88 chr"));
  EXPECT_EQ(p.output().find("37 ext"), std::string::npos) << "ALT-K reached the program";
  p.Type("\x1b");
  EXPECT_EQ(p.Wait(), 0);
}

TEST(TerminalTest, TooSmallHoldsAClockWaitToo) {
  // A one-tick wait would be over at once; held, it lasts until the resize.
  PtyProgram p("zant_ticks", {"1"}, 24, 80);
  ASSERT_TRUE(p.ReadUntil("Ctrl-C to leave"));
  p.Type("x");
  ASSERT_TRUE(p.ReadUntil("\a"));
  EXPECT_EQ(waitpid(p.program(), nullptr, WNOHANG), 0) << "the wait ran on unseen";
  p.SetSize(25, 80);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(p.output().find("ticks "), std::string::npos) << "the key typed while held reached it";
}

TEST(TerminalTest, ATerminalThatGoesAwayWithoutASignalEndsTheProgram) {
  PtyProgram p("zant_keys", {}, 25, 80, {}, Setup::kNoControllingTerminal);
  ASSERT_TRUE(p.ReadUntil("keys"));
  p.HangUp();
  EXPECT_EQ(p.WaitGone(1000), 128 + SIGHUP);
}

TEST(TerminalTest, StopAndContinueGiveTheTerminalBackAndRepaint) {
  PtyProgram p("zant_keys", {}, 25, 80, {}, Setup::kJob);
  ASSERT_TRUE(p.ReadUntil("keys"));
  p.Type("q");
  ASSERT_TRUE(p.ReadUntil("81 chr"));
  kill(p.program(), SIGTSTP);
  ASSERT_TRUE(p.WaitStopped());
  ASSERT_TRUE(p.ReadUntil(kAltScreenOff)) << "the shell's Stopped line goes to the normal screen";
  EXPECT_TRUE(p.ModesRestored());
  kill(-p.program(), SIGCONT);
  ASSERT_TRUE(p.ReadUntil(kAltScreenOn));
  ASSERT_TRUE(p.ReadUntil("81 chr")) << "repainted whole";
  EXPECT_FALSE(p.ModesRestored());  // raw again
  p.Type("\x1b");
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_TRUE(p.ModesRestored());
}

TEST(TerminalTest, WithoutJobControlAStopIsIgnored) {
  // A session of its own (as under setsid or ssh): nobody could resume it.
  PtyProgram p("zant_keys", {});
  ASSERT_TRUE(p.ReadUntil("keys"));
  kill(p.program(), SIGTSTP);
  p.Type("x");
  ASSERT_TRUE(p.ReadUntil("88 chr"));
  EXPECT_EQ(p.output().find(kAltScreenOff), std::string::npos);
  p.Type("\x1b");
  EXPECT_EQ(p.Wait(), 0);
}

TEST(TerminalTest, EveryEndingSignalRestoresTheTerminal) {
  // A program for each signal, all started first and then watched at once,
  // each from a thread of its own.
  const int signals[] = {SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPIPE};
  std::vector<std::unique_ptr<PtyProgram>> programs;
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    programs.push_back(std::make_unique<PtyProgram>("zant_keys", std::vector<std::string>{}));
  }
  std::vector<std::thread> watchers;
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    watchers.emplace_back([&p = *programs[i], sig = signals[i]] {
      SCOPED_TRACE(strsignal(sig));
      ASSERT_TRUE(p.ReadUntil("keys"));
      kill(p.program(), sig);
      EXPECT_EQ(p.Wait(), 128 + sig);
      EXPECT_NE(p.output().find(kAltScreenOff), std::string::npos);
      EXPECT_TRUE(p.ModesRestored());
    });
  }
  for (std::thread& t : watchers) t.join();
}

TEST(SafeTitle, LeavesOutControlsAndWhatIsNotUtf8) {
  struct Case {
    std::string text;
    std::string safe;
  };
  const Case cases[] = {
      {"plain name.ans", "plain name.ans"},
      {"\xC3\x9C" "ber \xE2\x96\x88 \xF0\x9F\x8E\xA8.ans", "\xC3\x9C" "ber \xE2\x96\x88 \xF0\x9F\x8E\xA8.ans"},
      {"evil\x1b]2;owned\x07.ans", "evil]2;owned.ans"},
      {std::string("nul\0tab\tdel\x7f", 12), "nultabdel"},
      {"c1 \xC2\x9B" "31m \xC2\x85 \xC2\xA0.ans", "c1 31m  \xC2\xA0.ans"},  // CSI and NEL go, NBSP stays
      {"bad \xFF\xFE \xC3 \x80 end", "bad    end"},
      {"overlong \xC0\xAF \xE0\x80\xAF", "overlong  "},
      {"surrogate \xED\xA0\x80 big \xF4\x90\x80\x80", "surrogate  big "},
      {"cut \xE2\x96", "cut "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SafeTitle(c.text), c.safe);
  }
  // Long titles are cut at a character's edge.
  std::string many;
  for (int i = 0; i < 400; ++i) many += "\xC3\xBC";
  std::string safe = SafeTitle(many);
  EXPECT_LE(safe.size(), kTitleBytes - 1);
  EXPECT_EQ(safe.size() % 2, 0u);
  EXPECT_EQ(safe, many.substr(0, safe.size()));
}

// The picture's real name goes to the title, made safe, while zanpro has the
// full screen; the user's title is pushed first and popped at every end.
TEST(TerminalTest, TheTitleNamesThePictureAndTheOldOneComesBack) {
  dostest::Folder dir;
  dir.Write("evil\x1b]2;owned\x07 \xC3\xBC.ans", "picture\r\n");
  for (const char* end : {"\x1b", "\x03"}) {
    SCOPED_TRACE(end[0] == '\x1b' ? "ESC" : "Ctrl-C");
    PtyProgram p("zanpro", {dir.path()}, 25, 80, {"ZAN=" + zantest::BinDir(), "XTERM_VERSION=XTerm(379)"});
    ASSERT_TRUE(p.ReadUntil("\x1b[22;0t\x1b]2;zanpro: evil]2;owned \xC3\xBC.ans\x1b\\"));
    p.Type(end);
    p.Wait();
    const std::string out = p.output();
    const std::size_t pop = out.rfind("\x1b[23;0t");
    ASSERT_NE(pop, std::string::npos);
    EXPECT_LT(out.find("\x1b[22;0t"), pop);
    EXPECT_LT(pop, out.rfind(kAltScreenOff));
    EXPECT_TRUE(p.ModesRestored());
  }
}

// GNU screen with its alternate screen off keeps in its history every
// screen cleared from its top (CSI 2 J, CSI J at the top left): the
// browser, the pictures viewed, the repaints after a picture never reach it,
// and the full screen is gone before it is left, so that the farewell the
// session leaves is printed once, below whatever came before.
TEST(TerminalTest, NoScreenOfTheSessionIsClearedIntoAScrollBack) {
  dostest::Folder dir;
  dir.Write("one.ans", "\x1b[2Jpicture one\r\n");
  dir.Write("two.ans", "picture two\r\n");
  PtyProgram p("zanpro", {dir.path()}, 25, 80, {"ZAN=" + zantest::BinDir(), "STY=1.pts-0.host", "TERM=screen"});
  ASSERT_TRUE(p.ReadUntil("TWO.ANS"));
  p.Type("\r");
  ASSERT_TRUE(p.ReadUntil("picture one"));
  p.Type("x");
  ASSERT_TRUE(p.ReadUntil("ONE.ANS"));
  p.Type("\x1b");
  p.Wait();
  const std::string out = p.output();
  const std::size_t on = out.find(kAltScreenOn);
  const std::size_t off = out.rfind(kAltScreenOff);
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  // The first clear, as the full screen begins, hands the user's own rows to
  // the history; none after it.
  const std::size_t first_clear = out.find("\x1b[2J", on);
  for (const char* clear : {"\x1b[2J", "\x1b[H\x1b[J", "\x1b[1;1H\x1b[J"}) {
    const std::size_t again = out.find(clear, first_clear + 1);
    EXPECT_EQ(again, std::string::npos) << "a clear from the top at " << again << " of " << out.size();
  }
  const std::string farewell = "Thank you for using ZAN Pro";
  const std::size_t leaving = out.rfind("\x1b[2;1H\x1b[J\x1b[H\x1b[2K", off);
  ASSERT_NE(leaving, std::string::npos) << "the full screen stays on a terminal without an alternate screen";
  EXPECT_EQ(out.find(farewell, leaving), out.rfind(farewell)) << "one farewell after the clear";
  EXPECT_TRUE(p.ModesRestored());
}

// Only xterm itself is known to give the old title back; st, rxvt-unicode,
// GNU screen and tmux (each also inside an xterm) get none, so that no
// picture's name stays in their title after the end.
TEST(TerminalTest, ATitleOnlyWhereTheTerminalGivesTheOldOneBack) {
  const struct {
    TitleEnvironment e;
    bool comes_back;
  } cases[] = {
      {{"xterm", "XTerm(379)", nullptr, nullptr}, true},
      {{"xterm-256color", "XTerm(379)", "", ""}, true},
      {{"xterm-256color", nullptr, nullptr, nullptr}, false},  // a terminal that only names itself xterm
      {{"st-256color", nullptr, nullptr, nullptr}, false},
      {{"rxvt-unicode-256color", nullptr, nullptr, nullptr}, false},
      {{"screen", "XTerm(379)", "1234.pts-0.host", nullptr}, false},
      {{"xterm", "XTerm(379)", "1234.pts-0.host", nullptr}, false},
      {{"tmux-256color", "XTerm(379)", nullptr, "/tmp/tmux-0/default,1,0"}, false},
      {{nullptr, "XTerm(379)", nullptr, nullptr}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleComesBack(c.e), c.comes_back) << (c.e.term ? c.e.term : "(no TERM)") << " STY "
                                                 << (c.e.screen ? c.e.screen : "-");
  }
  dostest::Folder dir;
  dir.Write("named.ans", "picture\r\n");
  for (const char* term : {"TERM=st-256color", "TERM=rxvt-unicode-256color", "TERM=xterm"}) {
    SCOPED_TRACE(term);
    PtyProgram p("zanpro", {dir.path()}, 25, 80, {"ZAN=" + zantest::BinDir(), term, "-XTERM_VERSION"});
    ASSERT_TRUE(p.ReadUntil("NAMED.ANS"));
    p.Type("\x1b");
    p.Wait();
    EXPECT_EQ(p.output().find("\x1b]2;"), std::string::npos);
    EXPECT_EQ(p.output().find("\x1b[22;0t"), std::string::npos);
    EXPECT_TRUE(p.ModesRestored());
  }
}

TEST(TerminalTest, AltKeysAreAskedForAsAnEscPrefixAndTheSettingPutBack) {
  PtyProgram p("zant_keys", {});
  ASSERT_TRUE(p.ReadUntil("\x1b[?1036;1039s\x1b[?1036;1039h"));
  p.Type("\x1b");
  EXPECT_EQ(p.Wait(), 0);
  std::string out = p.output();
  EXPECT_NE(out.find("\x1b[?1036;1039r", out.rfind(kAltScreenOff)), std::string::npos);
}

TEST(TerminalTest, AClosedStandardInputReadsTheTerminal) {
  PtyProgram p("zant_keys", {}, 25, 80, {}, Setup::kStandardInputClosed);
  ASSERT_TRUE(p.ReadUntil("keys"));
  p.Type("x");
  ASSERT_TRUE(p.ReadUntil("88 chr"));
  p.Type("\x1b");
  EXPECT_EQ(p.Wait(), 0);
}

TEST(TerminalTest, AClosedStandardInputWithoutATerminalEndsWithAMessage) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(err[1], 2);
    close(devnull);
    close(err[0]);
    close(err[1]);
    close(0);
    unsetenv("ZANRT_CONSOLE");
    std::string prog = zantest::Program("zant_keys");
    execl(prog.c_str(), prog.c_str(), nullptr);
    _exit(127);
  }
  close(err[1]);
  std::string text = ReadToEnd(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("zant_keys: no keyboard"), std::string::npos) << text;
}

TEST(TerminalTest, ADumbTerminalIsRefusedWithOneLineAndNoEscape) {
  const std::pair<const char*, const char*> terms[] = {{"TERM=dumb", "dumb"}, {"TERM=", "empty"}, {"-TERM", "not set"}};
  for (const auto& [term, shown] : terms) {
    SCOPED_TRACE(term);
    PtyProgram p("zant_keys", {}, 25, 80, {term});
    EXPECT_EQ(p.Wait(), 1);
    EXPECT_EQ(p.output(), std::string("zant_keys: this terminal cannot show a full screen (TERM is ") + shown +
                              "); set TERM to the terminal's type, such as xterm\r\n");
    EXPECT_EQ(p.output().find('\x1b'), std::string::npos) << p.output();
    EXPECT_EQ(std::count(p.output().begin(), p.output().end(), '\n'), 1);
  }
  PtyProgram printer("zant_print", {"plain words"}, 25, 80, {"TERM=dumb"});
  EXPECT_EQ(printer.Wait(), 0);
  EXPECT_NE(printer.output().find("plain words"), std::string::npos);
  EXPECT_EQ(printer.output().find('\x1b'), std::string::npos) << printer.output();
}

// Whether `out` holds only what console_codes(4) lists for the Linux
// console: the CSI sequences below, SGR with its 16-colour parameters.
bool OnlyConsoleCodes(const std::string& out, std::string& bad) {
  for (std::size_t i = out.find('\x1b'); i != std::string::npos; i = out.find('\x1b', i + 1)) {
    std::size_t j = i + 1;
    if (j >= out.size() || out[j] != '[') {
      bad = out.substr(i, 4);
      return false;
    }
    ++j;
    bool private_mode = j < out.size() && out[j] == '?';
    if (private_mode) ++j;
    std::size_t params_start = j;
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
    if (j >= out.size()) return false;
    std::string params = out.substr(params_start, j - params_start);
    char final = out[j];
    bad = out.substr(i, j + 1 - i);
    if (private_mode) {
      if ((params != "25" && params != "7") || (final != 'h' && final != 'l')) return false;
      continue;
    }
    if (std::string("ABCDHJKm").find(final) == std::string::npos) return false;
    if (final == 'm') {
      std::size_t k = 0;
      while (k <= params.size()) {
        std::size_t semi = params.find(';', k);
        int v = std::atoi(params.substr(k, semi == std::string::npos ? std::string::npos : semi - k).c_str());
        bool ok = v == 0 || v == 1 || v == 5 || v == 22 || v == 25 || (v >= 30 && v <= 37) || v == 39 ||
                  (v >= 40 && v <= 47) || v == 49 || (v >= 90 && v <= 97) || (v >= 100 && v <= 107);
        if (!ok) return false;
        if (semi == std::string::npos) break;
        k = semi + 1;
      }
    }
  }
  return true;
}

TEST(TerminalTest, TheLinuxConsoleGetsOnlyItsOwnCodesAndSixteenColours) {
  PtyProgram p("zant_keys", {}, 25, 80, {"TERM=linux", "COLORTERM=truecolor"});
  ASSERT_TRUE(p.ReadUntil("keys"));
  p.Type("\x1b[[A\x1b");  // the console's F1, then ESC
  EXPECT_EQ(p.Wait(), 0);
  std::string bad;
  EXPECT_TRUE(OnlyConsoleCodes(p.output(), bad)) << "not a console code: " << bad.substr(1);
  EXPECT_NE(p.output().find("59 ext"), std::string::npos);
  // No alternate screen: the normal one is cleared, and the rows stay.
  std::string out = p.output();
  std::size_t clear = out.rfind("\x1b[H\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  EXPECT_NE(out.find("bye", clear), std::string::npos);
}

TEST(TerminalTest, StandardOutputElsewhereTheScreenGoesToTheTerminal) {
  std::string file = ::testing::TempDir() + "/out-" + std::to_string(getpid());
  PtyProgram p("zant_keys", {}, 25, 80, {"ZANT_STDOUT=" + file}, Setup::kStandardOutputToFile);
  ASSERT_TRUE(p.ReadUntil("keys"));
  p.Type("x\x1b");
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(p.output().find("bye", p.output().rfind(kAltScreenOff)), std::string::npos) << "farewell on the terminal";
  EXPECT_EQ(dostest::ReadHostFile(file), "");
  // A program that only prints writes into the file, as text (NO_COLOR:
  // without the colours a pipe or a file otherwise gets).
  PtyProgram printer("zant_print", {"into", "the", "file"}, 25, 80, {"ZANT_STDOUT=" + file, "NO_COLOR=1"},
                     Setup::kStandardOutputToFile);
  EXPECT_EQ(printer.Wait(), 0);
  EXPECT_EQ(dostest::ReadHostFile(file), "into the file\n");
  EXPECT_EQ(printer.output().find("into the file"), std::string::npos);
  unlink(file.c_str());
}

}  // namespace
}  // namespace machine
