// The destination: editing the field, the path as the copy batch gets it,
// and the test that a file can be created there.
#include "installer/zaninst_fixture.h"

namespace zaninst_test {
namespace {

const std::string kForty = "0123456789ABCDEFGHIJabcdefghij0123456789";

TEST(DestinationField, EditsOnlyAtItsEnd) {
  struct Case {
    const char* name;
    std::string keys;
    std::string field;
    int cursor_column;
  };
  const Case cases[] = {
      {"Backspace on an empty field", "{BS}{BS}", "", 30},
      {"Backspace drops the last character", "abc{BS}", "ab", 32},
      {"Backspace after a full field", kForty + "{BS}", kForty.substr(0, 39), 69},
      {"40 characters at most", kForty + "XYZ", kForty, 70},
      {"Backspace and typing at the limit", kForty + "X{BS}Q", kForty.substr(0, 39) + "Q", 70},
      {"keys without a character type nothing", "{LEFT}a{F1}{HOME}{DEL}{UP}b{ALT-K}{PGDN}", "ab", 32},
      {"ESC is typed like a character", "{ESC}x", "\x1bx", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallRun run;
    run.Start();
    Session& s = run.session;
    ASSERT_EQ(s.Keys(c.keys), Session::State::kWaitingForKey);
    EXPECT_EQ(s.Row(8, 30, 41), c.field + Repeat(' ', 41 - static_cast<int>(c.field.size())));
    EXPECT_TRUE(AllAttr(s, 8, 30, 70, 0x4F));
    EXPECT_EQ(s.Row(8, 10, 18), "Destination Path :");
    EXPECT_EQ(s.CursorRow(), 8);
    EXPECT_EQ(s.CursorColumn(), c.cursor_column);
  }
}

// The batch of the first pass shows the destination path exactly as the
// program made it from what was typed.
TEST(DestinationPath, GetsABackslashAndNothingElse) {
  struct Case {
    const char* keys;
    const char* batch_destination;
    const char* installed_at;  // below C:
  };
  const Case cases[] = {
      {"C:", "C:\\ZANPRO.DOC", "ZANPRO.DOC"},
      {"C:\\ART\\", "C:\\ART\\ZANPRO.DOC", "ART/ZANPRO.DOC"},
      {"C:\\ART", "C:\\ART\\ZANPRO.DOC", "ART/ZANPRO.DOC"},
      {"C:\\AR{LEFT}X{BS}T", "C:\\ART\\ZANPRO.DOC", "ART/ZANPRO.DOC"},
      {"c:\\art", "c:\\art\\ZANPRO.DOC", "ART/ZANPRO.DOC"},  // the case as typed
      {"..\\ART", "..\\ART\\ZANPRO.DOC", "ART/ZANPRO.DOC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    InstallRun run;
    run.dir.MakeDirectory("ART");
    run.Dist("ZANPRO.DO_", "the manual\r\n");
    run.Start({.map_drive_c = true});
    Session& s = run.session;
    ASSERT_EQ(s.Keys(std::string(c.keys) + "{ENTER}"), Session::State::kWaitingForKey);
    // Byte for byte: two lines, CR LF after each, nothing more.
    EXPECT_EQ(run.Kept(1), std::string("@ECHO OFF\r\n@COPY ZANPRO.DO_ ") + c.batch_destination + " >nul\r\n");
    EXPECT_EQ(run.dir.Read(c.installed_at), "the manual\r\n");
    EXPECT_FALSE(run.dir.Exists("ART/TEST.000"));
    EXPECT_FALSE(run.dir.Exists("TEST.000"));
    EXPECT_EQ(s.Keys("{ENTER}"), Session::State::kExited);
  }
}

TEST(DestinationPath, WhereNoFileCanBeMadeThePathDoesNotExist) {
  const char* cases[] = {
      "NOWHERE",             // a directory that does not exist
      "OUT\\NOWHERE\\DEEP",  // nor does this one, below one that does
      "AFILE",               // a file, not a directory
      "OUT\\AFILE.TXT",
      "BAD|NAME",            // a name DOS refuses
      "OUT\\*",
  };
  for (const char* destination : cases) {
    SCOPED_TRACE(destination);
    InstallRun run;
    run.dir.MakeDirectory("DIST/OUT");
    run.Dist("ZANPRO.DO_", "manual");
    run.Dist("AFILE", "a plain file");
    run.Dist("OUT/AFILE.TXT", "another");
    run.Dist("TEMP.BAT", "@ECHO an earlier run's batch\r\n");
    std::vector<std::string> before = zantest::ListFolder(run.dir / "DIST");
    run.Start();
    Session& s = run.session;
    ASSERT_EQ(s.Keys(std::string(destination) + "{ENTER}"), Session::State::kExited);
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.Line(0), "Path does not exist.");
    EXPECT_TRUE(AllAttr(s, 0, 0, 19, 0x0F));
    for (int row = 1; row < 25; ++row) EXPECT_EQ(s.Line(row), "") << row;
    EXPECT_EQ(s.CursorRow(), 1);
    EXPECT_EQ(s.CursorColumn(), 0);
    // Nothing made, nothing removed: this path leaves even an old batch alone.
    EXPECT_EQ(zantest::ListFolder(run.dir / "DIST"), before);
    EXPECT_EQ(zantest::ListFolder(run.dir / "DIST/OUT"), std::vector<std::string>{"AFILE.TXT"});
    EXPECT_EQ(run.dir.Read("DIST/TEMP.BAT"), "@ECHO an earlier run's batch\r\n");
  }
}

}  // namespace
}  // namespace zaninst_test
