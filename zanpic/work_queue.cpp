/*
 * Runs a function on queued indices with a fixed set of threads and collects the failures. Add
 * wakes a thread, Work takes the oldest index, and Finish lets the queue drain before joining. One
 * mutex guards the queue, the finishing flag and the failures; indices must be added before
 * Finish, since no thread remains to take later ones.
 */
#include "zanpic/work_queue.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>

namespace zanpic {

WorkQueue::WorkQueue(int threads, std::function<std::string(std::size_t)> work) : work_(std::move(work)) {
  // The ending signals stay the main thread's, as with the sessions' pool.
  sigset_t ending, old;
  sigemptyset(&ending);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, s);
  // New threads inherit the mask, so it is blocked before they start and restored after.
  pthread_sigmask(SIG_BLOCK, &ending, &old);
  for (int t = 0; t < std::max(threads, 1); ++t) threads_.emplace_back([this] { Work(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

WorkQueue::~WorkQueue() { Finish(); }

void WorkQueue::Add(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.push_back(index);
  added_.notify_one();
}

std::vector<std::pair<std::size_t, std::string>> WorkQueue::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    added_.notify_all();
  }
  for (std::thread& t : threads_) {
    // A second call, as from the destructor after an explicit Finish, finds nothing to join.
    if (t.joinable()) t.join();
  }
  // No lock is needed once every thread has ended; the pairs sort by index first.
  std::sort(failed_.begin(), failed_.end());
  return failed_;
}

void WorkQueue::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    added_.wait(lock, [this] { return finishing_ || !waiting_.empty(); });
    // Reached empty only when finishing, so queued work is done before a thread leaves.
    if (waiting_.empty()) return;
    const std::size_t index = waiting_.front();
    waiting_.pop_front();
    // Unlocked while working, so other threads can add and take indices meanwhile.
    lock.unlock();
    std::string error = work_(index);
    lock.lock();
    if (!error.empty()) failed_.emplace_back(index, std::move(error));
  }
}

}  // namespace zanpic
