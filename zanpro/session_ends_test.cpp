// No program of a session outlives it. zanpro leads a terminal's session
// (as when tmux or `xterm -e` starts it) while its viewer types an endless
// picture, reads a FIFO nobody writes, or its F2 editor runs; the terminal
// hangs up. Or zanrun runs zanpro the same way and is killed outright.
// Either way every process of the session is gone soon after.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/program/spawn.h"
#include "testing/folders.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ProcessInfo {
  pid_t pid;
  pid_t parent;
  char state;
  std::string name;
  // When it started, in clock ticks since boot: with the pid, who it is.
  // Pids come round again soon (pid_max may be 32768) while other tests
  // start processes, so a pid alone can name another process later.
  unsigned long long start = 0;
};

// Every live process of the machine, from /proc.
std::vector<ProcessInfo> Processes() {
  std::vector<ProcessInfo> all;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string n = e.path().filename().string();
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
    ProcessInfo p{std::atoi(n.c_str()), 0, line[close + 2], line.substr(open + 1, close - open - 1)};
    p.parent = std::atoi(line.c_str() + close + 4);
    // After the name: state, parent, then 17 more fields before the start.
    std::istringstream fields(line.substr(close + 2));
    std::string skipped;
    for (int i = 0; i < 19 && fields >> skipped; ++i) {
    }
    fields >> p.start;
    all.push_back(p);
  }
  return all;
}

// `root` and its descendants that still run.
std::vector<pid_t> Tree(pid_t root, const std::vector<ProcessInfo>& all) {
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const ProcessInfo& p : all) {
      if (p.parent == tree[i] && std::find(tree.begin(), tree.end(), p.pid) == tree.end()) tree.push_back(p.pid);
    }
  }
  return tree;
}

// The processes of a tree as they are now, to be known again later.
std::vector<ProcessInfo> Members(const std::vector<pid_t>& tree, const std::vector<ProcessInfo>& all) {
  std::vector<ProcessInfo> members;
  for (const ProcessInfo& p : all) {
    if (std::find(tree.begin(), tree.end(), p.pid) != tree.end()) members.push_back(p);
  }
  return members;
}

bool Alive(const ProcessInfo& member, const std::vector<ProcessInfo>& all) {
  for (const ProcessInfo& p : all) {
    if (p.pid == member.pid && p.start == member.start) return p.state != 'Z' && p.state != 'X';
  }
  return false;
}

// Reaps what comes to the test (it takes in orphans: a subreaper).
void ReapAll() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Orphans of the sessions come to the test, which can then tell them gone.
class Subreaper {
 public:
  Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Subreaper() {
    ReapAll();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
};

// One run: a folder with a picture and a stand-in editor, the session
// started on it, and whatever the run leaves reaped at its end.
class SessionRun {
 public:
  SessionRun() {
    dir_.Write("PIC.ANS", "\x1b[1;33mA picture\x1b[0m\r\n");
    // The program directory: ZANPRO.DEF names a stand-in editor that waits.
    program_.Write("editor.sh", "#!/bin/sh\nexec sleep 600\n", 0755);
    program_.Write("ZANPRO.DEF", program_ / "editor.sh" + "\r\n");
  }
  ~SessionRun() {
    for (pid_t p : watched_) kill(p, SIGKILL);
    ReapAll();
    if (master_ >= 0) close(master_);
    for (int fd : feeds_) close(fd);
  }

  enum class Hold { kEndlessType, kFifoReader, kEditor };

  // The pictures: 20 GB of holes (longer to type than the test waits), or
  // two pictures for a slide show that become FIFOs nobody writes once the
  // show has begun, or one picture to hand to the editor.
  void Pictures(Hold hold) {
    RemovePicture();
    if (hold == Hold::kEndlessType) {
      dir_.Write("ENDLESS.ANS", "");
      ASSERT_EQ(truncate((dir_ / "ENDLESS.ANS").c_str(), 20LL << 30), 0);
    } else if (hold == Hold::kFifoReader) {
      dir_.Write("A.ANS", "A\r\n");
      dir_.Write("B.ANS", "B\r\n");
    } else {
      dir_.Write("PIC.ANS", "\x1b[1;33mA picture\x1b[0m\r\n");
    }
  }
  void PicturesBecomeFifos() {
    for (const char* name : {"A.ANS", "B.ANS"}) {
      fs::remove(dir_ / name);
      ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0600), 0);
      feeds_.push_back(open((dir_ / name).c_str(), O_RDWR | O_CLOEXEC));  // a writer that never writes
    }
  }

  // zanpro as the leader of a new terminal session.
  pid_t StartOnTerminal(const std::vector<std::string>& args) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    std::vector<std::string> env = machine::ChildEnvironment(false, {"TERM=xterm", "ZAN=" + program_.path()});
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = zantest::Program("zanpro");
    const std::string where = dir_.path();
    // Made before the fork: the child of a threaded test only execs.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The master is closed on exec before another run can fork: a session
    // that kept another's master open would keep it from hanging up.
    static std::mutex forking;
    std::unique_lock<std::mutex> lock(forking);
    pid_t pid = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (chdir(where.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    lock.unlock();
    fcntl(master_, F_SETFL, O_NONBLOCK);
    watched_.push_back(pid);
    return pid;
  }

  // zanpro under zanrun, which types `keys`.
  pid_t StartUnderZanrun(const std::string& keys, const std::vector<std::string>& args) {
    machine::SpawnRequest r;
    r.argv = {zantest::Program("zanrun"), "--timeout", "60", "--keys", keys, "--", zantest::Program("zanpro")};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.env = machine::ChildEnvironment(false, {"ZAN=" + program_.path()});
    r.directory = dir_.path();
    null_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    r.stdio[0] = r.stdio[1] = r.stdio[2] = null_;
    const machine::Spawned s = machine::Spawn(r);
    close(null_);
    watched_.push_back(s.pid);
    return s.pid;
  }

  // What the terminal shows goes nowhere; keys go in.
  void Drain() const {
    if (master_ < 0) return;
    char buffer[65536];
    while (read(master_, buffer, sizeof buffer) > 0) {
    }
  }
  // Until the terminal has shown something and then nothing for 300 ms
  // (at most 5 s): the screen is drawn and the program waits.
  void UntilQuiet() const {
    const auto until = Clock::now() + std::chrono::seconds(5);
    bool shown = false;
    char buffer[65536];
    while (Clock::now() < until) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 300) == 0) {
        if (shown) return;
        continue;
      }
      while (read(master_, buffer, sizeof buffer) > 0) shown = true;
    }
  }
  void Type(const std::string& keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits (at most 20 s) until a process named `name` has run below
  // `root` for 200 ms.
  pid_t UntilBelow(pid_t root, const std::string& name) const {
    const auto until = Clock::now() + std::chrono::seconds(20);
    pid_t seen = -1;
    auto seen_since = Clock::now();
    while (Clock::now() < until) {
      Drain();
      const std::vector<ProcessInfo> all = Processes();
      pid_t found = -1;
      for (pid_t p : Tree(root, all)) {
        for (const ProcessInfo& i : all) {
          if (i.pid == p && p != root && i.name == name && i.state != 'Z') found = p;
        }
      }
      if (found != seen) {
        seen = found;
        seen_since = Clock::now();
      } else if (found > 0 && Clock::now() - seen_since > std::chrono::milliseconds(200)) {
        return found;
      }
      poll(nullptr, 0, 5);
    }
    return -1;
  }

  // Waits until `root` and `tree` are all gone: the milliseconds from
  // `since`, or -1 when one of them still runs after 5 s.
  void HangUp() {
    close(master_);
    master_ = -1;
  }
  void RemovePicture() const { fs::remove(dir_ / "PIC.ANS"); }

  static double UntilGone(const std::vector<ProcessInfo>& tree, Clock::time_point since) {
    for (;;) {
      ReapAll();
      const std::vector<ProcessInfo> all = Processes();
      bool any = false;
      for (const ProcessInfo& p : tree) any = any || Alive(p, all);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
      if (!any) return ms;
      if (ms > 5000) return -1;
      poll(nullptr, 0, 1);
    }
  }

 private:
  zantest::TempDir dir_;
  zantest::TempDir program_;
  int master_ = -1;
  std::vector<int> feeds_;
  int null_ = -1;
  std::vector<pid_t> watched_;
};

const char* NameOf(SessionRun::Hold hold) {
  switch (hold) {
    case SessionRun::Hold::kEndlessType: return "endless TYPE";
    case SessionRun::Hold::kFifoReader: return "FIFO reader";
    case SessionRun::Hold::kEditor: return "editor";
  }
  return "";
}

constexpr SessionRun::Hold kHolds[] = {SessionRun::Hold::kEndlessType, SessionRun::Hold::kFifoReader,
                                       SessionRun::Hold::kEditor};

// `run` for every hold at once, each in a thread of its own, so that the
// sessions' waits overlap; each run watches only its own processes.
template <typename Run>
void ForEachHoldAtOnce(const Run& run) {
  Subreaper subreaper;
  std::vector<std::thread> threads;
  for (SessionRun::Hold hold : kHolds) {
    threads.emplace_back([&run, hold] {
      SCOPED_TRACE(NameOf(hold));
      run(hold);
    });
  }
  for (std::thread& t : threads) t.join();
}

// The three ways a view can hold zanpro: a child typing without end, a
// child blocked on a FIFO (in a slide show), and the editor. The terminal
// hangs up: its master side closes.
TEST(SessionEnds, AHangUpOfTheTerminalZanproLeadsEndsEveryProcess) {
  if (access("/proc/self/stat", R_OK) != 0) GTEST_SKIP() << "no /proc";
  using Hold = SessionRun::Hold;
  ForEachHoldAtOnce([](Hold hold) {
    SessionRun run;
    run.Pictures(hold);
    const pid_t zanpro = run.StartOnTerminal(hold == Hold::kFifoReader ? std::vector<std::string>{"1"}
                                                                        : std::vector<std::string>{});
    ASSERT_GT(zanpro, 0);
    run.UntilQuiet();  // the list, or the first slide, is up
    if (hold == Hold::kFifoReader) {
      run.PicturesBecomeFifos();
    } else {
      run.Type("\r");
    }
    if (hold == Hold::kEditor) {
      // The picture is typed and zancom gone: F2 hands it to the editor.
      run.UntilQuiet();
      run.Type("\x1bOQ");
    }
    const char* holder_name = hold == Hold::kEditor ? "sleep" : "zancom";
    ASSERT_GT(run.UntilBelow(zanpro, holder_name), 0) << "no " << holder_name << " below zanpro";
    const std::vector<ProcessInfo> all = Processes();
    const std::vector<ProcessInfo> tree = Members(Tree(zanpro, all), all);
    const auto hang_up = Clock::now();
    run.HangUp();
    const double ms = SessionRun::UntilGone(tree, hang_up);
    EXPECT_GE(ms, 0) << "a process of the session still runs 5 s after the hang-up";
    EXPECT_LT(ms, 3000);  // milliseconds as a rule; the bound is for a loaded machine
    std::printf("[ hang-up ] %s: %.1f ms to the last of %zu processes gone\n", NameOf(hold), ms, tree.size());
  });
}

TEST(SessionEnds, ZanrunKilledOutrightEndsEveryProcess) {
  if (access("/proc/self/stat", R_OK) != 0) GTEST_SKIP() << "no /proc";
  using Hold = SessionRun::Hold;
  ForEachHoldAtOnce([](Hold hold) {
    SessionRun run;
    run.Pictures(hold);
    const pid_t runner = hold == Hold::kFifoReader ? run.StartUnderZanrun("", {"1"})
                                                   : run.StartUnderZanrun(hold == Hold::kEditor ? "{ENTER}{F2}" : "{ENTER}", {});
    ASSERT_GT(runner, 0);
    if (hold == Hold::kFifoReader) {
      ASSERT_GT(run.UntilBelow(runner, "zanpro"), 0);
      run.PicturesBecomeFifos();
    }
    const char* holder_name = hold == Hold::kEditor ? "sleep" : "zancom";
    ASSERT_GT(run.UntilBelow(runner, holder_name), 0) << "no " << holder_name << " below zanrun";
    const std::vector<ProcessInfo> all = Processes();
    const std::vector<ProcessInfo> tree = Members(Tree(runner, all), all);
    const auto killed = Clock::now();
    kill(runner, SIGKILL);
    const double ms = SessionRun::UntilGone(tree, killed);
    EXPECT_GE(ms, 0) << "a process of the session still runs 5 s after zanrun was killed";
    EXPECT_LT(ms, 3000);  // milliseconds as a rule; the bound is for a loaded machine
    std::printf("[ SIGKILL ] %s: %.1f ms to the last of %zu processes gone\n", NameOf(hold), ms, tree.size());
  });
}

}  // namespace
