// A terminal that answers a light background: the farewell in its own
// colours, a typed picture's black to the mode's width; a dark one and one
// that does not answer get the bytes they always got.
#include "machine/terminal/background_colour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/disk/dos_test_fixture.h"
#include "testing/folders.h"
#include "testing/pseudo_terminal.h"

namespace machine {
namespace {

TEST(LightBackground, AnswersAreFoundAndWeighed) {
  const struct {
    std::string bytes;
    std::size_t start, length;
    bool light;
  } cases[] = {
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b\\", 0, 25, true},
      {"ab\x1b]11;rgb:0000/0000/0000\a", 2, 24, false},
      {"\x1b]11;rgb:ff/ff/ff\a", 0, 18, true},
      {"\x1b]11;rgb:f/f/0\a", 0, 15, true},            // yellow: light
      {"\x1b]11;rgb:0000/0000/ffff\a", 0, 24, false},  // blue: dark
      {"\x1b]11;rgb:8080/8080/8080\a", 0, 24, true},   // just over a half
      {"\x1b]11;rgb:ffff/ffff\a", 0, 19, false},       // no blue: not a colour, dark
      {"\x1b]11;rgb:fffff/0/0\a", 0, 19, false},       // five digits: not a colour
      {"\x1b]11;rgb:ffff/ffff/ffff", 0, 0, false},     // not ended yet
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b", 0, 0, false},
      {"x", 0, 0, false},
  };
  for (const auto& c : cases) {
    const BackgroundAnswer a = FindBackgroundAnswer(c.bytes);
    EXPECT_EQ(a.length, c.length) << c.bytes.substr(1);
    if (c.length == 0) continue;
    EXPECT_EQ(a.start, c.start) << c.bytes.substr(1);
    EXPECT_EQ(a.light, c.light) << c.bytes.substr(1);
  }
}

// The device attributes' answer, asked after the colour, ends the wait: it
// is found whole, wherever keys typed before it lie.
TEST(LightBackground, TheDeviceAttributesAnswerIsFound) {
  const struct {
    std::string bytes;
    std::size_t start, length;
  } cases[] = {
      {"\x1b[?62;22c", 0, 9},
      {"ab\x1b[?1;2c", 2, 7},
      {"\x1b]11;rgb:0/0/0\a\x1b[?64;1;4c", 15, 10},
      {"\x1b[?62;22", 0, 0},  // not ended yet
      {"\x1b[A", 0, 0},       // a key, no answer
  };
  for (const auto& c : cases) {
    const BackgroundAnswer a = FindDeviceAttributes(c.bytes);
    EXPECT_EQ(a.length, c.length) << c.bytes.substr(1);
    if (c.length > 0) {
      EXPECT_EQ(a.start, c.start) << c.bytes.substr(1);
    }
  }
}

// What a program leaves on a pseudo-terminal that answers `colour` (empty:
// none), the query left out.
std::string Output(const std::vector<std::string>& argv, const std::string& directory, const std::string& colour,
                   const std::string& keys = "") {
  zantest::PseudoTerminal t;
  t.AnswerBackground(colour);
  EXPECT_TRUE(t.Start(argv, directory, {"ZAN=" + zantest::BinDir()})) << t.error();
  if (!keys.empty()) {
    EXPECT_TRUE(t.ReadUntil([&] { return t.output().find("ONE.ANS") != std::string::npos; }));
    t.Type(keys);
  }
  EXPECT_EQ(t.Wait(), 0) << t.error_output();
  std::string out = t.output();
  const std::string query = kBackgroundQuery;
  const std::size_t at = out.find(query);
  EXPECT_NE(at, std::string::npos) << "asked once as the session begins";
  if (at != std::string::npos) out.erase(at, query.size());
  EXPECT_EQ(out.find(query), std::string::npos) << "asked only once";
  return out;
}

constexpr char kLight[] = "rgb:ffff/ffff/f0f0";
constexpr char kDark[] = "rgb:1e1e/1e1e/1e1e";

TEST(LightBackground, TypedPictureBlackReachesTheWidthOnALightTerminalOnly) {
  dostest::Folder dir;
  // Red on black, then blanks on black; a row with blue to its end.
  dir.Write("pic.ans", "\x1b[31mred\r\n\x1b[44m" + std::string(80, ' ') + "\x1b[0m\r\n");
  const std::vector<std::string> argv = {zantest::BinDir() + "/zancom", "/C", "TYPE", "PIC.ANS"};
  const std::string none = Output(argv, dir.path(), "");
  const std::string dark = Output(argv, dir.path(), kDark);
  const std::string light = Output(argv, dir.path(), kLight);
  EXPECT_EQ(dark, none);
  ASSERT_NE(none.find("red\x1b[0m\r\n"), std::string::npos) << none;
  // On light: the row's black goes on to column 80, blanks on black.
  EXPECT_NE(light.find("red" + std::string(77, ' ') + "\x1b[0m\r\n"), std::string::npos) << light;
  // The blue row is whole either way, and nothing else differs.
  std::string lightened = none;
  lightened.replace(none.find("red\x1b[0m"), 7, "red" + std::string(77, ' ') + "\x1b[0m");
  EXPECT_EQ(light, lightened);
}

TEST(LightBackground, TheFarewellInTheTerminalsOwnColoursOnALightTerminalOnly) {
  dostest::Folder dir;
  dir.Write("one.ans", "picture\r\n");
  const std::vector<std::string> argv = {zantest::BinDir() + "/zanpro", dir.path()};
  const std::string none = Output(argv, dir.path(), "", "\x1b");
  const std::string dark = Output(argv, dir.path(), kDark, "\x1b");
  const std::string light = Output(argv, dir.path(), kLight, "\x1b");
  const std::string farewell = "Thank you for using ZAN Pro v2.60, the ANSI art browser.";
  const std::string end = none.substr(none.rfind("\x1b[?1049l"));
  ASSERT_NE(end.find(farewell), std::string::npos) << end;
  EXPECT_EQ(dark.substr(dark.rfind("\x1b[?1049l")), end);
  // Grey on black today: an SGR right before the words.
  EXPECT_EQ(end.find("\x1b[0m\r\n" + farewell), std::string::npos);
  const std::string light_end = light.substr(light.rfind("\x1b[?1049l"));
  const std::size_t words = light_end.find(farewell);
  ASSERT_NE(words, std::string::npos) << light_end;
  // No colour is set on a farewell line: the terminal's own.
  const std::string lines = light_end.substr(words);
  EXPECT_EQ(lines.find("\x1b["), std::string::npos) << lines;
}

// Keys typed while the session asks are the program's; the answer is none.
TEST(LightBackground, KeysTypedWhileAskingAreKeptAndTheAnswerIsNoKey) {
  dostest::Folder dir;
  const std::string record = dir.path() + "/keys";
  for (const char* colour : {kLight, kDark}) {
    SCOPED_TRACE(colour);
    zantest::PseudoTerminal t;
    t.AnswerBackground(colour);
    ASSERT_TRUE(t.Start({zantest::BinDir() + "/zant_record_keys"}, dir.path(), {"ZANT_RECORD=" + record}))
        << t.error();
    t.Type("type-ahead");  // most likely before the query, while the terminal is still cooked
    ASSERT_TRUE(t.ReadUntil([&] { return t.output().find("recording") != std::string::npos; }));
    t.Type("\r");
    EXPECT_EQ(t.Wait(), 0) << t.error_output();
    EXPECT_EQ(dostest::ReadHostFile(record), "TYPE-AHEAD");
  }
}

}  // namespace
}  // namespace machine
