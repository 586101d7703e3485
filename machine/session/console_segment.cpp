#include "machine/session/console_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <new>
#include <string>
#include <utility>

namespace machine {
namespace {

// An anonymous shared file: it has no name anywhere, so nothing is left
// behind when the last program of the session ends, however it ends.
// The segment must never take the place of a closed standard descriptor:
// the program would read its own video memory as keys.
int AboveStandardDescriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

int MakeAnonymousSharedFileOnce() {
#if defined(__linux__)
  int memfd = memfd_create("zan-console", MFD_CLOEXEC);
  if (memfd >= 0) return memfd;
#endif
  // Elsewhere: a POSIX shared memory object unlinked at once.
  char name[64];
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::snprintf(name, sizeof name, "/zan-console-%d-%d", static_cast<int>(getpid()), attempt);
    int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      shm_unlink(name);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

int MakeAnonymousSharedFile() { return AboveStandardDescriptors(MakeAnonymousSharedFileOnce()); }

SegmentData* MapSegment(int fd) {
  void* p = mmap(nullptr, sizeof(SegmentData), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SegmentData*>(p);
}

}  // namespace

void InitializeSegment(SegmentData& s) {
  // The mapping starts zero-filled; atomics of zero are valid objects there.
  // The history's rows are left alone: their pages are touched only as rows
  // scroll off.
  s.magic = SegmentData::kMagic;
  s.size = sizeof(SegmentData);
  s.terminal = TerminalState{};
  SetTextMode(s, kColumns);
  FlushKeys(s.keyboard);
  s.key_queue.head = 0;
  s.key_queue.count = 0;
  s.ansi = AnsiState{0x07, 1, 0, 0, 0};
  s.clock.started.store(0);
  s.clock.rate.store(1);
  s.owner_pid = static_cast<std::int32_t>(getpid());
  s.history.added = 0;
  s.history.sent = 0;
  s.history.drawn = 0;
}

void SetTextMode(SegmentData& s, int columns) {
  s.columns = static_cast<std::uint16_t>(ModeColumns(columns));
  for (int i = 0; i < kRows * s.columns; ++i) {
    s.video[2 * i] = ' ';
    s.video[2 * i + 1] = 0x07;
  }
  s.cursor_row = 0;
  s.cursor_column = 0;
  // The blanked screen holds nothing drawn: a mark on it, in the old
  // mode's rows, would not stand for the new mode's.
  if (s.history.drawn > s.history.added) s.history.drawn = s.history.added;
  s.terminal.first_column = 0;
  s.terminal.shown_valid = 0;
}

void CopyScreenImage(const SegmentData& s, std::uint8_t* image) {
  const int columns = ModeColumns(s.columns);
  if (columns == kColumns) {
    std::memcpy(image, s.video, kVideoBytes);
    return;
  }
  const int kept = columns < kColumns ? columns : kColumns;
  for (int r = 0; r < kRows; ++r) {
    std::uint8_t* row = image + 2 * r * kColumns;
    std::memcpy(row, s.video + 2 * r * columns, 2 * static_cast<std::size_t>(kept));
    for (int c = kept; c < kColumns; ++c) {
      row[2 * c] = ' ';
      row[2 * c + 1] = 0x07;
    }
  }
}

ConsoleSegment ConsoleSegment::Create() {
  int fd = MakeAnonymousSharedFile();
  if (fd < 0) return {};
  if (ftruncate(fd, sizeof(SegmentData)) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return {};
  }
  SegmentData* data = MapSegment(fd);
  if (data == nullptr) {
    close(fd);
    return {};
  }
  // Default-initialised, not value-initialised: the atomics start at zero
  // and the rest keeps the mapping's zeros, so that the 1.6 MB of history
  // costs nothing until rows are written there.
  new (data) SegmentData;
  InitializeSegment(*data);
  return ConsoleSegment(fd, data);
}

std::string ConsoleSegment::WhyNotCreated(int error) {
  if (error == EFBIG) {
    return "cannot set up the console: its " + std::to_string(sizeof(SegmentData)) +
           " bytes of memory exceed the file-size limit (ulimit -f)";
  }
  return std::string("cannot set up the console: ") + std::strerror(error);
}

ConsoleSegment ConsoleSegment::Attach(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(SegmentData))) return {};
  SegmentData* data = MapSegment(fd);
  if (data == nullptr) return {};
  if (data->magic != SegmentData::kMagic || data->size != sizeof(SegmentData)) {
    munmap(data, sizeof(SegmentData));
    return {};
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return ConsoleSegment(fd, data);
}

ConsoleSegment::ConsoleSegment(ConsoleSegment&& other) noexcept
    : fd_(std::move(other.fd_)), data_(std::exchange(other.data_, nullptr)) {}

ConsoleSegment& ConsoleSegment::operator=(ConsoleSegment&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = std::move(other.fd_);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

ConsoleSegment::~ConsoleSegment() { Reset(); }

void ConsoleSegment::Reset() {
  if (data_ != nullptr) munmap(data_, sizeof(SegmentData));
  fd_.Close();
  data_ = nullptr;
}

void ConsoleSegment::ShareWithChildren() const {
  if (fd_.ok()) fcntl(fd_.get(), F_SETFD, 0);
}

bool PushKey(KeyboardBuffer& kb, BiosKey key) {
  std::uint32_t tail = kb.tail.load(std::memory_order_relaxed);
  std::uint32_t next = (tail + 1) % KeyboardBuffer::kSlots;
  if (next == kb.head.load(std::memory_order_acquire)) return false;  // 15 keys wait: the PC beeps
  kb.slots[tail].store(key, std::memory_order_relaxed);
  kb.tail.store(next, std::memory_order_release);
  return true;
}

bool PeekKey(const KeyboardBuffer& kb, BiosKey& key) {
  std::uint32_t head = kb.head.load(std::memory_order_relaxed);
  if (head == kb.tail.load(std::memory_order_acquire)) return false;
  key = kb.slots[head].load(std::memory_order_relaxed);
  return true;
}

bool PopKey(KeyboardBuffer& kb, BiosKey& key) {
  if (!PeekKey(kb, key)) return false;
  std::uint32_t head = kb.head.load(std::memory_order_relaxed);
  kb.head.store((head + 1) % KeyboardBuffer::kSlots, std::memory_order_release);
  return true;
}

void FlushKeys(KeyboardBuffer& kb) {
  kb.head.store(kb.tail.load(std::memory_order_acquire), std::memory_order_release);
}

}  // namespace machine

namespace machine {

void DeliverKey(SegmentData& s, BiosKey key) {
  KeyQueue& q = s.key_queue;
  if (q.count == 0 && PushKey(s.keyboard, key)) return;
  if (q.count == KeyQueue::kCapacity) return;
  q.keys[(q.head + q.count) % KeyQueue::kCapacity] = key;
  ++q.count;
}

void RefillKeyboard(SegmentData& s) {
  KeyQueue& q = s.key_queue;
  while (q.count > 0 && PushKey(s.keyboard, q.keys[q.head])) {
    q.head = (q.head + 1) % KeyQueue::kCapacity;
    --q.count;
  }
}

void FlushKeyboard(SegmentData& s) {
  FlushKeys(s.keyboard);
  s.key_queue.head = 0;
  s.key_queue.count = 0;
}

std::uint32_t QueueRoom(const SegmentData& s) { return KeyQueue::kCapacity - s.key_queue.count; }

}  // namespace machine
