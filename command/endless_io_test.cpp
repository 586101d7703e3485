// zancom on input without end and output that fails: a batch file that is
// /dev/zero or a FIFO fed without pause runs in constant memory and answers
// SIGTERM; >> goes to the end of a 2 GB file without reading it; a failed
// write to the host's standard output is told and fails the command, and a
// reader that has gone ends it quietly, by SIGPIPE, as it ends cat; a
// reader that waits holds it up only until SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "machine/session/fd.h"
#include "machine/program/spawn.h"
#include "testing/folders.h"
#include "testing/run_command.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// zancom with its standard streams on the given descriptors; its pid.
pid_t StartZancom(const std::vector<std::string>& arguments, const std::string& directory, int out, int err) {
  machine::SpawnRequest r;
  r.argv = {zantest::Program("zancom")};
  r.argv.insert(r.argv.end(), arguments.begin(), arguments.end());
  r.env = machine::ChildEnvironment(false);
  r.directory = directory;
  const machine::Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  r.stdio[0] = null.get();
  r.stdio[1] = out < 0 ? null.get() : out;
  r.stdio[2] = err < 0 ? null.get() : err;
  return machine::Spawn(r).pid;
}

// SIGTERM, then the milliseconds until the process has gone (-1: not in 5 s).
double TerminateAndTime(pid_t pid, int& status) {
  const auto start = Clock::now();
  kill(pid, SIGTERM);
  while (MillisSince(start) < 5000) {
    if (waitpid(pid, &status, WNOHANG) == pid) return MillisSince(start);
    poll(nullptr, 0, 1);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// AddressSanitizer keeps freed memory in quarantine for a while, so a
// reader in constant memory still grows a little under it; a reader that
// keeps what it reads grows by hundreds of megabytes a second either way.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kGrowthKiB = 16 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kGrowthKiB = 16 * 1024;
#else
constexpr long kGrowthKiB = 1024;
#endif
#else
constexpr long kGrowthKiB = 1024;
#endif

TEST(EndlessBatch, DevZeroAndAFifoFedWithoutPauseRunInConstantMemoryAndAnswerSigterm) {
  if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc";
  zantest::TempDir dir;
  ASSERT_EQ(symlink("/dev/zero", (dir / "ZERO.BAT").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "FED.BAT").c_str(), 0600), 0);
  // The FIFO's writer: the test, which never lets it run dry. Its lines are
  // short remarks: a write the FIFO takes in part joins two lines, and a
  // line over 127 bytes would end the batch. ZERO.BAT is one endless line.
  machine::Fd feed(open((dir / "FED.BAT").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(feed.ok());
  std::string lines;
  while (lines.size() < 60000) lines += "@REM yes\r\n";
  auto keep_fed = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      (void)!write(feed.get(), lines.data(), lines.size());
      poll(nullptr, 0, 2);
    }
  };
  // Both batches run at once: the feeding is the time both are measured over.
  const char* const batches[] = {"ZERO.BAT", "FED.BAT"};
  pid_t pids[2] = {-1, -1};
  long early[2];
  struct KillLeft {  // whatever a failed assertion leaves running
    pid_t* pids;
    ~KillLeft() {
      for (int b = 0; b < 2; ++b) {
        if (pids[b] > 0 && kill(pids[b], SIGKILL) == 0) waitpid(pids[b], nullptr, 0);
      }
    }
  } kill_left{pids};
  for (int b = 0; b < 2; ++b) {
    pids[b] = StartZancom({"/C", batches[b]}, dir.path(), -1, -1);
    ASSERT_GT(pids[b], 0) << batches[b];
  }
  keep_fed(100);
  for (int b = 0; b < 2; ++b) early[b] = PeakKiB(pids[b]);
  keep_fed(300);
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(batches[b]);
    const long late = PeakKiB(pids[b]);
    ASSERT_GT(early[b], 0);
    EXPECT_LT(late - early[b], kGrowthKiB) << "peak RSS grew from " << early[b] << " to " << late << " KiB";
  }
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(batches[b]);
    int status = 0;
    const double ms = TerminateAndTime(pids[b], status);
    pids[b] = -1;
    EXPECT_GE(ms, 0) << "still running 5 s after SIGTERM";
    EXPECT_LT(ms, 100);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  }
}

// >> opens the file and moves to its end: a 2 GB file (all holes) takes
// no longer than a small one. A FIFO is written as it stands, a folder is
// refused, and only a missing file is made.
TEST(Append, GoesToTheEndWithoutReadingAndMakesOnlyAMissingFile) {
  zantest::TempDir dir;
  dir.Write("BIG.TXT", "");
  constexpr off_t kBig = 2LL << 30;
  ASSERT_EQ(truncate((dir / "BIG.TXT").c_str(), kBig), 0);
  const auto start = Clock::now();
  zantest::CommandResult r = zantest::RunCommand({"zancom", "/C", "ECHO", "x>>BIG.TXT"}, {.directory = dir.path()});
  const double ms = MillisSince(start);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_LT(ms, 2000) << "reading 2 GB to find the end takes seconds";
  struct stat st {};
  ASSERT_EQ(stat((dir / "BIG.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kBig + 3);
  std::ifstream big(dir / "BIG.TXT", std::ios::binary);
  big.seekg(kBig);
  std::string tail(3, '\0');
  big.read(tail.data(), 3);
  EXPECT_EQ(tail, "x\r\n");

  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
  machine::Fd pipe_end(open((dir / "PIPE").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  r = zantest::RunCommand({"zancom", "/C", "ECHO", "piped>>PIPE"}, {.directory = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  char got[64] = {};
  EXPECT_EQ(read(pipe_end.get(), got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "piped\r\n");

  dir.MakeDirectory("FOLDER");
  r = zantest::RunCommand({"zancom", "/C", "ECHO", "x>>FOLDER"}, {.directory = dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("zancom: FOLDER: File creation error"), std::string::npos) << r.err;
  r = zantest::RunCommand({"zancom", "/C", "ECHO", "new>>NEW.TXT"}, {.directory = dir.path()});
  EXPECT_EQ(dir.Read("NEW.TXT"), "new\r\n");
}

// What zancom types goes to standard output; when that fails the user is
// told on standard error, in the host's words, and the exit code says so.
TEST(HostOutput, AFailedWriteIsToldAGoneReaderEndsQuietlyAndAFullPipeAnswersSigterm) {
  zantest::TempDir dir;
  std::string text;
  while (text.size() < 1u << 20) text += "a line of text that goes to the host\r\n";
  dir.Write("BIG.TXT", text);
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  machine::Fd err_read(err[0]), err_write(err[1]);
  auto error_text = [&err_read]() {
    std::string all;
    char buffer[4096];
    fcntl(err_read.get(), F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(err_read.get(), buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    return all;
  };

  {
    SCOPED_TRACE("/dev/full");
    machine::Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.ok());
    const pid_t pid = StartZancom({"/C", "TYPE", "BIG.TXT"}, dir.path(), full.get(), err_write.get());
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_EQ(error_text(), "zancom: write error: No space left on device\n");
  }
  {
    SCOPED_TRACE("a pipe nobody reads");
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    machine::Fd out_write(out[1]);
    close(out[0]);
    // Ignored here; the child gets SIGPIPE at its default all the same.
    signal(SIGPIPE, SIG_IGN);
    const pid_t pid = StartZancom({"/C", "TYPE", "BIG.TXT"}, dir.path(), out_write.get(), err_write.get());
    signal(SIGPIPE, SIG_DFL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(error_text(), "");
  }
  // A pipe whose reader waits (less -R, a terminal stopped by XOFF): at
  // once, and after it has read more than a few screens, when the lines go
  // out from a thread of their own.
  for (const std::size_t read_first : {std::size_t{0}, std::size_t{300000}}) {
    SCOPED_TRACE("a pipe whose reader waits after " + std::to_string(read_first) + " bytes");
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    machine::Fd out_read(out[0]), out_write(out[1]);
    const pid_t pid = StartZancom({"/C", "TYPE", "BIG.TXT"}, dir.path(), out_write.get(), err_write.get());
    char buffer[4096];
    for (std::size_t got = 0; got < read_first;) {
      const ssize_t n = read(out_read.get(), buffer, std::min(sizeof buffer, read_first - got));
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
    // Until the pipe is full and zancom waits on it.
    for (int i = 0; i < 200 && !zantest::Asleep(pid); ++i) poll(nullptr, 0, 5);
    int status = 0;
    const double ms = TerminateAndTime(pid, status);
    EXPECT_GE(ms, 0) << "still running 5 s after SIGTERM";
    EXPECT_LT(ms, 100);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  }
}

}  // namespace
