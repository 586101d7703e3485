#include "machine/keyboard/pc_key_sources.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "machine/session/clock.h"
#include "machine/keyboard/key_decoder.h"

namespace machine {
namespace {

constexpr std::size_t kReadBytes = 256;

// Bytes to read now with `room` keys free, or 0 when the source must wait.
std::size_t ReadLimit(std::uint32_t room) {
  if (room <= kKeysPerReadReserve) return 0;
  return std::min<std::size_t>(kReadBytes, room - kKeysPerReadReserve);
}

class DecodingSource : public KeySource {
 public:
  explicit DecodingSource(SegmentData& segment) : segment_(segment) {}
  std::int64_t DecoderWait_ns() const override {
    std::int64_t deadline = DecoderDeadline(segment_.terminal.decoder);
    if (deadline < 0) return -1;
    std::int64_t wait = deadline - MonotonicNanos();
    return wait < 0 ? 0 : wait;
  }

 protected:
  void Decode(const std::uint8_t* bytes, std::size_t n) {
    keys_.clear();
    DecodeKeys(segment_.terminal.decoder, bytes, n, MonotonicNanos(), keys_);
    for (BiosKey k : keys_) DeliverKey(segment_, k);
  }
  SegmentData& segment_;

 private:
  std::vector<BiosKey> keys_;
};

class TerminalSource final : public DecodingSource {
 public:
  TerminalSource(SegmentData& segment, int in_fd) : DecodingSource(segment), fd_(in_fd) {}
  int fd() const override { return fd_; }
  bool EndIsHangUp() const override { return true; }

  State Take(short revents, std::uint32_t room) override {
    // A hang-up the kernel did not signal (the terminal closed while this
    // program is in another session) shows only here.
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return State::kEnded;
    TerminalState& t = segment_.terminal;
    if (t.typed_ahead_length > 0) {
      // Typed while the session asked the terminal its background.
      const std::size_t n = t.typed_ahead_length;
      t.typed_ahead_length = 0;
      Decode(t.typed_ahead, n);
    }
    std::size_t limit = ReadLimit(room);
    if ((revents & POLLIN) != 0 && limit > 0) {
      // The descriptor is shared with the shell, so it stays blocking:
      // read only what is there; readable with nothing there is the end.
      int available = 0;
      if (ioctl(fd_, FIONREAD, &available) != 0) available = 0;
      std::size_t want = std::min<std::size_t>(limit, available > 0 ? static_cast<std::size_t>(available) : 1);
      std::uint8_t buffer[kReadBytes];
      ssize_t n = read(fd_, buffer, want);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return State::kEnded;
      if (n > 0) Decode(buffer, static_cast<std::size_t>(n));
    }
    Decode(nullptr, 0);  // time passing resolves a lone ESC
    return State::kOpen;
  }

 private:
  int fd_;
};

class RunnerSource final : public KeySource {
 public:
  explicit RunnerSource(int wake_fd) : fd_(wake_fd) { fcntl(fd_, F_SETFL, O_NONBLOCK); }
  int fd() const override { return fd_; }
  bool EndIsHangUp() const override { return true; }

  State Take(short revents, std::uint32_t) override {
    if (revents == 0) return State::kOpen;
    // One read: more pending bytes only make the next wait return at once.
    char buffer[64];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return State::kEnded;  // the runner has gone
    return State::kOpen;
  }

 private:
  int fd_;
};

class StandardInputSource final : public DecodingSource {
 public:
  using DecodingSource::DecodingSource;
  int fd() const override { return ended_ ? -1 : STDIN_FILENO; }
  bool EndIsHangUp() const override { return false; }

  State Take(short revents, std::uint32_t room) override {
    std::size_t limit = ReadLimit(room);
    if (!ended_ && (revents & (POLLIN | POLLHUP | POLLERR)) != 0 && limit > 0) {
      std::uint8_t buffer[kReadBytes];
      ssize_t n = read(STDIN_FILENO, buffer, limit);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return State::kOpen;
      if (n <= 0) {
        ended_ = true;
      } else {
        // A script's line end is the Enter key, as a terminal sends CR for it.
        std::replace(buffer, buffer + n, static_cast<std::uint8_t>('\n'), static_cast<std::uint8_t>('\r'));
        Decode(buffer, static_cast<std::size_t>(n));
      }
    }
    Decode(nullptr, 0);
    return ended_ ? State::kEnded : State::kOpen;
  }

 private:
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<KeySource> TerminalKeySource(SegmentData& segment, int in_fd) {
  return std::make_unique<TerminalSource>(segment, in_fd);
}

std::unique_ptr<KeySource> RunnerKeySource(int wake_fd) { return std::make_unique<RunnerSource>(wake_fd); }

std::unique_ptr<KeySource> StandardInputKeySource(SegmentData& segment) {
  return std::make_unique<StandardInputSource>(segment);
}

}  // namespace machine
