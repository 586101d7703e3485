// What the installer's program tests share: a run of the real zaninst in a
// distribution folder of its own, a stand-in for C:\COMMAND.COM that keeps
// every copy batch and can hold a pass until the test has looked at the
// screen, and small checks of screen regions.
//
// Layout of a run's temporary directory (drive C: when `map_drive_c` is on):
//   DIST/      the distribution folder zaninst starts in
//   KEPT/      TEMP.1, TEMP.2, ...: the batch of each pass, as the stand-in got it
//   COMMAND.COM  the stand-in (only with map_drive_c)
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/session_support.h"

namespace zaninst_test {

using zantest::Session;
using zantest::TempDir;

// Holds each pass of the copy stage while the test reads the screen: the
// stand-in writes the pass number into `ready` and waits for a line on `go`.
// Both ends are held open read-write here, so that neither side's open
// blocks and a closed writer never reads as an end.
class PassGate {
 public:
  explicit PassGate(const TempDir& dir) : ready_path_(dir / "ready"), go_path_(dir / "go") {
    mkfifo(ready_path_.c_str(), 0600);
    mkfifo(go_path_.c_str(), 0600);
    ready_ = open(ready_path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    go_ = open(go_path_.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~PassGate() {
    close(ready_);
    close(go_);
  }
  PassGate(const PassGate&) = delete;
  PassGate& operator=(const PassGate&) = delete;

  // The number of the pass now held, or 0 when none came in time.
  int WaitForPass(int timeout_ms = 20000) {
    std::string line;
    for (;;) {
      pollfd p{ready_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return 0;
      char c = 0;
      while (read(ready_, &c, 1) == 1) {
        if (c == '\n') return std::stoi(line);
        line += c;
      }
    }
  }
  void Release() { (void)!write(go_, "\n", 1); }

 private:
  std::string ready_path_, go_path_;
  int ready_ = -1, go_ = -1;
};

// The stand-in for C:\COMMAND.COM: keeps the batch, waits at the gate when
// there is one, then has the real command interpreter run the batch.
inline constexpr const char* kStandInScript =
    "#!/bin/sh\n"
    "n=1\n"
    "while [ -e \"$KEPT_DIR/TEMP.$n\" ]; do n=$((n + 1)); done\n"
    "cp TEMP.BAT \"$KEPT_DIR/TEMP.$n\"\n"
    "if [ -n \"$GATE_DIR\" ]; then\n"
    "  echo \"$n\" > \"$GATE_DIR/ready\"\n"
    "  read go < \"$GATE_DIR/go\"\n"
    "fi\n"
    "exec \"$REAL_COMMAND\" \"$@\"\n";

struct RunOptions {
  bool map_drive_c = false;    // C: is the run's directory, with the stand-in at C:\COMMAND.COM
  bool gate = false;           // the stand-in waits at a PassGate
  std::string screen;          // the screen before the start (4000 or 4002 bytes)
  std::uint32_t clock_tick = 0;  // where the clock starts (0: real time)
  // What the stand-in finally runs: a host program (a test's own script);
  // empty: the real command interpreter.
  std::string command_behind;
  // Keys already in the BIOS buffer when the program starts, so that they
  // are all there when the prompt ends (typed ahead, as a user would).
  std::string type_ahead;
};

class InstallRun {
 public:
  InstallRun() {
    dir.MakeDirectory("DIST");
    dir.MakeDirectory("KEPT");
  }

  // A distribution file in DIST.
  void Dist(const std::string& name, const std::string& bytes) const { dir.Write("DIST/" + name, bytes); }
  std::string Kept(int pass) const { return dir.Read("KEPT/TEMP." + std::to_string(pass)); }
  bool KeptExists(int pass) const { return dir.Exists("KEPT/TEMP." + std::to_string(pass)); }

  // Starts zaninst in DIST.
  void Start(const RunOptions& options = {}) {
    std::vector<std::string> env{
        "KEPT_DIR=" + dir.path() + "/KEPT", "ZANCOM=" + zantest::Program("zancom"),
        "REAL_COMMAND=" + (options.command_behind.empty() ? zantest::Program("zancom") : options.command_behind)};
    if (options.map_drive_c) {
      env.push_back("ZAN_DRIVE_C=" + dir.path());
      dir.Write("COMMAND.COM", kStandInScript, 0755);
    }
    if (options.gate) {
      gate = std::make_unique<PassGate>(dir);
      env.push_back("GATE_DIR=" + dir.path());
    }
    if (!options.screen.empty()) session.LoadScreen(options.screen);
    if (options.clock_tick != 0) session.DriveClock(options.clock_tick, 1);
    if (!options.type_ahead.empty()) session.Push(options.type_ahead);
    ASSERT_TRUE(session.Start("zaninst", {}, dir / "DIST", env)) << session.error();
  }

  TempDir dir;
  Session session;
  std::unique_ptr<PassGate> gate;
};

// True when every cell of the row's columns [from, to] has the attribute.
inline bool AllAttr(Session& s, int row, int from, int to, std::uint8_t attribute) {
  for (int c = from; c <= to; ++c) {
    if (s.Attr(row, c) != attribute) return false;
  }
  return true;
}

inline std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }
inline std::string Repeat(std::uint8_t c, int n) { return Repeat(static_cast<char>(c), n); }

}  // namespace zaninst_test
