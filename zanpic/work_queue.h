// Work that follows the sessions (a gallery's thumbnails), done by threads
// of its own so that a session's place in the pool is free again as soon
// as its session ends: indices are added as their outputs come, and each
// is handed to one of the threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zanpic {

class WorkQueue {
 public:
  // `work` is called for each index added, on one of `threads` threads at
  // once: why it failed, or empty.
  WorkQueue(int threads, std::function<std::string(std::size_t)> work);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void Add(std::size_t index);
  // Waits for every index added; each one that failed, and why.
  std::vector<std::pair<std::size_t, std::string>> Finish();

 private:
  void Work();

  std::function<std::string(std::size_t)> work_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<std::size_t> waiting_;
  bool finishing_ = false;
  std::vector<std::pair<std::size_t, std::string>> failed_;
  std::vector<std::thread> threads_;
};

}  // namespace zanpic
