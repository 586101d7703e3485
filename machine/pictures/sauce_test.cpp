// The record read as real files hold it: a table of what writers get right
// and wrong, the test data's own pictures (checked against what Debian's
// ansilove -s prints for them), and files, pipes and FIFOs on the host.
#include "machine/pictures/sauce.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/session/fd.h"
#include "testing/folders.h"
#include "testing/sauce_records.h"

namespace machine {
namespace {

using Fields = zantest::SauceFields;

std::string Record(const Fields& f) { return zantest::SauceRecord(f); }
// Builds only the block that goes right before the record. The record's own count is set apart
// from it, by WithComments, so a case can make the two disagree.
std::string Comments(const std::vector<std::string>& lines) { return zantest::SauceComments(lines); }

// The span borrows the string's storage and copies nothing, so the string must outlive every use
// of the span. The cast is needed because the parser takes unsigned bytes while the tests build
// files as strings.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Hands over the whole file as its own tail, so picture_size counts from the first byte of the
// string. A tail of a bigger file needs ParseSauce itself, with the size given apart.
std::optional<Sauce> Parse(const std::string& file) { return ParseSauce(Bytes(file), file.size()); }

// Like the two helpers after it, changes one field and leaves the rest at the defaults of
// SauceFields, so a failing case points at that field.
Fields Titled(std::string title) {
  Fields f;
  f.title = std::move(title);
  return f;
}

Fields WithComments(std::uint8_t count) {
  Fields f;
  f.comment_count = count;
  return f;
}

Fields Version(std::string v) {
  Fields f;
  f.version = std::move(v);
  return f;
}

TEST(SauceTest, ReadsWhatIsSoundInWhatWritersMake) {
  const std::string picture = "\x1b[1;44mHI\x1b[0m\r\n";
  // The version comes last with a default, so only the rows that differ from "00" name one. In a
  // row with found false, the values after it are never compared.
  struct Case {
    const char* what;
    std::string file;
    bool found;
    std::uint64_t picture_size;
    bool eof_marker;
    std::vector<std::string> comments;
    std::string version = "00";
  };
  // A block of n comment lines takes 5 + 64 * n bytes, and the sizes here follow from that. One
  // line needs 69 bytes, so 4 + 64 = 68 bytes before the record are one too few and stay picture.
  // With two lines but a count of 1, the 69 bytes looked at start inside the block, where no COMNT
  // stands: all 1 + 5 + 2 * 64 = 134 bytes after the picture count as picture, and the byte before
  // the record is comment text, so eof_marker is false.
  const Case cases[] = {
      {"as written", picture + "\x1a" + Record({}), true, picture.size(), true, {}},
      {"no 1Ah before the record", picture + Record({}), true, picture.size(), false, {}},
      {"the record alone", Record({}), true, 0, false, {}},
      {"the record is not at the end", picture + "\x1a" + Record({}) + "\n", false, 0, false, {}},
      {"shorter than a record", "\x1a" + Record({}).substr(0, 100), false, 0, false, {}},
      {"empty", "", false, 0, false, {}},
      {"a record cut short by an editor", std::string(300, 'x') + "\x1aSAUCE00\n 19960714", false, 0, false, {}},
      {"comments", picture + "\x1a" + Comments({"drawn in one night", "", "greets to all  "}) + Record(WithComments(3)),
       true, picture.size(), true, {"drawn in one night", "", "greets to all"}},
      {"comments without the 1Ah", picture + Comments({"one"}) + Record(WithComments(1)), true, picture.size(), false,
       {"one"}},
      {"a comment count past the start of the file", "AB\x1a" + Record(WithComments(5)), true, 2, true, {}},
      {"a comment count past the start by one byte", std::string(4 + 64, 'x') + Record(WithComments(1)), true,
       4 + 64, false, {}},
      {"a comment count with no COMNT where it points", picture + std::string(69, 'x') + "\x1a" + Record(WithComments(1)),
       true, picture.size() + 69, true, {}},
      {"a comment count too small for the block", picture + "\x1a" + Comments({"one", "two"}) + Record(WithComments(1)),
       true, picture.size() + 1 + 5 + 2 * 64, false, {}},
      {"version 01", picture + "\x1a" + Record(Version("01")), true, picture.size(), true, {}, "01"},
      {"no version", picture + "\x1a" + Record(Version("")), true, picture.size(), true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Sauce> s = Parse(c.file);
    // An ASSERT leaves the whole test, so the rows after a wrong one do not run. It has to be one,
    // since the lines below dereference the optional.
    ASSERT_EQ(s.has_value(), c.found);
    if (!s) continue;
    EXPECT_EQ(s->picture_size, c.picture_size);
    EXPECT_EQ(s->eof_marker, c.eof_marker);
    EXPECT_EQ(s->comments, c.comments);
    EXPECT_EQ(s->version, c.version);
    // No row sets the date or the font, so both must come out as the builder's defaults, whatever
    // stands before the record.
    EXPECT_EQ(s->date, "19960714");
    EXPECT_EQ(s->font, "IBM VGA");
  }
}

// Values are picked so that a swapped or narrowed field shows: 383 does not fit in one byte, 65535
// is the largest a 16-bit field holds, and the four tinfo values all differ.
TEST(SauceTest, KeepsEachFieldAsTheRecordHoldsIt) {
  Fields f;
  f.title = "Sunset over the Bay";
  f.author = "Ann";
  f.group = "Fire";
  f.date = "20181209";
  f.file_size = 123456789;  // off: the picture holds 3 bytes
  f.tinfo = {132, 383, 7, 65535};
  // Nine lines would need 5 + 9 * 64 = 581 bytes before the record, and only 4 are there. The
  // count is still reported as 9 while the comments stay empty, so a caller cannot take the count
  // for the number of lines.
  f.comment_count = 9;
  f.flags = 0x13;
  f.font = "IBM VGA50";
  const std::optional<Sauce> s = Parse("ABC\x1a" + Record(f));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->title, "Sunset over the Bay");
  EXPECT_EQ(s->author, "Ann");
  EXPECT_EQ(s->group, "Fire");
  EXPECT_EQ(s->date, "20181209");
  EXPECT_EQ(s->IsoDate(), "2018-12-09");
  EXPECT_EQ(s->file_size, 123456789u);
  // Worked out from the bytes, "ABC" before the 1Ah, and not from the file_size the record claims.
  EXPECT_EQ(s->picture_size, 3u);
  EXPECT_EQ(s->data_type, 1);
  EXPECT_EQ(s->file_type, 1);
  EXPECT_EQ(s->tinfo, (std::array<std::uint16_t, 4>{132, 383, 7, 65535}));
  EXPECT_EQ(s->width(), 132);
  EXPECT_EQ(s->lines(), 383);
  EXPECT_EQ(s->comment_count, 9);
  EXPECT_TRUE(s->comments.empty());
  EXPECT_EQ(s->flags, 0x13);
  EXPECT_EQ(s->font, "IBM VGA50");
}

TEST(SauceTest, TextIsCodePage437AsTheScreenShowsIt) {
  struct Case {
    std::string field;
    std::string text;
  };
  // Strings with a NUL inside are given a length, since a plain literal would end at the first
  // one. The rows show the rules for text: blanks, NULs and FFh are cut at the end only, a NUL
  // between letters becomes a space, and leading spaces stay. Bytes below 20h become the glyphs
  // the screen draws, so 1Bh is an arrow and not an escape.
  const Case cases[] = {
      {"\x8erger", "Ärger"},
      {"caf\x82 \xb0\xb1\xb2\xdb", "café ░▒▓█"},
      {"trailing   ", "trailing"},
      {std::string("nul\0\0\0", 6), "nul"},
      {std::string("nul\0inside", 10), "nul inside"},
      {"  leading", "  leading"},
      {"blank \xff\xff", "blank"},
      {"\x1b[2J\x07\x0d\x0a", "←[2J•♪◙"},  // no control reaches a terminal
      {"\x7f\x01", "⌂☺"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Sauce> s = Parse(Record(Titled(c.field)));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title, c.text);
  }
}

// The font name (TInfoS) is a C string, unlike the text fields: it ends at
// its first NUL, whatever a writer left after it.
TEST(SauceTest, TheFontNameEndsAtItsFirstNul) {
  struct Case {
    std::string field;
    std::string font;
  };
  // The first NUL wins even at the start, which gives an empty name. Trailing spaces are cut as
  // well. The 22 letters fill the field to its last byte, so no NUL ends the name and the reader
  // has to stop at the field's width.
  const Case cases[] = {
      {std::string("IBM VGA\0junk", 12), "IBM VGA"},
      {std::string("IBM VGA\0\0\0", 10), "IBM VGA"},
      {std::string("\0IBM VGA", 8), ""},
      {"IBM VGA   ", "IBM VGA"},
      {"Amiga Topaz 2+", "Amiga Topaz 2+"},
      {std::string(22, 'x'), std::string(22, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    Fields f;
    f.font = c.field;
    const std::optional<Sauce> s = Parse(Record(f));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->font, c.font);
  }
}

TEST(SauceTest, DecodesTheFlagsAndTheCharacterSize) {
  struct Case {
    std::uint8_t flags;
    bool ice;
    LetterSpacing spacing;
    AspectRatio aspect;
  };
  // Bit 0 is the ice colours, bits 1-2 the letter spacing and bits 3-4 the aspect ratio; both bits
  // of a pair set is kInvalid. So 0x13 = 0x10 + 0x02 + 0x01 is square, eight pixels and ice. In
  // 0xFF the three top bits are set too: they change no decoded value but stay in flags.
  const Case cases[] = {
      {0x00, false, LetterSpacing::kNotGiven, AspectRatio::kNotGiven},
      {0x01, true, LetterSpacing::kNotGiven, AspectRatio::kNotGiven},
      {0x02, false, LetterSpacing::kEightPixels, AspectRatio::kNotGiven},
      {0x04, false, LetterSpacing::kNinePixels, AspectRatio::kNotGiven},
      {0x06, false, LetterSpacing::kInvalid, AspectRatio::kNotGiven},
      {0x08, false, LetterSpacing::kNotGiven, AspectRatio::kStretched},
      {0x10, false, LetterSpacing::kNotGiven, AspectRatio::kSquare},
      {0x18, false, LetterSpacing::kNotGiven, AspectRatio::kInvalid},
      {0x13, true, LetterSpacing::kEightPixels, AspectRatio::kSquare},
      {0xFF, true, LetterSpacing::kInvalid, AspectRatio::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    Fields f;
    f.flags = c.flags;
    const std::optional<Sauce> s = Parse(Record(f));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->flags, c.flags);
    EXPECT_EQ(s->ice_colours(), c.ice);
    EXPECT_EQ(s->letter_spacing(), c.spacing);
    EXPECT_EQ(s->aspect_ratio(), c.aspect);
  }
  // TInfo1 and TInfo2 are a width and lines for character data only.
  struct Kind {
    std::uint8_t data_type;
    std::uint8_t file_type;
    bool character;
  };
  // Under data type 1, the file types 3 and 6 are not character data. The pair 5/80 is there
  // because neither its data type nor a file type that looks like a width may turn the size on.
  const Kind kinds[] = {{1, 0, true}, {1, 1, true}, {1, 2, true}, {1, 3, false}, {1, 4, true}, {1, 6, false},
                        {1, 8, true}, {0, 0, false}, {2, 1, false}, {5, 80, false}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::to_string(k.data_type) + "/" + std::to_string(k.file_type));
    Fields f;
    f.data_type = k.data_type;
    f.file_type = k.file_type;
    // The same numbers go into every kind, so whether width() gives 640 or 0 depends on the types
    // alone. The raw tinfo keeps 640 either way.
    f.tinfo = {640, 350, 16, 0};
    const std::optional<Sauce> s = Parse(Record(f));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->HasCharacterSize(), k.character);
    EXPECT_EQ(s->width(), k.character ? 640 : 0);
    EXPECT_EQ(s->lines(), k.character ? 350 : 0);
    EXPECT_EQ(s->tinfo[0], 640);
  }
}

TEST(SauceTest, GivesTheDateAsADateOnlyWhenItIsOne) {
  // Month 13, day 00, blanks in place of digits and a date of four characters all come back
  // unchanged, so IsoDate gives either a dashed date or the field's own text.
  const std::pair<std::string, std::string> cases[] = {
      {"19960714", "1996-07-14"}, {"20181231", "2018-12-31"}, {"19961314", "19961314"},
      {"19960700", "19960700"},   {"1996 7 1", "1996 7 1"},   {"", ""},
      {"2023", "2023"},
  };
  for (const auto& [date, iso] : cases) {
    Fields f;
    f.date = date;
    const std::optional<Sauce> s = Parse(Record(f));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->IsoDate(), iso) << date;
  }
}

// The tail of a bigger file: offsets count from the file's start, and a
// block that lies before the tail given is not read.
TEST(SauceTest, ReadsATailOfABiggerFile) {
  const std::string tail = "xyz\x1a" + Comments({"tail"}) + Record(WithComments(1));
  const std::optional<Sauce> s = ParseSauce(Bytes(tail), 1'000'000);
  ASSERT_TRUE(s);
  // The picture is all of the file before this tail plus the 3 bytes "xyz"; the 1Ah, the block and
  // the record are left out.
  EXPECT_EQ(s->picture_size, 1'000'000 - tail.size() + 3);
  EXPECT_EQ(s->comments, std::vector<std::string>{"tail"});
  // Drops "xyz", the 1Ah and the C of COMNT, so the block would start one byte before the bytes
  // given.
  const std::string cut = tail.substr(5);  // COMNT is no longer in it
  const std::optional<Sauce> t = ParseSauce(Bytes(cut), 1'000'000);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->comments.empty());
  // With the block not recognised, its bytes count as picture, and only the record is taken off
  // the size.
  EXPECT_EQ(t->picture_size, 1'000'000 - kSauceRecordSize);
}

// Looks exactly two levels down, at corpus/source/name, and takes only the two spellings .ans and
// .ANS. The totals in FindsTheRecordsOfTheTestData depend on this filter. A name of nothing but
// the extension is left out.
std::vector<std::string> CorpusPictures() {
  std::vector<std::string> paths;
  const std::string corpus = zantest::SourceDir() + "/testdata/corpus";
  for (const std::string& source : zantest::ListFolder(corpus)) {
    for (const std::string& name : zantest::ListFolder(corpus + "/" + source)) {
      if (name.size() > 4 && (name.ends_with(".ans") || name.ends_with(".ANS"))) {
        paths.push_back(corpus + "/" + source + "/" + name);
      }
    }
  }
  return paths;
}

// Expected values as `ansilove -s` prints them (its title, author and group
// with their blanks, cut here).
TEST(SauceTest, ReadsTheTestDataAsAnsiloveDoes) {
  struct Case {
    const char* picture;
    const char* title;
    const char* author;
    const char* group;
    const char* date;
    int data_type;
    int tinfo1;
    int tinfo2;
    // Written in binary in the table so that the bits can be read off: 0b00010100 is 0x10 + 0x04,
    // square with nine-pixel letters.
    int flags;
    const char* font;
  };
  const Case cases[] = {
      {"debian-ansilove/n-silove.ans", "ansilove", "nail", "blocktronics", "20181209", 1, 80, 34, 0b00010100, "IBM VGA"},
      {"debian-ansilove/cl!-al05.ans", "Ansilove - September 207", "Cleaner", "Fuel", "20170921", 1, 80, 25, 0b00010010,
       "IBM VGA"},
      {"npm-iniquitybbs-templates/ep_logoff.ans", "", "", "", "20231022", 1, 132, 133, 0b00000010, "IBM VGA"},
      {"npm-iniquitybbs-templates/drm-schm.ans", "iniquity headers", "dorm", "dvs", "19980709", 0, 0, 0, 0, ""},
      {"npm-iniquitybbs-templates/ave-cl14.ans", "logo cluster #14", "avenger", "black maiden", "19971107", 1, 80, 383, 0,
       ""},
      {"gh-enigma-bbs/MSGBODY.ANS", "", "", "", "20150703", 1, 80, 15, 0b00010011, "IBM VGA"},
      {"gh-enigma-bbs/wfc.ans", "", "NuSkooler", "67", "20230904", 1, 80, 24, 0b00000011, "IBM VGA"},
  };
  const std::string corpus = zantest::SourceDir() + "/testdata/corpus/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const SauceLookup found = ReadSauceOfFile(corpus + c.picture);
    ASSERT_EQ(found.status, SauceLookup::kFound);
    const Sauce& s = *found.sauce;
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.author, c.author);
    EXPECT_EQ(s.group, c.group);
    EXPECT_EQ(s.date, c.date);
    EXPECT_EQ(s.data_type, c.data_type);
    EXPECT_EQ(s.tinfo[0], c.tinfo1);
    EXPECT_EQ(s.tinfo[1], c.tinfo2);
    EXPECT_EQ(s.flags, c.flags);
    EXPECT_EQ(s.font, c.font);
  }
  // ansilove finds no record in this one: an editor cut its NULs away.
  EXPECT_EQ(ReadSauceOfFile(corpus + "gh-enigma-bbs/ONELINER~2.ANS").status, SauceLookup::kNoRecord);
}

TEST(SauceTest, FindsTheRecordsOfTheTestData) {
  int pictures = 0, records = 0, ice = 0, sizes_off = 0;
  for (const std::string& path : CorpusPictures()) {
    SCOPED_TRACE(path);
    ++pictures;
    const SauceLookup found = ReadSauceOfFile(path);
    ASSERT_NE(found.status, SauceLookup::kFailed);
    // A picture without a record is normal here and counts in `pictures` only.
    if (found.status != SauceLookup::kFound) continue;
    const Sauce& s = *found.sauce;
    ++records;
    if (s.ice_colours()) ++ice;
    // Compares what the writer claimed with what the bytes give; a difference is counted and is no
    // failure.
    if (s.file_size != s.picture_size) ++sizes_off;
    EXPECT_EQ(s.version, "00");
    EXPECT_TRUE(s.eof_marker);
    EXPECT_TRUE(s.comments.empty());
    // Read again apart from the lookup, so the expected size rests on the file's real length and
    // not on a value the parser gave.
    const std::string bytes = zantest::ReadFile(path);
    // The picture ends at the 1Ah right before the record.
    EXPECT_EQ(s.picture_size, bytes.size() - kSauceRecordSize - 1);
  }
  // Exact totals, so adding or removing a corpus picture means updating them. They leave 189 - 153
  // = 36 pictures without a record.
  EXPECT_EQ(pictures, 189);
  EXPECT_EQ(records, 153);
  EXPECT_EQ(ice, 136);
  // The BBS package's pictures were edited after their records were written.
  EXPECT_GT(sizes_off, 100);
}

class SauceFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    dir_.Write(name, bytes);
    return dir_ / name;
  }
  zantest::TempDir dir_;
};

TEST_F(SauceFileTest, ReadsTheTailOfARegularFileAndLeavesItsOffset) {
  // 255 is the most the one-byte count can hold, so this is the largest block: 5 + 255 * 64 =
  // 16,325 bytes. The last line differs from the others so that a block read short or shifted is
  // seen.
  std::vector<std::string> lines(255, "a comment line of its own");
  lines.back() = "the last";
  std::string picture(100'000, 'p');
  const std::string path = Write("big picture.ans", picture + "\x1a" + Comments(lines) + Record(WithComments(255)));
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.ok());
  char first[3];
  // Moves the offset to 3, a place that is neither the start nor the end, so the check at the end
  // catches a lookup that rewinds the file as well as one that leaves it at the end.
  ASSERT_EQ(read(fd.get(), first, 3), 3);
  const SauceLookup found = ReadSauce(fd.get());
  ASSERT_EQ(found.status, SauceLookup::kFound);
  EXPECT_EQ(found.sauce->picture_size, picture.size());
  ASSERT_EQ(found.sauce->comments.size(), 255u);
  EXPECT_EQ(found.sauce->comments.back(), "the last");
  EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 3) << "the reader's offset moved";
}

TEST_F(SauceFileTest, LooksOnlyAtRegularFiles) {
  EXPECT_EQ(ReadSauceOfFile(Write("plain.ans", "HI\x1a" + Record({}))).status, SauceLookup::kFound);
  // Long enough to hold a record, unlike the two files after it. All three give kNoRecord: a file
  // too short, even an empty one, is not a failure.
  EXPECT_EQ(ReadSauceOfFile(Write("none.ans", std::string(500, 'x'))).status, SauceLookup::kNoRecord);
  EXPECT_EQ(ReadSauceOfFile(Write("tiny.ans", "HI")).status, SauceLookup::kNoRecord);
  EXPECT_EQ(ReadSauceOfFile(Write("empty.ans", "")).status, SauceLookup::kNoRecord);

  const SauceLookup missing = ReadSauceOfFile(dir_ / "missing.ans");
  EXPECT_EQ(missing.status, SauceLookup::kFailed);
  // The lookup carries the errno value, so a caller can say why the file could not be read.
  EXPECT_EQ(missing.error, ENOENT);
  dir_.MakeDirectory("folder.ans");
  EXPECT_EQ(ReadSauceOfFile(dir_ / "folder.ans").status, SauceLookup::kNotRegularFile);

  // A FIFO with no writer: looked at, it would wait for one.
  ASSERT_EQ(mkfifo((dir_ / "fifo.ans").c_str(), 0600), 0);
  // If this broke, the test could hang instead of failing.
  EXPECT_EQ(ReadSauceOfFile(dir_ / "fifo.ans").status, SauceLookup::kNotRegularFile);

  // A pipe that holds a whole picture with its record is not looked through.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Fd reader(p[0]), writer(p[1]);
  const std::string bytes = "HI\x1a" + Record({});
  // The few bytes fit in the pipe's buffer, so this one thread can write them all before anything
  // reads.
  ASSERT_EQ(write(writer.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(ReadSauce(reader.get()).status, SauceLookup::kNotRegularFile);
  char back[3];
  // The write end is still open, so if the lookup had drained the pipe, this read would wait for
  // more instead of returning 0.
  EXPECT_EQ(read(reader.get(), back, 3), 3) << "the pipe's bytes are its reader's";
  // The first three bytes must still be at the front; a lookup that took even one would shift
  // them.
  EXPECT_EQ(std::string(back, 3), "HI\x1a");
}

}  // namespace
}  // namespace machine
