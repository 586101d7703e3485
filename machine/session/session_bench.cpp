// What waiting costs: the CPU a program uses while it waits 10 s for a key,
// polling the keyboard in a tight loop as the programs do (and, for the
// slide show's wait, reading the clock in the same loop). Reported as the
// share of one core, start-up included; the goal is well under 1%.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/session/clock.h"
#include "machine/program/headless_session.h"

namespace {

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void WaitingForAKey(benchmark::State& state, const char* program, const char* arg) {
  for (auto _ : state) {
    double before = ChildrenCpuSeconds();
    machine::HeadlessSession session;
    std::string error;
    std::vector<std::string> argv{std::string(ZAN_BIN_DIR) + "/" + program};
    if (arg != nullptr) argv.emplace_back(arg);
    std::int64_t start = machine::MonotonicNanos();
    if (!session.Start(argv, "", {}, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    session.Wait(start + 10'000'000'000LL);  // until it waits
    usleep(static_cast<useconds_t>(state.range(0)) * 1000000u);
    session.End();
    double wall_s = static_cast<double>(machine::MonotonicNanos() - start) / 1e9;
    state.counters["cpu_share_percent"] = 100.0 * (ChildrenCpuSeconds() - before) / wall_s;
  }
}

}  // namespace

BENCHMARK_CAPTURE(WaitingForAKey, key_only, "zant_keys", nullptr)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(WaitingForAKey, key_or_clock, "zant_ticks", "30000")->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
