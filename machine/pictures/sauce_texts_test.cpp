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

}  // namespace
}  // namespace machine
