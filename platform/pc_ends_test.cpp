// The ends the PC asks for and the starts it refuses, taken by the
// platform: each ends its program with one line on standard error, word for
// word, and its own exit status, nothing on standard output.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/session/console_segment.h"
#include "testing/folders.h"
#include "testing/run_command.h"

namespace {

TEST(PcEnds, EachEndsWithItsOneLineAndStatus) {
  zantest::TempDir dir;
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += "line " + std::to_string(i) + " of a text longer than the screen\r\n";
  dir.Write("LONG.TXT", lines);
  const std::string print = zantest::Program("zant_print");
  const std::string zancom = zantest::Program("zancom");
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a wrong line speed", {print, "x"}, {"ZAN_BAUD=abc"}, 1,
       "zant_print: ZAN_BAUD is a line speed from 300 to 115200 bits a second, or 0 for none\n"},
      {"a quote in an argument", {print, "say \"hi\""}, {}, 1,
       print + ": a quote (\") in an argument cannot be passed on: say \"hi\"\n"},
      {"no room for the console's memory", {"sh", "-c", "ulimit -f 100 && exec \"$0\" x", print}, {}, 125,
       "zan: cannot set up the console: its " + std::to_string(sizeof(machine::SegmentData)) +
           " bytes of memory exceed the file-size limit (ulimit -f)\n"},
      // The rows that scroll off go to standard output as they scroll.
      {"output that no longer arrives", {"sh", "-c", "exec \"$0\" /C TYPE LONG.TXT >/dev/full", zancom}, {}, 1,
       "zancom: write error: No space left on device\n"},
      {"output cut off by the file-size limit", {"sh", "-c", "ulimit -f 4000 && exec \"$0\" /C TYPE LONG.TXT >OUT.TXT", zancom},
       {}, 1, "zancom: write error: File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zantest::CommandResult r = zantest::RunCommand(c.argv, {.directory = dir.path(), .env = c.env});
    EXPECT_TRUE(WIFEXITED(r.wait_status)) << "ended by a signal: " << r.exit_code;
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
