/*
 * Checks the colour codes by building them and reading them back, then checks the text of single
 * cells. Fixed examples pin the exact spelling; after that all 256 attributes go through Code and
 * are parsed by Decode, which relies on this file's own element list and grammar and not on the
 * table under test. A set then shows that no two nonzero attributes share a code. The cell cases
 * pass the previous attribute by hand, so each stands alone and their order does not matter.
 */
#include "converter/attribute_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// The colour elements as the KW system names them, by colour value.
const std::vector<std::string> kElements = {"\\bk", "\\bl", "\\gr", "\\cy", "\\rd", "\\mg", "\\br", "\\gy",
                                            "\\dg", "\\lb", "\\lg", "\\lc", "\\lr", "\\lm", "\\ye", "\\wh"};

// The position in the list is the colour value, so "\rd" gives 4. "\iv" and "\bi" are not in the
// list and give -1, which lets Decode reject them where a colour belongs.
int ColourOf(const std::string& element) {
  for (std::size_t i = 0; i < kElements.size(); ++i) {
    if (kElements[i] == element) return static_cast<int>(i);
  }
  return -1;
}

// Reads a code back into an attribute by its grammar: an optional
// background element (1-7) with "\iv", an optional "\bi", a foreground
// element. -1 when the code does not follow it.
int Decode(const std::string& code) {
  std::vector<std::string> parts;
  if (code.size() % 3 != 0) return -1;
  for (std::size_t i = 0; i < code.size(); i += 3) parts.push_back(code.substr(i, 3));
  std::size_t next = 0;
  int background = 0, blink = 0;
  if (parts.size() >= 2 && parts[1] == "\\iv") {
    background = ColourOf(parts[0]);
    // Black is refused because a black background is written by leaving the pair out, and 8-15
    // because the background has only three bits.
    if (background < 1 || background > 7) return -1;
    next = 2;
  }
  if (next < parts.size() && parts[next] == "\\bi") {
    blink = 1;
    ++next;
  }
  // Exactly one element must be left. This also turns away an empty code, which passes the length
  // check with no parts, and keeps parts[next] in range.
  if (next + 1 != parts.size()) return -1;
  int foreground = ColourOf(parts[next]);
  if (foreground < 0) return -1;
  // For "\bl\iv\bi\ye" this is 0x80 + 0x10 + 14, or 0x9E.
  return blink * 0x80 + background * 0x10 + foreground;
}

std::string Code(int attribute) { return std::string(AttributeCode(static_cast<std::uint8_t>(attribute)).view()); }

TEST(AttributeCode, EveryAttributeFollowsTheRule) {
  struct Example {
    int attribute;
    const char* code;
  };
  const Example examples[] = {
      {0x07, "\\gy"},          {0x0F, "\\wh"},          {0x1F, "\\bl\\iv\\wh"},     {0x4E, "\\rd\\iv\\ye"},
      {0x70, "\\gy\\iv\\bk"},  {0x80, "\\bi\\bk"},      {0x8C, "\\bi\\lr"},         {0x9E, "\\bl\\iv\\bi\\ye"},
      {0xFF, "\\gy\\iv\\bi\\wh"}, {0x00, "\\bl\\iv\\bk"}, {0x10, "\\bl\\iv\\bk"},
  };
  for (const Example& e : examples) EXPECT_EQ(Code(e.attribute), e.code) << std::hex << e.attribute;

  for (int a = 0; a < 256; ++a) {
    SCOPED_TRACE(::testing::Message() << "attribute " << std::hex << a);
    std::string code = Code(a);
    // The shape, by range: fg 3; blink fg 6; bg iv fg 9; bg iv blink fg 12.
    std::size_t length = (a & 0x70) != 0 || a == 0 ? 9 : 3;
    // 0x8C has no background, so 3 + 3 = 6; 0x9E has one, so 9 + 3 = 12.
    if ((a & 0x80) != 0) length += 3;
    EXPECT_EQ(code.size(), length);
    // Bit 7 is blink, never a bright background; bit 3 only brightens the
    // foreground element.
    EXPECT_EQ(Decode(code), a == 0x00 ? 0x10 : a) << code;
  }
}

TEST(AttributeCode, BlackOnBlackIsTheOnlyCodeShared) {
  EXPECT_EQ(Code(0x00), Code(0x10));
  EXPECT_EQ(Code(0x80), "\\bi\\bk");  // the exception is 00h alone
  std::set<std::string> codes;
  // Starts at 1 because 0x00 repeats the code of 0x10; 255 insertions that leave 255 members mean
  // no duplicates.
  for (int a = 1; a < 256; ++a) codes.insert(Code(a));
  EXPECT_EQ(codes.size(), 255u);
}

TEST(CellText, ChangesOfColourAndTheTwoSpecialBytes) {
  struct Case {
    const char* name;
    int character, attribute, previous;
    std::string text;
  };
  const Case cases[] = {
      {"same colour: the character alone", 'A', 0x07, 0x07, "A"},
      {"new colour: code, then character", 'A', 0x1F, 0x07, "\\no\\bl\\iv\\whA"},
      {"backslash doubled", '\\', 0x07, 0x07, "\\\\"},
      {"byte 0 in the colour in force: nothing", 0, 0x07, 0x07, ""},
      {"byte 0 in a new colour: the code alone", 0, 0x4E, 0x07, "\\no\\rd\\iv\\ye"},
      {"black on black after another colour", ' ', 0x00, 0x07, "\\no\\bl\\iv\\bk "},
      {"attribute 0 at the start: no code", ' ', 0x00, 0x00, " "},
      {"the longest text, 17 characters", '\\', 0x9E, 0x07, "\\no\\bl\\iv\\bi\\ye\\\\"},
      {"carriage return unchanged", 13, 0x07, 0x07, "\r"},
      {"line feed unchanged", 10, 0x07, 0x07, "\n"},
      {"end-of-file byte unchanged", 26, 0x07, 0x07, "\x1a"},
      {"escape unchanged", 27, 0x07, 0x07, "\x1b"},
      {"byte FFh unchanged", 0xFF, 0x07, 0x07, "\xff"},
  };
  for (const Case& c : cases) {
    Text t = CellText(static_cast<std::uint8_t>(c.character), static_cast<std::uint8_t>(c.attribute),
                      static_cast<std::uint8_t>(c.previous));
    EXPECT_EQ(std::string(t.view()), c.text) << c.name;
  }
}

}  // namespace
