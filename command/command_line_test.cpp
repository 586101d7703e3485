// Command lines taken apart, by tables.
#include "command/command_line.h"

#include <gtest/gtest.h>

namespace command {
namespace {

// Feeds literal command lines, argument texts, command tails and batch bytes to the parser and
// compares the results with expected values. The first three tests call pure functions, so their
// rows are independent and may be added or reordered freely. The batch tests exercise a reader
// that carries state between calls: they feed it the same bytes in different piece sizes, collect
// each line or its flag as it completes, and call Finish after the last byte for a line without
// LF.
TEST(CommandLine, ParseCommand) {
  struct Row {
    const char* line;
    bool hidden;
    const char* name;
    const char* arguments;
    Redirection redirection;
    const char* target;
  };
  // Blanks are compared exactly. In "echo a >one >two" each redirection is cut out from its '>' to
  // the end of its name, so the blank before the first and the one between the two both stay,
  // giving " a  " and the later target.
  static constexpr Row kRows[] = {
      // line                                       hidden name     arguments                        redirection            target
      {"TYPE PIC.ANS",                              false, "TYPE",  " PIC.ANS",                      Redirection::kNone,    ""},
      {"  @ECHO OFF",                               true,  "ECHO",  " OFF",                          Redirection::kNone,    ""},
      {"@COPY ZANPRO.DO_ C:\\ART\\ZANPRO.DOC >nul",  true,  "COPY",  " ZANPRO.DO_ C:\\ART\\ZANPRO.DOC ", Redirection::kReplace, "nul"},
      {"type a.ans>out.txt",                        false, "type",  " a.ans",                        Redirection::kReplace, "out.txt"},
      {"type a.ans >> log.txt",                     false, "type",  " a.ans ",                       Redirection::kAppend,  "log.txt"},
      {">x echo hi",                                false, "echo",  " hi",                           Redirection::kReplace, "x"},
      {"echo a >one >two",                          false, "echo",  " a  ",                          Redirection::kReplace, "two"},
      {"ECHO.",                                     false, "ECHO",  ".",                             Redirection::kNone,    ""},
      {"echo.text",                                 false, "echo",  ".text",                         Redirection::kNone,    ""},
      {"copy/b a b",                                false, "copy",  "/b a b",                        Redirection::kNone,    ""},
      {"",                                          false, "",      "",                              Redirection::kNone,    ""},
      {"@",                                         true,  "",      "",                              Redirection::kNone,    ""},
      {":label",                                    false, ":label", "",                             Redirection::kNone,    ""},
      {"\tREM a > b",                               false, "REM",   " a ",                           Redirection::kReplace, "b"},
      {"run.bat",                                   false, "run.bat", "",                            Redirection::kNone,    ""},
      {"TYPE \"a > b.ans\" >out",                    false, "TYPE",  " \"a > b.ans\" ",                Redirection::kReplace, "out"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.line);
    const Command c = ParseCommand(r.line);
    EXPECT_EQ(c.hidden, r.hidden);
    EXPECT_EQ(c.name, r.name);
    EXPECT_EQ(c.arguments, r.arguments);
    EXPECT_EQ(c.redirection, r.redirection);
    EXPECT_EQ(c.target, r.target);
  }
}

TEST(CommandLine, Words) {
  EXPECT_EQ(Words(" A.ANS  B.ANS"), (std::vector<std::string>{"A.ANS", "B.ANS"}));
  EXPECT_EQ(Words("a,b;c=d\te"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // Separators alone make no word, unlike the empty pair of quotes below, which does.
  EXPECT_EQ(Words("   "), std::vector<std::string>{});
  // Quotes hold a long name together and are not part of it.
  EXPECT_EQ(Words(" \"My Best Picture.ans\" b.ans"), (std::vector<std::string>{"My Best Picture.ans", "b.ans"}));
  // The '=' between the quoted parts still separates, since the quote before it has closed.
  EXPECT_EQ(Words("\"a,b;c\"=\"\""), (std::vector<std::string>{"a,b;c", ""}));
  // Quotes may open in mid-word and join what they touch; one left open runs to the end of the
  // text.
  EXPECT_EQ(Words("x\"y z\"w \"open"), (std::vector<std::string>{"xy zw", "open"}));
}

TEST(CommandLine, CommandOfTail) {
  struct Row {
    const char* tail;
    bool found;
    const char* command;
  };
  // "/E:512" is passed over up to its blank before /C is found. Quotes go only when one pair
  // encloses the whole command: "TYPE A.ANS" loses them along with the blanks outside, while TYPE
  // "A B.ANS" keeps its own.
  static constexpr Row kRows[] = {
      {" /C TYPE SUNSET.ANS", true,  " TYPE SUNSET.ANS"},
      {" /c TEMP.BAT",        true,  " TEMP.BAT"},
      {"/CTYPE X",            true,  "TYPE X"},
      {" /E:512 /C ECHO",     true,  " ECHO"},
      {" TYPE X",             false, ""},
      {" /C \"TYPE A.ANS\" ",  true,  "TYPE A.ANS"},
      {" /C TYPE \"A B.ANS\"", true,  " TYPE \"A B.ANS\""},
      {"",                    false, ""},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.tail);
    // Fresh for each row, because a tail without /C leaves the string untouched and the row then
    // expects it empty.
    std::string command;
    EXPECT_EQ(CommandOfTail(r.tail, command), r.found);
    EXPECT_EQ(command, r.command);
  }
}

TEST(CommandLine, BatchLines) {
  EXPECT_EQ(BatchLines("@ECHO OFF\r\n@COPY A B >nul\r\n"),
            (std::vector<std::string>{"@ECHO OFF", "@COPY A B >nul"}));
  // The final "c" has no LF and comes from Finish.
  EXPECT_EQ(BatchLines("a\nb\r\nc"), (std::vector<std::string>{"a", "b", "c"}));
  // The literal is split because \x1ab would be read as one hex escape. Nothing precedes the 1Ah
  // on its line, so no empty line is added.
  EXPECT_EQ(BatchLines("a\r\n\x1a" "b\r\n"), (std::vector<std::string>{"a"}));
  // Each LF completes an empty line, but nothing follows the second, so there is no third.
  EXPECT_EQ(BatchLines("\n\n"), (std::vector<std::string>{"", ""}));
}

// As DOS reads a batch line: 127 bytes at most, the rest of it up to its
// LF skipped, whatever the pieces the bytes come in.
TEST(CommandLine, BatchLinesAreCutAt127Bytes) {
  const std::string l127(127, 'a'), l128(128, 'b'), l5000(5000, 'c');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // With 128 bytes the last 'b' starts the skipping, which also swallows the CR. An overlong line
  // closed by 1Ah or by the end of input still yields its first 127 bytes.
  const Case cases[] = {
      {l127 + "\r\nnext\r\n", {l127, "next"}},
      {l128 + "\r\nnext\r\n", {std::string(127, 'b'), "next"}},
      {l5000 + "\nnext", {std::string(127, 'c'), "next"}},
      {l5000, {std::string(127, 'c')}},
      {l5000 + "\x1a" + "never", {std::string(127, 'c')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BatchLines(c.bytes), c.lines) << c.bytes.size();
    // Fed a byte at a time, as from a slow pipe.
    BatchLineReader reader;
    std::vector<std::string> lines;
    bool complete = false;
    for (char b : c.bytes) {
      if (reader.ended()) break;
      // The count returned can be ignored: a reader that has not ended always uses a single byte.
      reader.Feed(std::string_view(&b, 1), complete);
      // The line is copied at once, since the next Feed clears it.
      if (complete) lines.push_back(reader.line());
    }
    // After a 1Ah Finish reports nothing, so a line completed there is not added twice.
    if (reader.Finish(complete)) lines.push_back(reader.line());
    EXPECT_EQ(lines, c.lines) << c.bytes.size();
  }
}

// A line over DOS's 127 bytes is told as too long, whatever pieces it comes
// in; one of 127 bytes with its CR LF (or CR alone at the end) fits.
TEST(CommandLine, BatchLinesOverTheBufferAreTooLong) {
  const std::string l127(127, 'a');
  struct Case {
    std::string bytes;
    std::vector<bool> too_long;  // of each line in turn
  };
  // At 127 bytes one CR is held back without counting. If LF, 1Ah or the end follows, the line
  // fits; another byte, even a second CR, makes it too long. The first case also checks that the
  // flag is reset for "next".
  const Case cases[] = {
      {std::string(120, 'x') + "\r\n" + std::string(140, 'y') + "\r\nnext\r\n", {false, true, false}},
      {l127 + "\r\n" + l127 + "\n" + l127, {false, false, false}},
      {l127 + "\r", {false}},
      {l127 + "\r\x1a", {false}},
      {l127 + "b\r\n", {true}},
      {l127 + "\rb\r\n", {true}},
      {l127 + "\r\r\n", {true}},
      {std::string(5000, 'c') + "\x1a", {true}},
      {std::string(5000, 'c'), {true}},
      {"short\n" + std::string(128, 'd'), {false, true}},
  };
  for (const Case& c : cases) {
    // Single bytes put the CR and its LF in separate Feed calls, so the held CR must survive
    // between them.
    for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes in pieces of " << piece);
      BatchLineReader reader;
      std::vector<bool> too_long;
      bool complete = false;
      for (std::size_t at = 0; at < c.bytes.size() && !reader.ended(); at += piece) {
        std::string_view rest = std::string_view(c.bytes).substr(at, piece);
        // Feed stops after each line, so a piece holding several needs repeated calls. Once ended
        // it uses no bytes, and without the ended() check leftovers would loop forever.
        while (!rest.empty() && !reader.ended()) {
          rest.remove_prefix(reader.Feed(rest, complete));
          // Read before the next Feed, which resets the flag as it starts a new line.
          if (complete) too_long.push_back(reader.too_long());
        }
      }
      if (reader.Finish(complete)) too_long.push_back(reader.too_long());
      EXPECT_EQ(too_long, c.too_long);
    }
  }
}

}  // namespace
}  // namespace command
