// The pictures' sessions, each a run of the session runner (zanrun) as a
// user would start it, several at once: a pool of workers, each starting
// one session through the one spawner and waiting for it, so that zanpic
// draws nothing itself. A stop ends the running sessions by their pids.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zanpic/picture_list.h"

namespace zanpic {

// What each session is asked for, the same for every picture.
struct SessionPlan {
  std::string programs;                  // where zanrun and zancom are
  std::vector<std::string> output_args;  // zanrun's for the output, the file's name left out: "--all", "--png"
  bool output_on_standard_output = false;  // --text: the picture's text is zanrun's standard output
  std::vector<std::string> drawing_args;   // --baud N, --sauce, --font FILE, ...
  bool force = false;                      // an existing output is replaced
};

// One picture's end: done, or why not.
struct Outcome {
  std::size_t index;
  std::string error;  // empty: written
};

class SessionPool {
 public:
  // Starts `workers` workers over `pictures` (which must outlive the pool).
  SessionPool(const std::vector<Picture>& pictures, const SessionPlan& plan, int workers);
  ~SessionPool();
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  // Waits up to `milliseconds` for outcomes; those that came since the last
  // call. False once every picture has its outcome and all were taken.
  bool Take(int milliseconds, std::vector<Outcome>& outcomes);
  // No session starts after this; the running ones are sent SIGTERM. Take
  // then returns what ends.
  void Stop();

 private:
  void Work();
  std::string Run(const Picture& picture);
  // The session's start and end: why it failed, or empty.
  std::string RunSession(const Picture& picture, int standard_output);

  const std::vector<Picture>& pictures_;
  const SessionPlan& plan_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::size_t> order_;  // the pictures' indices, in the order their sessions start
  std::size_t next_ = 0;
  std::size_t ended_ = 0;  // workers that have finished
  bool stopping_ = false;
  std::set<pid_t> running_;
  std::vector<Outcome> outcomes_;
  std::vector<std::thread> workers_;
};

}  // namespace zanpic
