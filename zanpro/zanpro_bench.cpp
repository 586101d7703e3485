// zanpro as the user meets it, timed in headless sessions (wall time):
//   StartToBrowser    start until the browser waits for a key (the moment a
//                     terminal session presents it), with zanpro's peak
//                     memory: 20 files, 20,000 8.3 capitals, 20,000 and
//                     200,000 long names that share a start
//   BrowserKey        one key until the browser waits again: HOME, and
//                     ALT-S on 680 entries in reverse order
//   ExitFromBrowser   ESC until zanpro has ended, its work files never
//                     written: 20 files, 20,000 8.3 capitals, 20,000 long
//                     names, each in turns with the exit in 20 files and
//                     its median over theirs (21 runs, ZAN_BENCH_RUNS for
//                     fewer)
//   ViewPicture       ENTER until the picture waits for a display key,
//                     per sample picture; TypeAlone is the command
//                     interpreter typing the same picture by itself
//   SlideDelayOne     a slide delay of 1 on the real clock, in ticks
//   IdleCpu           CPU of a whole browser run that waits 10 s, as % of
//                     one core over the run
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/session_support.h"
#include "testing/timed_runs.h"

namespace {

using Clock = std::chrono::steady_clock;
using State = zantest::Session::State;

// ZAN_BENCH_BIN measures the programs of another build with this runner.
const std::string kBin = std::getenv("ZAN_BENCH_BIN") != nullptr ? std::getenv("ZAN_BENCH_BIN") : ZAN_BIN_DIR;
const std::string kSamples = std::string(ZAN_SOURCE_DIR) + "/samples/";
const std::vector<std::string> kPictures = {"CASTLE.ANS", "FOREST.ANS", "GLYPHS.ANS", "OCEAN.ANS",
                                            "RAINBOW.ANS", "SUNSET.ANS"};
constexpr double kTick_s = 65536.0 / 1193180.0;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Write(const zantest::TempDir& dir, const std::string& name) { dir.Write(name, "\x1b[1;33;44m" + name + "\x1b[0m\r\n"); }

// The folders, made once: 20 files, 20,000 8.3 capitals, 20,000 and
// 200,000 long names sharing a start, 680 (for the sort), and 6 for the
// gallery of sample pictures.
enum Folders { kTwenty = 20, kCapitals = 20000, kLongNames = 20001, kManyLongNames = 200000, kSortable = 680 };

Clock::time_point folders_made;

const zantest::TempDir& Folder(int files) {
  static zantest::TempDir small, large, long_names, many_long_names, sortable, gallery;
  static bool made = false;
  if (!made) {
    made = true;
    char name[32];
    for (int i = 0; i < 20; ++i) {
      std::snprintf(name, sizeof name, "P%03d.ANS", i);
      Write(small, name);
    }
    for (int i = 0; i < 20000; ++i) {
      std::snprintf(name, sizeof name, "F%05d.ANS", i);
      Write(large, name);
      std::snprintf(name, sizeof name, "picture_%05d.ans", i);
      Write(long_names, name);
    }
    for (int i = 0; i < 200000; ++i) {
      std::snprintf(name, sizeof name, "picture_%06d.ans", i);
      Write(many_long_names, name);
    }
    // Capitals and small letters: the directory gives the names in another
    // order than the sort puts them in.
    for (int i = 0; i < 680; ++i) {
      std::snprintf(name, sizeof name, "%c%03d.ANS", i % 2 == 0 ? 'z' : 'Z', 999 - i);
      Write(sortable, name);
    }
    for (const auto& p : kPictures) gallery.Write(p, zantest::ReadFile(kSamples + p));
    folders_made = Clock::now();
  }
  switch (files) {
    case kTwenty: return small;
    case kCapitals: return large;
    case kLongNames: return long_names;
    case kManyLongNames: return many_long_names;
    case kSortable: return sortable;
    default: return gallery;
  }
}

bool Start(zantest::Session& s, const zantest::TempDir& dir, const std::vector<std::string>& args = {}) {
  unsetenv("ZAN");
  return s.Start(kBin + "/zanpro", args, dir.path(), {"ZAN=" + kBin}) && s.WaitIdle() == State::kWaitingForKey;
}

// The most memory the program has held, in KiB, from its /proc status.
double PeakRssKib(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (f == nullptr) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
  }
  std::fclose(f);
  return kib;
}

void StartToBrowser(benchmark::State& state) {
  const zantest::TempDir& dir = Folder(static_cast<int>(state.range(0)));
  double peak = 0;
  for (auto _ : state) {
    zantest::Session s;
    auto t0 = Clock::now();
    if (!s.Start(kBin + "/zanpro", {}, dir.path(), {"ZAN=" + kBin}) || s.WaitIdle(600) != State::kWaitingForKey) {
      state.SkipWithError("zanpro did not reach its browser");
      break;
    }
    state.SetIterationTime(Seconds(t0));
    peak = std::max(peak, PeakRssKib(s.pid()));
    s.End();
  }
  state.counters["peak_rss_kib"] = peak;
}
BENCHMARK(StartToBrowser)
    ->ArgName("folder")
    ->Arg(kTwenty)
    ->Arg(kCapitals)
    ->Arg(kLongNames)
    ->Arg(kManyLongNames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BrowserKey(benchmark::State& state, const char* key, int files) {
  const zantest::TempDir& dir = Folder(files);
  zantest::Session s;
  if (!Start(s, dir)) {
    state.SkipWithError("zanpro did not reach its browser");
    return;
  }
  for (auto _ : state) {
    auto t0 = Clock::now();
    s.Keys(key);
    state.SetIterationTime(Seconds(t0));
  }
  s.End();
}
BENCHMARK_CAPTURE(BrowserKey, home_680, "{HOME}", 680)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BrowserKey, alt_s_680, "{ALT-S}", 680)->UseManualTime()->Unit(benchmark::kMillisecond);

// ESC in the browser until the program has ended: the farewell and the
// removal of the two work files it never wrote, names the folder lacks.
double ExitSeconds(const zantest::TempDir& dir) {
  zantest::Session s;
  if (!Start(s, dir)) return -1;
  auto t0 = Clock::now();
  if (s.Keys("{ESC}", 600) != State::kExited) return -1;
  return Seconds(t0);
}

void ExitFromBrowser(benchmark::State& state) {
  const zantest::TempDir& dir = Folder(static_cast<int>(state.range(0)));
  const zantest::TempDir& twenty = Folder(kTwenty);
  // A folder changed within 2 s of its read is read again for a name it
  // lacks; the user's folders are older than that.
  std::this_thread::sleep_until(folders_made + std::chrono::milliseconds(2500));
  std::vector<double> exits, anchors;
  for (auto _ : state) {
    const double anchor = ExitSeconds(twenty);
    const double exit = ExitSeconds(dir);
    if (anchor < 0 || exit < 0) {
      state.SkipWithError("zanpro did not end on ESC");
      break;
    }
    anchors.push_back(anchor);
    exits.push_back(exit);
    state.SetIterationTime(exit);
  }
  if (!exits.empty()) state.counters["ratio_to_20_files"] = zantest::Median(exits) / zantest::Median(anchors);
}
BENCHMARK(ExitFromBrowser)
    ->ArgName("folder")
    ->Arg(kTwenty)
    ->Arg(kCapitals)
    ->Arg(kLongNames)
    ->Iterations(zantest::RunsFromEnvironment(21))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void ViewPicture(benchmark::State& state) {
  const zantest::TempDir& dir = Folder(6);
  zantest::Session s;
  if (!Start(s, dir)) {
    state.SkipWithError("zanpro did not reach its browser");
    return;
  }
  std::string keys;
  for (int i = 0; i < state.range(0); ++i) keys += "{DOWN}";
  if (!keys.empty()) s.Keys(keys);
  state.SetLabel(kPictures[static_cast<std::size_t>(state.range(0))]);
  for (auto _ : state) {
    auto t0 = Clock::now();
    s.Keys("{ENTER}");
    state.SetIterationTime(Seconds(t0));
    s.Keys("{ESC}");
  }
  s.End();
}
BENCHMARK(ViewPicture)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMillisecond);

void TypeAlone(benchmark::State& state) {
  const zantest::TempDir& dir = Folder(6);
  const std::string& picture = kPictures[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(picture);
  for (auto _ : state) {
    zantest::Session s;
    auto t0 = Clock::now();
    s.Start(kBin + "/zancom", {"/C", "TYPE", picture}, dir.path(), {});
    s.WaitIdle();
    state.SetIterationTime(Seconds(t0));
  }
}
BENCHMARK(TypeAlone)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the first picture's wait to the second picture's: 18 ticks and the
// typing of the second picture.
void SlideDelayOne(benchmark::State& state) {
  zantest::TempDir dir;
  for (const char* n : {"A.ANS", "B.ANS", "C.ANS"}) Write(dir, n);
  double ticks = 0;
  for (auto _ : state) {
    zantest::Session s;
    unsetenv("ZAN");
    s.Start(kBin + "/zanpro", {"1"}, dir.path(), {"ZAN=" + kBin});
    if (s.WaitIdle() != State::kWaitingForKeyOrClock) {
      state.SkipWithError("no slide show");
      break;
    }
    auto t0 = Clock::now();
    s.WaitIdle();
    double elapsed = Seconds(t0);
    state.SetIterationTime(elapsed);
    ticks += elapsed / kTick_s;
    s.End();
  }
  state.counters["ticks"] = ticks / static_cast<double>(state.iterations());
}
BENCHMARK(SlideDelayOne)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

double ChildrenCpu_s() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The CPU of a whole run that waits 10 s in the browser, start-up and
// farewell included, as a share of one core over the run's wall time: both
// are what was measured, so the share cannot fall below zero.
void IdleCpu(benchmark::State& state) {
  const zantest::TempDir& dir = Folder(20);
  for (auto _ : state) {
    double before = ChildrenCpu_s();
    auto t0 = Clock::now();
    zantest::Session s;
    if (!Start(s, dir)) {
      state.SkipWithError("the browser did not start");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    s.Keys("{ESC}");
    s.WaitIdle();
    s.End();
    double cpu_s = ChildrenCpu_s() - before;  // a counter that only grows
    state.counters["cpu_percent_of_core"] = 100.0 * cpu_s / Seconds(t0);
    state.counters["whole_run_cpu_ms"] = 1000.0 * cpu_s;
  }
}
BENCHMARK(IdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
