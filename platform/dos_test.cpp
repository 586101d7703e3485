// The buffered line input, typed at a real program of the tests.
#include "platform/dos.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/session_support.h"

namespace {

TEST(ReadBufferedLineTest, EditsAsDosDoes) {
  struct Case {
    const char* name;
    const char* keys;  // typed one at a time, each when the program waits
    const char* limit;
    const char* bytes;  // the line's bytes as the program got them
    const char* row2;   // the echo, from column 4 where the line began
    const char* row3;
  };
  const Case cases[] = {
      {"plain", "abc{ENTER}", "10", "line 61 62 63", "    abc", ""},
      {"backspace", "ab{BS}c{ENTER}", "10", "line 61 63", "    ac", ""},
      {"backspace at the start", "{BS}{BS}a{ENTER}", "10", "line 61", "    a", ""},
      {"escape cancels", "ab{ESC}cd{ENTER}", "10", "line 63 64", "    ab\\", "    cd"},
      {"no escape sequence by echo", "{ESC}[2J{ENTER}", "10", "line 5B 32 4A", "    \\", "    [2J"},
      {"control as ^X, kept as its byte", "a\x01" "b{ENTER}", "10", "line 61 01 62", "    a^Ab", ""},
      {"backspace over ^X takes both columns", "a\x02{BS}c{ENTER}", "10", "line 61 63", "    ac", ""},
      {"full: the rest rings", "abcd{ENTER}", "3", "line 61 62 63", "    abc", ""},
      {"function keys edit nothing", "a{F1}{UP}b{ENTER}", "10", "line 61 62", "    ab", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zantest::Session session;
    ASSERT_TRUE(session.Start("zant_line", {c.limit})) << session.error();
    ASSERT_EQ(session.WaitIdle(), zantest::Session::State::kWaitingForKey);
    ASSERT_EQ(session.Keys(c.keys), zantest::Session::State::kWaitingForKey);
    EXPECT_EQ(session.Line(10), c.bytes);
    EXPECT_EQ(session.Line(2), c.row2);
    EXPECT_EQ(session.Line(3), c.row3);
    session.End();
  }
}

}  // namespace
