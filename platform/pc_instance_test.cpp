// The platform before StartProgram: a loud end, not a made-up start.
#include "platform/pc_instance.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"

namespace {

TEST(PcInstanceDeathTest, RoutinesBeforeStartProgramAbortWithAMessage) {
  // Each case in a fresh process, so that no other test's PC is there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*call)();
  };
  const Case cases[] = {
      {"ThePc", [] { ThePc(); }},
      {"ClearScreen", [] { ClearScreen(); }},
      {"PollKey", [] { PollKey(); }},
      {"ReadClockTicks", [] { ReadClockTicks(); }},
      {"EnvironmentString", [] { EnvironmentString(1); }},
      {"DeleteFile", [] { DeleteFile("A.ANS"); }},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(c.call(), "a platform routine was called before StartProgram") << c.name;
  }
}

}  // namespace
