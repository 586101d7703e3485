#include "machine/keyboard/bios_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include "machine/session/pc_idle.h"

namespace machine {

BiosKeyboard::BiosKeyboard(SegmentData& segment, Clock& clock, Terminal& terminal, SessionEnd& session,
                           PcIdle& idle, std::unique_ptr<KeySource> keys, bool keyboard_missing, std::string name)
    : segment_(segment),
      clock_(clock),
      terminal_(terminal),
      session_(session),
      idle_(idle),
      keys_(std::move(keys)),
      keyboard_missing_(keyboard_missing),
      name_(std::move(name)) {}

void BiosKeyboard::TakeKeys(short revents) {
  if (keys_ended_ && keys_->EndIsHangUp()) return;
  if (keys_->Take(revents, QueueRoom(segment_)) == KeySource::State::kEnded && !keys_ended_) {
    keys_ended_ = true;
    // The terminal or the runner has gone: nobody sees or types any more.
    if (keys_->EndIsHangUp()) SessionEnd::NoteHangUp();
  }
}

void BiosKeyboard::TakeInput(int timeout_ms) {
  session_.HandleSignals();
  if (SessionEnd::Interrupted()) return;
  // A full queue is not read: the kernel keeps the rest until there is room.
  bool room = QueueRoom(segment_) > kKeysPerReadReserve;
  int input_fd = room && !(keys_ended_ && keys_->EndIsHangUp()) ? keys_->fd() : -1;
  pollfd fds[2] = {{input_fd, POLLIN, 0}, {session_.signals().wake_fd(), POLLIN, 0}};
  int r = poll(fds, 2, timeout_ms);
  if (r < 0) fds[0].revents = 0;
  if (fds[1].revents != 0) session_.signals().Drain();
  session_.HandleSignals();
  TakeKeys(fds[0].revents);
}

void BiosKeyboard::WaitForInput(bool with_clock) {
  std::int64_t wait_ns = -1;
  if (with_clock && clock_.simulated()) {
    clock_.SetDue(clock_.SessionNanosOfNextTick());
    idle_.WaitingForClock();
  } else if (with_clock) {
    wait_ns = clock_.NanosUntilNextTick();
  }
  std::int64_t decoder_ns = keys_->DecoderWait_ns();
  if (decoder_ns >= 0 && (wait_ns < 0 || decoder_ns < wait_ns)) wait_ns = decoder_ns;
  if (keys_ended_ && !with_clock && decoder_ns < 0) {
    // The input is used up and the program waits for a key only: no key
    // can ever come, so the session ends as on a hang-up.
    if (keyboard_missing_) {
      std::string message = name_ + ": no keyboard: standard input is closed and there is no terminal\n";
      (void)!write(STDERR_FILENO, message.data(), message.size());
    }
    SessionEnd::NoteHangUp();
    return;
  }
  int timeout_ms = wait_ns < 0 ? -1 : static_cast<int>((wait_ns + 999999) / 1000000);
  TakeInput(timeout_ms);
}

void BiosKeyboard::PresentForKeys() {
  if (!terminal_.attached()) return;
  if (!terminal_.can_take_full_screen()) {
    session_.NoteFullScreenRefused();
    return;
  }
  terminal_.Present();
}

void BiosKeyboard::HoldWhileTooSmall() {
  // The program is hidden, so it must not go on unseen: it waits here until
  // the terminal is big enough, and what is typed meanwhile goes nowhere
  // (the bell says so). Ctrl-C still ends it.
  while (terminal_.attached() && terminal_.full_screen() && terminal_.too_small() && !SessionEnd::Interrupted()) {
    std::int64_t decoder_ns = keys_->DecoderWait_ns();
    int timeout_ms = decoder_ns < 0 ? -1 : static_cast<int>((decoder_ns + 999999) / 1000000);
    int input_fd = keys_ended_ ? -1 : keys_->fd();
    pollfd fds[2] = {{input_fd, POLLIN, 0}, {session_.signals().wake_fd(), POLLIN, 0}};
    int r = poll(fds, 2, timeout_ms);
    if (r < 0) fds[0].revents = 0;
    if (fds[1].revents != 0) session_.signals().Drain();
    KeyboardBuffer& kb = segment_.keyboard;
    std::uint32_t tail = kb.tail.load();
    std::uint32_t queued = segment_.key_queue.count;
    TakeKeys(fds[0].revents);
    if (kb.tail.load() != tail || segment_.key_queue.count != queued) {
      kb.tail.store(tail);
      segment_.key_queue.count = queued;
      terminal_.Bell();
    }
    session_.HandleSignals();
    // Nor is half a key sequence typed meanwhile finished afterwards.
    if (!terminal_.too_small()) segment_.terminal.decoder.length = 0;
  }
}

bool BiosKeyboard::KeyWaiting(BiosKey& key) {
  session_.HandleSignals();
  HoldWhileTooSmall();
  if (SessionEnd::Interrupted()) return false;
  RefillKeyboard(segment_);
  if (PeekKey(segment_.keyboard, key)) return true;
  TakeInput(0);
  if (SessionEnd::Interrupted()) return false;
  if (PeekKey(segment_.keyboard, key)) return true;
  std::uint32_t polls = idle_.EmptyPoll();
  if (polls == 1) PresentForKeys();
  if (SessionEnd::Interrupted()) return false;
  if (polls >= kIdlePolls) {
    bool with_clock = idle_.Waiting();
    PresentForKeys();
    if (SessionEnd::Interrupted()) return false;
    if (terminal_.too_small()) return false;  // held at the next poll
    WaitForInput(with_clock);
    if (SessionEnd::Interrupted()) return false;
    if (PeekKey(segment_.keyboard, key)) return true;
  }
  return false;
}

bool BiosKeyboard::KeyBefore(std::int64_t session_ns, BiosKey& key) {
  session_.HandleSignals();
  if (SessionEnd::Interrupted()) return false;
  RefillKeyboard(segment_);
  if (PeekKey(segment_.keyboard, key)) return true;
  // The full screen is taken as for any wait for a key (so keys come raw);
  // then a frame at most every 16 ms, however fast the bytes come.
  if (terminal_.attached()) terminal_.full_screen() ? terminal_.PresentIfDue() : terminal_.Present();
  std::int64_t wait_ns = clock_.HostNanosUntil(session_ns);
  if (wait_ns < 0) {
    // Simulated time: the runner moves the clock when all else waits.
    clock_.SetDue(session_ns);
    idle_.WaitingForClock();
  }
  std::int64_t decoder_ns = keys_->DecoderWait_ns();
  if (decoder_ns >= 0 && (wait_ns < 0 || decoder_ns < wait_ns)) wait_ns = decoder_ns;
  TakeInput(wait_ns < 0 ? -1 : static_cast<int>((wait_ns + 999999) / 1000000));
  if (SessionEnd::Interrupted()) return false;
  RefillKeyboard(segment_);
  return PeekKey(segment_.keyboard, key);
}

bool BiosKeyboard::ReadKey(BiosKey& key) {
  while (!KeyWaiting(key)) {
    if (SessionEnd::Interrupted()) return false;
  }
  PopKey(segment_.keyboard, key);
  RefillKeyboard(segment_);
  idle_.KeyTaken();
  return true;
}

void BiosKeyboard::FlushKeyboard() {
  // What has been typed so far goes, as much as the terminal has sent.
  for (int round = 0; round < 16; ++round) {
    machine::FlushKeyboard(segment_);
    TakeInput(0);
    BiosKey key = 0;
    if (!PeekKey(segment_.keyboard, key)) break;
  }
  machine::FlushKeyboard(segment_);
}

std::uint32_t BiosKeyboard::ReadClockTicks() {
  // A hidden program's clock stands still: a slide show does not run on unseen.
  if (segment_.terminal.too_small != 0) HoldWhileTooSmall();
  std::uint32_t ticks = clock_.Ticks();
  idle_.ClockRead(ticks);
  return ticks;
}

}  // namespace machine
