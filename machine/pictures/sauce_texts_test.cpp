// Which of a record's fields become a picture's text, and how.
#include "machine/pictures/sauce_texts.h"

#include <gtest/gtest.h>

namespace machine {
namespace {

std::string Texts(const Sauce& s) {
  std::string all;
  for (const PictureText& t : PictureTextsOf(s)) all += t.keyword + "=" + t.text + ";";
  return all;
}

TEST(SauceTextsTest, GivesTheFieldsTheRecordFills) {
  struct Case {
    const char* what;
    std::string title, author, group, date;
    std::vector<std::string> comments;
    std::string texts;
  };
  const Case cases[] = {
      {"every field", "Sunset", "Ann", "Fire", "20181209", {"hi"},
       "Title=Sunset;Author=Ann / Fire;Creation Time=2018-12-09;Comment=hi;"},
      {"nothing filled", "", "", "", "", {}, ""},
      {"an author alone", "", "Ann", "", "", {}, "Author=Ann;"},
      {"a group alone", "", "", "Fire", "", {}, "Author=Fire;"},
      {"a date that is none", "", "", "", "1996 7", {}, "Creation Time=1996 7;"},
      {"blank comment lines", "", "", "", "", {"", "", ""}, ""},
      {"comments with a gap", "", "", "", "", {"one", "", "two", "", ""}, "Comment=one\n\ntwo;"},
  };
  for (const Case& c : cases) {
    Sauce s;
    s.title = c.title;
    s.author = c.author;
    s.group = c.group;
    s.date = c.date;
    s.comments = c.comments;
    EXPECT_EQ(Texts(s), c.texts) << c.what;
  }
}

// A GIF comment is 7-bit ASCII: a code page 437 glyph (two or three bytes
// of UTF-8 here) is one '?', the lines and the fields' order kept.
TEST(SauceTextsTest, AGifCommentIsSevenBitAscii) {
  Sauce s;
  s.title = "\xC3\x84rger \xE2\x96\x91\xE2\x96\x92 Park";  // Ärger ░▒ Park
  s.author = "Ann";
  s.date = "19960714";
  s.comments = {"line one", "", "greets \xE2\x99\xA5"};
  const std::string comment = GifCommentOf(s);
  EXPECT_EQ(comment, "Title: ?rger ?? Park\nAuthor: Ann\nCreation Time: 1996-07-14\nComment: line one\n\ngreets ?");
  for (const char ch : comment) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
  EXPECT_EQ(GifCommentOf(Sauce{}), "");
}

}  // namespace
}  // namespace machine
