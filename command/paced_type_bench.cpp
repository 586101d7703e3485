// TYPE at a line speed on a terminal: a picture of known length (a real
// one, repeated to the length) typed at 2400, 9600 and 115200 baud into a
// pseudo-terminal, from the start of zancom to its end. Reported: the
// elapsed time over length x 10 / N (the goal: within 1%), and the share of
// a core zancom used meanwhile.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/program/spawn.h"
#include "machine/session/clock.h"
#include "machine/session/fd.h"

namespace {

constexpr double kSeconds = 4;  // each run's length at its speed

std::string PictureOf(std::size_t length) {
  std::ifstream in(std::string(ZAN_SOURCE_DIR) + "/samples/CASTLE.ANS", std::ios::binary);
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::erase(source, '\x1a');  // the end of text would end the TYPE
  std::string picture;
  while (!source.empty() && picture.size() < length) picture += source;
  picture.resize(length);
  return picture;
}

void TypedOnATerminal(benchmark::State& state) {
  const int baud = static_cast<int>(state.range(0));
  const auto length = static_cast<std::size_t>(kSeconds * baud / 10);
  char folder[] = "/tmp/zan-paced-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string picture_path = std::string(folder) + "/PIC.ANS";
  std::ofstream(picture_path, std::ios::binary) << PictureOf(length);
  for (auto _ : state) {
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
      state.SkipWithError("no pseudo-terminal");
      break;
    }
    machine::Fd terminal(master), child_side(slave);
    machine::SpawnRequest request;
    request.argv = {std::string(ZAN_BIN_DIR) + "/zancom", "/C", "TYPE", "PIC.ANS"};
    request.env = machine::ChildEnvironment(
        false, {"TERM=xterm", "ZAN=" + std::string(ZAN_BIN_DIR), "ZAN_BAUD=" + std::to_string(baud)});
    request.directory = folder;
    request.stdio[0] = request.stdio[1] = request.stdio[2] = slave;
    request.new_process_group = true;
    const std::int64_t start = machine::MonotonicNanos();
    const machine::Spawned child = machine::Spawn(request);
    child_side = machine::Fd();
    if (child.pid < 0) {
      state.SkipWithError("zancom not started");
      break;
    }
    // The terminal's side read all along, as a terminal would.
    char buffer[65536];
    int status = 0;
    rusage usage{};
    for (;;) {
      pollfd p{master, POLLIN, 0};
      poll(&p, 1, 50);
      while (read(master, buffer, sizeof buffer) > 0) {
      }
      if (wait4(child.pid, &status, WNOHANG, &usage) == child.pid) break;
    }
    const double elapsed_s = static_cast<double>(machine::MonotonicNanos() - start) / 1e9;
    const double cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const double expected_s = static_cast<double>(length) * 10 / baud;
    state.SetIterationTime(elapsed_s);
    state.counters["bytes"] = static_cast<double>(length);
    state.counters["elapsed_over_expected"] = elapsed_s / expected_s;
    state.counters["cpu_share_percent"] = 100.0 * cpu_s / elapsed_s;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("zancom failed");
  }
  unlink(picture_path.c_str());
  rmdir(folder);
}

}  // namespace

BENCHMARK(TypedOnATerminal)->Arg(2400)->Arg(9600)->Arg(115200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
