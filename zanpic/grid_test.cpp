// zanpic --grid: the names into a pipe; on a terminal that answers nothing,
// block characters, and the terminal put back on every way out; on one
// that answers that it takes kitty images or sixels, images of at most 8 KB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/folders.h"
#include "testing/pseudo_terminal.h"
#include "testing/run_command.h"
#include "testing/sauce_records.h"

namespace {

std::string Zanpic() { return zantest::Program("zanpic"); }

// A folder of four pictures under ordinary Linux names (in byte order),
// one with a record: fewer than a page holds on 100 by 25.
const std::vector<std::string> kNames = {"castle.ans", "rainbow.ans", "sunset with record.ans", "\xc3\xa9t\xc3\xa9 \xc3\xa0 la plage.ans"};

struct Pictures {
  zantest::TempDir dir;
  Pictures() {
    const char* samples[] = {"CASTLE.ANS", "RAINBOW.ANS", "SUNSET.ANS", "OCEAN.ANS"};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      std::string bytes = zantest::ReadFile(zantest::SourceDir() + "/samples/" + samples[i]);
      if (i == 2) bytes += "\x1a" + zantest::SauceRecord({.title = "Evening", .author = "Ada"});
      dir.Write(kNames[i], bytes);
    }
  }
};

#if ZAN_HAVE_CHAFA

TEST(ZanpicGridTest, IntoAPipeTheNamesOneALine) {
  Pictures pictures;
  const zantest::CommandResult r = zantest::RunCommand({Zanpic(), "--grid", "."}, {.directory = pictures.dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string expected;
  for (const std::string& n : kNames) expected += "./" + n + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

// Whether every picture's name is on the screen, its record's line too.
bool AllNamesShown(const std::string& shown) {
  for (const std::string& n : kNames) {
    if (shown.find(n.substr(0, 20)) == std::string::npos) return false;
  }
  return shown.find("Evening by Ada") != std::string::npos;
}

// Whether no box waits for its thumbnail any more.
bool AllDrawn(const std::string& shown) {
  const std::size_t last_page = shown.rfind("\x1b[2J");
  std::size_t waiting = 0, drawn = 0;
  for (std::size_t at = shown.find("  ...", last_page); at != std::string::npos; at = shown.find("  ...", at + 1)) ++waiting;
  for (std::size_t at = shown.find("\x1b[8;", last_page); at != std::string::npos; at = shown.find("\x1b[8;", at + 1)) ++drawn;
  return waiting > 0 && drawn >= waiting + kNames.size();
}

bool Restored(const std::string& tail) {
  return tail.find("\x1b[?25h") != std::string::npos && tail.find("\x1b[?1049l") != std::string::npos;
}

TEST(ZanpicGridTest, OnATerminalThatAnswersNothingBlockCharactersAndEveryWayOutRestoresIt) {
  struct Case {
    const char* key;
    int exit_code;
  };
  for (const Case c : {Case{"q", 0}, Case{"\x1b", 0}, Case{"\x03", 130}}) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.key)));
    zantest::PseudoTerminal terminal;
    Pictures pictures;
    ASSERT_TRUE(terminal.Start({Zanpic(), "--grid", "."}, pictures.dir.path(), {}, 100)) << terminal.error();
    // The query asked: kitty's, then the device attributes.
    ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.output().find("\x1b[c") != std::string::npos; }));
    EXPECT_NE(terminal.output().find("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"), std::string::npos);
    EXPECT_NE(terminal.output().find("\x1b[?1049h"), std::string::npos);
    ASSERT_TRUE(terminal.ReadUntil([&] { return AllNamesShown(terminal.output()) && AllDrawn(terminal.output()); }, 60))
        << terminal.output();
    const std::string& shown = terminal.output();
    // Chafa's block elements (U+2580-U+259F), and no image.
    EXPECT_NE(shown.find("\xe2\x96"), std::string::npos);
    EXPECT_EQ(shown.find("\x1b_Ga="), std::string::npos);
    EXPECT_EQ(shown.find("\x1bP"), std::string::npos);
    EXPECT_TRUE(terminal.Raw());
    const std::size_t before = shown.size();
    terminal.Type(c.key);
    EXPECT_EQ(terminal.Wait(20), c.exit_code);
    EXPECT_TRUE(Restored(terminal.output().substr(before))) << terminal.output().substr(before);
    EXPECT_FALSE(terminal.Raw());
  }
}

// Each image's bytes, from its first escape to the end of its last: kitty's
// chunks run on while they say m=1.
std::vector<std::size_t> KittyImageSizes(const std::string& shown) {
  std::vector<std::size_t> sizes;
  for (std::size_t at = shown.find("\x1b_Ga=T"); at != std::string::npos; at = shown.find("\x1b_Ga=T", at + 1)) {
    std::size_t end = at;
    for (;;) {
      const std::size_t close = shown.find("\x1b\\", end);
      if (close == std::string::npos) return sizes;
      const std::string control = shown.substr(end, shown.find(';', end) - end);
      end = close + 2;
      if (control.find("m=1") == std::string::npos || shown.compare(end, 3, "\x1b_G") != 0) break;
    }
    sizes.push_back(end - at);
  }
  return sizes;
}

std::vector<std::size_t> SixelImageSizes(const std::string& shown) {
  std::vector<std::size_t> sizes;
  for (std::size_t at = shown.find("\x1bP"); at != std::string::npos; at = shown.find("\x1bP", at + 1)) {
    const std::size_t close = shown.find("\x1b\\", at);
    if (close == std::string::npos) break;
    sizes.push_back(close + 2 - at);
  }
  return sizes;
}

TEST(ZanpicGridTest, ATerminalThatTakesImagesGetsOneAPictureOfAtMost8KB) {
  struct Case {
    const char* what;
    std::string answer;
    std::vector<std::size_t> (*sizes)(const std::string&);
  };
  const Case cases[] = {
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", KittyImageSizes},
      {"sixel", "\x1b[?62;4;22c", SixelImageSizes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zantest::PseudoTerminal terminal;
    Pictures pictures;
    ASSERT_TRUE(terminal.Start({Zanpic(), "--grid", "."}, pictures.dir.path(), {}, 100)) << terminal.error();
    ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.output().find("\x1b[c") != std::string::npos; }));
    terminal.Type(c.answer);
    ASSERT_TRUE(terminal.ReadUntil([&] { return c.sizes(terminal.output()).size() >= kNames.size(); }, 60))
        << c.sizes(terminal.output()).size();
    const std::vector<std::size_t> sizes = c.sizes(terminal.output());
    EXPECT_EQ(sizes.size(), kNames.size());
    for (std::size_t s : sizes) {
      EXPECT_GT(s, 100u);
      EXPECT_LE(s, 8u * 1024);
    }
    terminal.Type("q");
    EXPECT_EQ(terminal.Wait(20), 0);
  }
}

#else

TEST(ZanpicGridTest, WithoutLibchafaGridSaysSo) {
  const zantest::CommandResult r = zantest::RunCommand({Zanpic(), "--grid", "samples"}, {.directory = zantest::SourceDir()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "zanpic: --grid needs libchafa, which this build lacks\n");
}

#endif

}  // namespace
