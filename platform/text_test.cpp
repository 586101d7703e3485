/*
 * Pins down how Text, a string that holds at most eighty characters, cuts off overflow, trims,
 * slices and upper-cases.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextTest, CopiesAndJoinsKeepTheFirstEighty) {
  std::string ninety(90, 'a');
  Text t(ninety);
  EXPECT_EQ(t.size(), 80u);
  Text half(std::string(50, 'b'));
  Text joined = half + half;
  EXPECT_EQ(joined.size(), 80u);
  EXPECT_EQ(joined.view(), std::string(50, 'b') + std::string(30, 'b'));
  Text full(std::string(80, 'c'));
  full += 'd';
  EXPECT_EQ(full.size(), 80u);
  EXPECT_EQ(full[79], 'c');
}

TEST(TextTest, TrimmingRemovesOnlyBlanks) {
  struct Case {
    const char* in;
    const char* trimmed;
  };
  // A tab is not a blank here, so "\t12 " loses its last space but keeps the tab.
  const Case cases[] = {{"  12  ", "12"}, {"\t12 ", "\t12"}, {"   ", ""}, {"", ""}, {" S", "S"}, {"a b", "a b"}};
  for (const Case& c : cases) EXPECT_EQ(Text(c.in).Trimmed().view(), c.trimmed) << c.in;
}

TEST(TextTest, PiecesAndUpperCase) {
  Text t("SUNSET.ANS");
  EXPECT_EQ(t.DropRight(4).view(), "SUNSET");
  EXPECT_EQ(t.Left(3).view(), "SUN");
  EXPECT_EQ(t.Mid(7).view(), "ANS");
  EXPECT_EQ(t.Mid(20).view(), "");
  EXPECT_EQ(Text("ab").DropRight(5).view(), "");
  // '{' directly follows 'z' in ASCII, so an upper bound one too high would change it.
  EXPECT_EQ(Text("zAn-9{").Upper().view(), "ZAN-9{");
  EXPECT_EQ(Text::OfChar(0).size(), 1u);
}
