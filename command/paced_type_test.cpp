// TYPE at a line speed (ZAN_BAUD): on a terminal the picture arrives over
// time, a key draws the rest at once and is taken, ESC stops the TYPE; into
// a pipe TYPE stays instant; a wrong setting is refused in one line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/session/clock.h"
#include "testing/folders.h"
#include "testing/run_command.h"

namespace {

constexpr const char* kEnd = "THE-END";

// 2,400 bytes, the last line the marker: ten seconds at 2400 baud.
std::string Picture() {
  std::string text;
  while (text.size() < 2400 - 9) text += "picture-row\r\n";
  text.resize(2400 - 9, '.');
  return text + "\r\n" + kEnd;
}

// The terminal's output without its control sequences (CSI and the like),
// so that text the presenter draws in pieces reads whole.
std::string Visible(const std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      if (out[i] >= ' ') text += out[i];
      continue;
    }
    if (i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && (out[i] < 0x40 || out[i] > 0x7E)) ++i;
    } else {
      ++i;
    }
  }
  return text;
}

// zancom /C TYPE on a terminal of its own, its output read as it comes.
class OnTerminal {
 public:
  OnTerminal(const zantest::TempDir& dir, const std::string& baud) {
    const std::string program = zantest::Program("zancom");
    std::vector<std::string> env = {"TERM=xterm", "ZAN=" + zantest::BinDir(), "ZAN_BAUD=" + baud, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("/C"), const_cast<char*>("TYPE"),
                      const_cast<char*>("PIC.ANS"), nullptr};
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~OnTerminal() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }
  // Reads for `ms`, or until the program has ended when `until_end`.
  void Read(int ms, bool until_end = false) {
    const std::int64_t end = machine::MonotonicNanos() + std::int64_t{ms} * 1000000;
    while (machine::MonotonicNanos() < end) {
      ReadSome();
      if (until_end && Ended()) return;
    }
  }
  // Reads until `text` shows, at most `ms`.
  void ReadUntilShown(const std::string& text, int ms) {
    const std::int64_t end = machine::MonotonicNanos() + std::int64_t{ms} * 1000000;
    while (seen().find(text) == std::string::npos && machine::MonotonicNanos() < end) ReadSome();
  }
  bool Ended() {
    if (status_ >= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  void Send(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  std::string seen() const { return Visible(seen_); }
  int status() const { return status_; }

 private:
  // What the terminal holds, after waiting at most 10 ms for it.
  void ReadSome() {
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 10);
    char buffer[8192];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) seen_.append(buffer, static_cast<std::size_t>(n));
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string seen_;
};

TEST(PacedType, OnATerminalAKeyDrawsTheRestAndEscStopsIt) {
  zantest::TempDir dir;
  dir.Write("PIC.ANS", Picture());
  struct Case {
    const char* key;
    bool rest_drawn;
  };
  for (const Case& c : {Case{"x", true}, Case{"\x1b", false}}) {
    SCOPED_TRACE(c.key[0] == 'x' ? "a key" : "ESC");
    OnTerminal t(dir, "2400");
    ASSERT_TRUE(t.started());
    // Some of the picture has arrived, not its end (due at 10 s).
    t.ReadUntilShown("picture-row", 5000);
    EXPECT_NE(t.seen().find("picture-row"), std::string::npos) << t.seen();
    EXPECT_EQ(t.seen().find(kEnd), std::string::npos);
    EXPECT_FALSE(t.Ended());
    t.Send(c.key);
    t.Read(3000, true);
    ASSERT_TRUE(t.Ended()) << "TYPE still running after the key";
    EXPECT_EQ(t.status(), 0);
    EXPECT_EQ(t.seen().find(kEnd) != std::string::npos, c.rest_drawn) << t.seen().substr(t.seen().size() - 300);
  }
}

TEST(PacedType, IntoAPipeOrAFileTypeStaysInstant) {
  zantest::TempDir dir;
  dir.Write("PIC.ANS", Picture());
  // 80 s at 300 baud if it were paced.
  zantest::CommandResult r =
      zantest::RunCommand({"zancom", "/C", "TYPE", "PIC.ANS"}, {.directory = dir.path(), .env = {"ZAN_BAUD=300"}, .timeout_s = 10});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(kEnd), std::string::npos);
  r = zantest::RunCommand({"zanrun", "--baud", "300", "--", zantest::Program("zancom"), "/C", "TYPE PIC.ANS > COPY.ANS"},
                          {.directory = dir.path(), .timeout_s = 10});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.Read("COPY.ANS"), Picture());
}

TEST(PacedType, AWrongLineSpeedIsRefusedInOneLine) {
  zantest::TempDir dir;
  dir.Write("PIC.ANS", "x");
  for (const char* value : {"299", "115201", "abc", "-2400", "2400 ", "9600x", "0x960"}) {
    SCOPED_TRACE(std::string("ZAN_BAUD=") + value);
    zantest::CommandResult r = zantest::RunCommand({"zancom", "/C", "TYPE", "PIC.ANS"},
                                                   {.directory = dir.path(), .env = {std::string("ZAN_BAUD=") + value}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ZAN_BAUD"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    r = zantest::RunCommand({"zanrun", "--baud", value, "--", zantest::Program("zancom"), "/C", "TYPE", "PIC.ANS"}, {.directory = dir.path()});
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_NE(r.err.find("--baud"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
  // An empty option is no speed; an empty setting is no setting, as the others are.
  const zantest::CommandResult empty_option =
      zantest::RunCommand({"zanrun", "--baud", "", "--", zantest::Program("zancom"), "/C", "TYPE", "PIC.ANS"}, {.directory = dir.path()});
  EXPECT_EQ(empty_option.exit_code, 125);
  EXPECT_NE(empty_option.err.find("--baud"), std::string::npos) << empty_option.err;
  for (const char* value : {"", "0", "300", "115200"}) {
    zantest::CommandResult r = zantest::RunCommand({"zancom", "/C", "TYPE", "PIC.ANS"},
                                                   {.directory = dir.path(), .env = {std::string("ZAN_BAUD=") + value}});
    EXPECT_EQ(r.exit_code, 0) << value << ": " << r.err;
    EXPECT_NE(r.out.find("x"), std::string::npos) << value;
  }
}

}  // namespace
