// zansauce from a shell: the record of real pictures and of files that get
// it wrong, as text and as JSON; no record, errors and wrong options with
// the host's exit statuses.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/folders.h"
#include "testing/run_command.h"
#include "testing/sauce_records.h"

namespace {

using zantest::RunCommand;

std::string Corpus(const std::string& picture) { return zantest::SourceDir() + "/testdata/corpus/" + picture; }

// The arguments leave out the program, which is put in front here. Tests that need standard input
// or a working directory call RunCommand themselves.
zantest::CommandResult Zansauce(const std::vector<std::string>& args) {
  std::vector<std::string> argv{zantest::Program("zansauce")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

// Compares the whole output, so the order of the lines, the padding of the labels and the absence
// of extra lines are all fixed here. The flags 00010100 tie three lines together: the lowest bit 0
// is no iCE colours, the next two, 10, are 9 pixels, and the two above them, 10, are square
// pixels. There is no "Record version" line because that is printed only for a version other than
// 00.
TEST(ZansauceTest, PrintsARecordOneFieldALine) {
  const auto r = Zansauce({Corpus("debian-ansilove/n-silove.ans")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Title:          ansilove\n"
            "Author:         nail\n"
            "Group:          blocktronics\n"
            "Date:           2018-12-09\n"
            "File size:      6427 bytes\n"
            "Data type:      character (1)\n"
            "File type:      ANSI (1)\n"
            "Width:          80 columns\n"
            "Lines:          34\n"
            "Drawn:          80 columns, 34 rows\n"
            "iCE colours:    no (blink)\n"
            "Letter spacing: 9 pixels\n"
            "Aspect ratio:   square pixels\n"
            "Flags:          00010100 (binary)\n"
            "Font:           IBM VGA\n"
            "Comments:       none\n");
}

// Each case lists just the lines that are odd about its picture, and they are searched for in the
// output, so the rest of the report may change without touching this test.
TEST(ZansauceTest, SaysWhatTheTestDataGetsWrongOrUnusual) {
  struct Case {
    const char* picture;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"npm-iniquitybbs-templates/ep_logoff.ans",
       {"Title:          (none)\n", "Width:          132 columns (drawn that wide with the record followed; wrapped at 80 without, as DOS drew it)\n",
        "Lines:          133\n", "Letter spacing: 8 pixels\n", "Aspect ratio:   not given\n"}},
      {"gh-enigma-bbs/2FACONFSCR.ans", {"File size:      3532 bytes, but the picture holds 3509\n"}},
      {"gh-enigma-bbs/MSGBODY.ANS",
       {"iCE colours:    yes (bright backgrounds instead of blink)\n", "Flags:          00010011 (binary)\n"}},
      {"gh-enigma-bbs/activitypub_actor_search_main.ans", {"Font:           Default (drawn with the VGA's 8x16 font)\n"}},
      {"npm-iniquitybbs-templates/drm-schm.ans",
       {"Data type:      none (0)\n", "File type:      0\n", "Font:           not given\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const auto r = Zansauce({Corpus(c.picture)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Each expected line ends in its newline, so a note wrongly added after the value would make
    // the search fail.
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  // Without character data there is no width to speak of.
  EXPECT_EQ(Zansauce({Corpus("npm-iniquitybbs-templates/drm-schm.ans")}).out.find("Width"), std::string::npos);
}

// Compares the whole object, including the order of the keys. The date stays as the record's
// digits, 20150703, where the text report would put in dashes. The tflags value 19 is 00010011 in
// binary: iCE colours on, letter spacing 01 for 8 pixels, aspect 10 for square.
TEST(ZansauceTest, PrintsJsonForScripts) {
  const auto r = Zansauce({"--json", Corpus("gh-enigma-bbs/MSGBODY.ANS")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"title\": \"\",\n"
            "  \"author\": \"\",\n"
            "  \"group\": \"\",\n"
            "  \"date\": \"20150703\",\n"
            "  \"file_size\": 48,\n"
            "  \"picture_size\": 33,\n"
            "  \"data_type\": 1,\n"
            "  \"data_type_name\": \"character\",\n"
            "  \"file_type\": 1,\n"
            "  \"file_type_name\": \"ANSI\",\n"
            "  \"tinfo\": [80, 15, 0, 0],\n"
            "  \"width\": 80,\n"
            "  \"lines\": 15,\n"
            "  \"drawn_columns\": 80,\n"
            "  \"drawn_rows\": 15,\n"
            "  \"tflags\": 19,\n"
            "  \"ice_colours\": true,\n"
            "  \"letter_spacing\": 8,\n"
            "  \"aspect_ratio\": \"square\",\n"
            "  \"font\": \"IBM VGA\",\n"
            "  \"comment_count\": 0,\n"
            "  \"comments\": [],\n"
            "  \"version\": \"00\"\n"
            "}\n");
}

// A record of our own with what the test data lacks: comments, code page
// 437 text, quotes for JSON, a width under 80, another version.
TEST(ZansauceTest, PrintsCommentsAndTextAsTheScreenShowsThem) {
  zantest::TempDir dir;
  zantest::SauceFields f;
  f.version = "01";
  // Code page 437 bytes: 0x8e is Ä and 0xb0 to 0xb2 are the three shades, which must come out as
  // UTF-8. The quotes and the backslash are there for the JSON escapes.
  f.title = "\x8erger im \"Park\" \\ \xb0\xb1\xb2";
  f.author = "Ann";
  f.tinfo = {40, 12, 0, 0};
  // Must match the three comments written below; the end of this test shows what a count without a
  // block gives.
  f.comment_count = 3;
  // In binary 00001001: iCE colours on, letter spacing 00 for not given, aspect 01 for stretched.
  f.flags = 0x09;
  // The picture before the 0x1a byte is six bytes, a four-byte escape sequence and "HI", which is
  // the size the report must find although the record says 0. The second comment is empty to show
  // that it is kept, and the third holds an escape sequence that must not reach the terminal as
  // one.
  dir.Write("Ärger im Park.ans",
            "\x1b[1mHI\x1a" + zantest::SauceComments({"first", "", "\x1b[2J gone"}) + zantest::SauceRecord(f));
  const auto text = Zansauce({dir / "Ärger im Park.ans"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  // The escape byte in the last comment is shown as the glyph ←, and the empty comment keeps its
  // own line between the other two.
  for (const char* line : {"Title:          Ärger im \"Park\" \\ ░▒▓\n", "Width:          40 columns (drawn on the screen's 80, as DOS drew it)\n",
                           "File size:      0 bytes, but the picture holds 6\n",
                           "iCE colours:    yes (bright backgrounds instead of blink)\n",
                           "Aspect ratio:   stretched, as old monitors drew it\n",
                           "Comment:        first\nComment:        \nComment:        ←[2J gone\n",
                           "Record version: 01 (read as 00)\n"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
  }
  const auto json = Zansauce({"--json", dir / "Ärger im Park.ans"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  // The same values for a script: the quotes and the backslash of the title are escaped, while ←
  // is ordinary UTF-8 by now and needs no escape. Letter spacing 00 becomes null, and the version
  // is given without the text's "(read as 00)".
  for (const char* key : {"  \"title\": \"Ärger im \\\"Park\\\" \\\\ ░▒▓\",\n", "  \"comment_count\": 3,\n",
                          "  \"comments\": [\"first\", \"\", \"←[2J gone\"],\n", "  \"letter_spacing\": null,\n",
                          "  \"aspect_ratio\": \"stretched\",\n", "  \"version\": \"01\"\n"}) {
    EXPECT_NE(json.out.find(key), std::string::npos) << key << json.out;
  }
  // A count that finds no block: no comments, and the count said.
  f.comment_count = 200;
  // Here the record follows the picture directly, with no comment block between them. The report
  // must say that none was found and still give the count of 200, rather than a plain "none".
  dir.Write("counted.ans", "HI\x1a" + zantest::SauceRecord(f));
  const auto counted = Zansauce({dir / "counted.ans"});
  EXPECT_NE(counted.out.find("Comments:       none found (the record counts 200)\n"), std::string::npos) << counted.out;
}

// Covers the edges of the wording: 1 takes the singular, 80 gets no note because it is neither
// under nor over the screen's width, and 0 is "not given" rather than a narrow width.
TEST(ZansauceTest, TheWidthIsCountedInWords) {
  zantest::TempDir dir;
  struct Case {
    std::uint16_t width;
    const char* line;
  };
  const Case cases[] = {
      {1, "Width:          1 column (drawn on the screen's 80, as DOS drew it)\n"},
      {2, "Width:          2 columns (drawn on the screen's 80, as DOS drew it)\n"},
      {80, "Width:          80 columns\n"},
      {0, "Width:          not given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    zantest::SauceFields f;
    // The first number is the width and the second the count of lines.
    f.tinfo = {c.width, 1, 0, 0};
    // The same name is written again for each case, so the command has to run before the next
    // round.
    dir.Write("narrow.ans", "H\x1a" + zantest::SauceRecord(f));
    const auto r = Zansauce({dir / "narrow.ans"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

// The font line says how a followed record's font name is drawn.
TEST(ZansauceTest, TheFontLineSaysTheCellsAndCodePage) {
  // The cases cover the three results of the font line: the bare name for 8x16 cells with code
  // page 437, the name with its cells and code page when either differs, and the fallback for a
  // name that has no such font. "IBM VGA 866" differs by code page alone, "IBM VGA50" by height
  // alone.
  zantest::TempDir dir;
  const struct {
    const char* font;
    const char* line;
  } cases[] = {
      {"IBM VGA", "Font:           IBM VGA\n"},
      {"IBM VGA50", "Font:           IBM VGA50 (8x8 cells, code page 437, when the record is followed)\n"},
      {"IBM EGA 850", "Font:           IBM EGA 850 (8x14 cells, code page 850, when the record is followed)\n"},
      {"IBM VGA 866", "Font:           IBM VGA 866 (8x16 cells, code page 866, when the record is followed)\n"},
      {"Amiga Topaz 2+", "Font:           Amiga Topaz 2+ (drawn with the VGA's 8x16 font)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    zantest::SauceFields f;
    f.font = c.font;
    dir.Write("font.ans", "H\x1a" + zantest::SauceRecord(f));
    const auto r = Zansauce({dir / "font.ans"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

// Having no record is a result, not an error: the message goes to standard output and standard
// error stays empty, though the exit status is 1. With --json the output is null, so a script can
// still parse it.
TEST(ZansauceTest, APictureWithoutARecordSaysSoAndExitsOne) {
  const std::string picture = zantest::SourceDir() + "/samples/My Best Picture.ans";
  const auto text = Zansauce({picture});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.out, picture + ": no SAUCE record\n");
  EXPECT_EQ(text.err, "");
  const auto json = Zansauce({"--json", picture});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.out, "null\n");
  // An editor cut this one's record short.
  EXPECT_EQ(Zansauce({Corpus("gh-enigma-bbs/ONELINER~2.ANS")}).exit_code, 1);
}

TEST(ZansauceTest, ErrorsAndWrongOptionsAsTheSuiteGivesThem) {
  zantest::TempDir dir;
  // Nothing ever opens this FIFO for writing, so a program that simply opened it to read would
  // wait for good. The timed_out check below catches that.
  ASSERT_EQ(mkfifo((dir / "fifo.ans").c_str(), 0600), 0);
  dir.MakeDirectory("folder.ans");
  // The full path starts with the folder's name and is taken as a picture, while the bare
  // "-dash.ans" looks like an option and is refused.
  dir.Write("-dash.ans", "HI\x1a" + zantest::SauceRecord({}));
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
  };
  // Status 1 is for a picture that can't be read and 2 for a wrong command line. The last case
  // gives the same picture twice, as the program counts names and does not compare them.
  const Case cases[] = {
      {{dir / "missing.ans"}, 1, "zansauce: " + dir / "missing.ans" + ": No such file or directory\n"},
      {{dir / "fifo.ans"}, 1, "zansauce: " + dir / "fifo.ans" + ": not a regular file (a pipe or FIFO is not looked through for a record)\n"},
      {{dir / "folder.ans"}, 1, "zansauce: " + dir / "folder.ans" + ": a folder, not a picture\n"},
      {{"--json", dir / "folder.ans"}, 1, "zansauce: " + dir / "folder.ans" + ": a folder, not a picture\n"},
      {{"--bogus", dir / "-dash.ans"}, 2, "zansauce: unknown option: --bogus\nUsage: zansauce"},
      {{"-dash.ans"}, 2, "zansauce: unknown option: -dash.ans\n"},
      {{}, 2, "zansauce: no picture given (zansauce --help tells the usage)\n"},
      {{dir / "-dash.ans", dir / "-dash.ans"}, 2, "zansauce: one picture at a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err_start);
    const auto r = Zansauce(c.args);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Errors leave standard output empty, also with --json, which sets them apart from the null of
    // a picture without a record.
    EXPECT_EQ(r.out, "");
    // Only the start is compared, since the usage text may follow the message.
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
  }
  // After -- a name that starts with a dash is a picture.
  const auto r = RunCommand({zantest::Program("zansauce"), "--", "-dash.ans"}, {.directory = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Date:           1996-07-14\n"), std::string::npos) << r.out;
}

}  // namespace

// "-" reads standard input through a pipe to its end: the same report as
// for the file, also when a megabyte and more comes before a record with
// the longest comment block; without a record it says so of standard input.
TEST(ZansauceTest, StandardInputIsReadToItsEnd) {
  zantest::TempDir dir;
  zantest::SauceFields f;
  // 255 is the highest count that fits in one byte, so the block below has as many comments.
  f.comment_count = 255;
  std::string comments = "COMNT";
  // Each comment fills 64 characters, 63 letters and a "!", so the block takes 5 + 255 * 64 =
  // 16325 bytes. The letters change from one comment to the next, which would show comments that
  // were lost or out of order.
  for (int i = 0; i < 255; ++i) comments += std::string(63, static_cast<char>('a' + i % 26)) + "!";
  // The x's alone are far more than the 65536 bytes the program reads at a time, so the input has
  // to be gathered over many reads before the record at its end is found.
  const std::string long_one = std::string(1'500'001, 'x') + "\x1a" + comments + zantest::SauceRecord(f);
  dir.Write("long.ans", long_one);
  const struct {
    std::string file, bytes;
  } cases[] = {
      {Corpus("debian-ansilove/n-silove.ans"), zantest::ReadFile(Corpus("debian-ansilove/n-silove.ans"))},
      {dir / "long.ans", long_one},
  };
  for (const auto& c : cases) {
    // "--text" only labels the plain run in the trace; it is not passed on, as the program would
    // refuse it as an unknown option.
    for (const char* format : {"--text", "--json"}) {
      SCOPED_TRACE(c.file + " " + format);
      std::vector<std::string> args{zantest::Program("zansauce")};
      if (std::string(format) == "--json") args.push_back("--json");
      std::vector<std::string> from_file = args;
      from_file.push_back(c.file);
      args.push_back("-");
      const auto piped = RunCommand(args, {.input = c.bytes});
      const auto read = RunCommand(from_file);
      EXPECT_EQ(piped.exit_code, 0) << piped.err;
      // The file's own report is the expected value, so the copy made of piped input must give the
      // same record and the same drawn size.
      EXPECT_EQ(piped.out, read.out);
      if (c.file == dir / "long.ans") {
        EXPECT_NE(piped.out.find(std::string(63, 'u') + "!"), std::string::npos) << "the last comment";
      }
    }
  }
  // The message must name "standard input", not the "-" given or the path the program reads it
  // through.
  const auto none = RunCommand({zantest::Program("zansauce"), "-"}, {.input = "no record\r\n"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "standard input: no SAUCE record\n");
}
