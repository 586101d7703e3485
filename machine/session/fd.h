// The one owner of a host file descriptor in machine/: closes it when it goes.
#pragma once

#include <unistd.h>

#include <cerrno>

#include <utility>

namespace machine {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now: 0, or the errno of close(2). Linux closes the descriptor
  // even when close reports an error, so it is never closed twice; an
  // interrupted close has closed it too.
  int Close() {
    if (fd_ < 0) return 0;
    int r = close(std::exchange(fd_, -1));
    return r == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace machine
