/*
 * Exercises the shared console segment through its public calls: the state it starts in, mapping
 * it a second time by descriptor, and the path of a key from delivery through the queue and the
 * 15-key buffer to the program. Tests that need another process fork, and the child reports by its
 * exit status, since a failed expectation there would not reach the parent's test run.
 */
#include "machine/session/console_segment.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace machine {
namespace {

TEST(ConsoleSegmentTest, StartsAsAFreshPc) {
  ConsoleSegment s = ConsoleSegment::Create();
  ASSERT_TRUE(s.ok());
  for (int i = 0; i < kCells; ++i) {
    ASSERT_EQ(s->video[2 * i], ' ');
    ASSERT_EQ(s->video[2 * i + 1], 0x07);
  }
  EXPECT_EQ(s->cursor_row, 0);
  EXPECT_EQ(s->ansi.attribute, 0x07);
  EXPECT_EQ(s->ansi.wrap, 1);
  BiosKey k;
  EXPECT_FALSE(PeekKey(s->keyboard, k));
}

TEST(ConsoleSegmentTest, AChildSeesAndChangesTheSameMemory) {
  ConsoleSegment s = ConsoleSegment::Create();
  ASSERT_TRUE(s.ok());
  s.ShareWithChildren();
  s->video[0] = 'P';
  int fd = s.fd();
  pid_t pid = fork();
  if (pid == 0) {
    ConsoleSegment child = ConsoleSegment::Attach(fd);
    if (!child.ok() || child->video[0] != 'P') _exit(1);
    child->video[2] = 'C';
    PushKey(child->keyboard, MakeKey(0x1E, 'a'));
    // _exit ends the child at once, so it neither returns into the test runner nor flushes output
    // buffers copied from the parent.
    _exit(0);
  }
  int status = 0;
  // The wait orders the two processes: the cell and the key are looked at only once the child has
  // finished writing them.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(s->video[2], 'C');
  BiosKey k = 0;
  ASSERT_TRUE(PopKey(s->keyboard, k));
  EXPECT_EQ(k, MakeKey(0x1E, 'a'));
}

TEST(ConsoleSegmentTest, AttachRefusesWhatIsNoSegment) {
  EXPECT_FALSE(ConsoleSegment::Attach(-1).ok());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe end is an open descriptor, so this refusal has to come from something other than the
  // check for a bad number.
  EXPECT_FALSE(ConsoleSegment::Attach(fds[0]).ok());
  close(fds[0]);
  close(fds[1]);
}

TEST(KeyboardBufferTest, HoldsFifteenKeysInOrder) {
  ConsoleSegment s = ConsoleSegment::Create();
  ASSERT_TRUE(s.ok());
  // Three rounds pass 45 keys through 16 slots, so the positions must wrap while order and
  // capacity hold.
  for (int round = 0; round < 3; ++round) {  // the ring wraps around
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(PushKey(s->keyboard, static_cast<BiosKey>(100 + i)));
    EXPECT_FALSE(PushKey(s->keyboard, 999)) << "the sixteenth key is refused";
    BiosKey k = 0;
    ASSERT_TRUE(PeekKey(s->keyboard, k));
    EXPECT_EQ(k, 100);
    for (int i = 0; i < 15; ++i) {
      ASSERT_TRUE(PopKey(s->keyboard, k));
      EXPECT_EQ(k, 100 + i);
    }
    EXPECT_FALSE(PopKey(s->keyboard, k));
  }
  PushKey(s->keyboard, 1);
  FlushKeys(s->keyboard);
  BiosKey k;
  EXPECT_FALSE(PeekKey(s->keyboard, k));
}

TEST(KeyQueueTest, KeysBeyondTheBufferWaitInOrderAndRefillIt) {
  ConsoleSegment s = ConsoleSegment::Create();
  ASSERT_TRUE(s.ok());
  // The first 15 keys fill the buffer and the other 185 queue, which leaves room for 4096 - 185 =
  // 3911.
  for (int i = 0; i < 200; ++i) DeliverKey(*s, MakeKey(0, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(s->key_queue.count, 200u - 15u) << "the program still sees a 15-key buffer";
  EXPECT_EQ(QueueRoom(*s), KeyQueue::kCapacity - 185);
  for (int i = 0; i < 200; ++i) {
    BiosKey k = 0;
    ASSERT_TRUE(PopKey(s->keyboard, k)) << i;
    EXPECT_EQ(KeyChar(k), static_cast<std::uint8_t>(i));
    // Each pop frees one slot and this moves one queued key into it; without it the sixteenth pop
    // would find the buffer empty.
    RefillKeyboard(*s);
  }
  BiosKey k = 0;
  EXPECT_FALSE(PeekKey(s->keyboard, k));
}

TEST(KeyQueueTest, AKeyNeverOvertakesTheQueueAndAFlushEmptiesBoth) {
  ConsoleSegment s = ConsoleSegment::Create();
  ASSERT_TRUE(s.ok());
  for (int i = 0; i < 20; ++i) DeliverKey(*s, MakeKey(0, 'a'));
  BiosKey k = 0;
  ASSERT_TRUE(PopKey(s->keyboard, k));  // a slot is free, yet keys are queued
  DeliverKey(*s, MakeKey(0, 'z'));
  // Of 20 keys 5 were queued, and 'z' makes 6; had it taken the free slot, it would be read before
  // those 5.
  EXPECT_EQ(s->key_queue.count, 6u);
  FlushKeyboard(*s);
  EXPECT_FALSE(PeekKey(s->keyboard, k));
  EXPECT_EQ(QueueRoom(*s), KeyQueue::kCapacity);
}

TEST(ConsoleSegmentTest, NeverTakesAStandardDescriptor) {
  pid_t pid = fork();
  if (pid == 0) {
    // With 0, 1 and 2 free, the kernel would hand out the lowest of them next. This is done in a
    // child so that the test runner keeps its own streams.
    close(0);
    close(1);
    close(2);
    ConsoleSegment s = ConsoleSegment::Create();
    _exit(s.ok() && s.fd() > 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace machine
