// A picture wider than 80 columns in the viewer: on a narrower terminal it
// pans with Left and Right, the title telling which columns show; on a
// terminal as wide it shows whole and Left and Right go back to the list;
// F1 exports its leftmost 80 columns, and the picture is back whole after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/cell_pictures.h"
#include "testing/sauce_records.h"
#include "zanpro/zanpro_test_support.h"

namespace {

using zantest::Session;
using State = Session::State;

constexpr int kRows = 24;  // the last glyph wraps to row 24: nothing scrolls

void WritePictures(const zantest::TempDir& dir) {
  const std::string wide = zantest::CellPicture(kRows, 160);
  zantest::SauceFields f;
  f.tinfo = {160, kRows, 0, 0};
  f.file_size = static_cast<std::uint32_t>(wide.size());
  dir.Write("WIDE.ANS", wide + "\x1a" + zantest::SauceRecord(f));
  dir.Write("NARROW.ANS", zantest::CellPicture(kRows, 80));  // the same cells' leftmost 80 columns
}

TEST(WideView, F1ExportsTheLeftmostEightyColumnsAndThePictureComesBackWhole) {
  zantest::TempDir dir;
  WritePictures(dir);
  Session s;
  ASSERT_EQ(zanpro_test::StartZanpro(s, dir, {}, zanpro_test::ZanEnvironment({"ZAN_SAUCE=1"})), State::kWaitingForKey)
      << s.error();
  // NARROW.ANS first in the list: viewed, exported, back to the list; then WIDE.ANS.
  ASSERT_EQ(s.Keys("{ENTER}{F1}x{ESC}"), State::kWaitingForKey);
  ASSERT_TRUE(dir.Exists("NARROW.ZAN"));
  ASSERT_EQ(s.Keys("{DOWN}{ENTER}"), State::kWaitingForKey);
  ASSERT_EQ(s.segment().columns, 160);
  ASSERT_EQ(s.Keys("{F1}x"), State::kWaitingForKey);
  ASSERT_TRUE(dir.Exists("WIDE.ZAN"));
  EXPECT_EQ(dir.Read("WIDE.ZAN"), dir.Read("NARROW.ZAN"));
  EXPECT_EQ(dir.Read("ZANSAVE.DAT").size(), static_cast<std::size_t>(kScreenBytes));
  // The whole picture is back in its mode, the columns past 80 too.
  ASSERT_EQ(s.segment().columns, 160);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < 160; ++c) {
      const std::uint8_t* cell = &s.segment().video[2 * (r * 160 + c)];
      ASSERT_EQ(cell[0], static_cast<std::uint8_t>(zantest::CellGlyph(r, c))) << r << "," << c;
      ASSERT_EQ(cell[1], zantest::CellAttribute(r, c)) << r << "," << c;
    }
  }
  // Any other key: the list, 80 by 25 again.
  ASSERT_EQ(s.Keys("{ESC}"), State::kWaitingForKey);
  EXPECT_EQ(s.segment().columns, 80);
  EXPECT_EQ(s.Line(1).find("ZAN Pro"), 9u) << s.Line(1);
  s.End();
}

// The titles the terminal was given, in order.
std::vector<std::string> Titles(const std::string& output) {
  std::vector<std::string> titles;
  for (std::size_t at = output.find("\x1b]2;"); at != std::string::npos; at = output.find("\x1b]2;", at + 1)) {
    const std::size_t end = output.find_first_of("\a\x1b", at + 4);
    titles.push_back(output.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4));
  }
  return titles;
}

TEST(WideView, PansWithLeftAndRightOnANarrowerTerminalOnly) {
  zantest::TempDir dir;
  WritePictures(dir);
  struct Case {
    int terminal_columns;
    std::vector<std::string> titles;  // given after Down, ENTER and the keys
    bool list_back;                   // the keys went back to the list
  };
  const Case cases[] = {
      {100,
       {"zanpro: WIDE.ANS", "zanpro: WIDE.ANS (columns 1-100 of 160)", "zanpro: WIDE.ANS (columns 51-150 of 160)",
        "zanpro: WIDE.ANS (columns 61-160 of 160)", "zanpro: WIDE.ANS (columns 11-110 of 160)",
        "zanpro: WIDE.ANS (columns 1-100 of 160)"},
       false},
      // The picture fits: the first Right goes back to the list.
      {170, {"zanpro: WIDE.ANS"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal_columns);
    zantest::PseudoTerminal t;
    // An xterm, which keeps its title: the title is set only where it comes back.
    ASSERT_TRUE(t.Start({zantest::Program("zanpro")}, dir.path(),
                        zanpro_test::ZanEnvironment({"ZAN_SAUCE=1", "TERM=xterm", "XTERM_VERSION=XTerm(379)"}),
                        c.terminal_columns))
        << t.error();
    ASSERT_TRUE(t.ReadUntil([&] { return t.output().find("ZAN Pro") != std::string::npos; })) << t.output();
    const std::size_t before = Titles(t.output()).size();
    std::size_t viewing = 0;  // where the picture's output begins
    for (const char* key : {"\x1b[B", "\r", "\x1b[C", "\x1b[C", "\x1b[D", "\x1b[D"}) {
      t.Type(key);
      t.ReadUntil([] { return false; }, 0.4);
      if (viewing == 0 && key[0] == '\r') viewing = t.output().size();
    }
    std::vector<std::string> titles = Titles(t.output());
    titles.erase(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(t.output().find("ZAN Pro", viewing) != std::string::npos, c.list_back);
    for (const char* key : {"\x1b", "\x1b", "\x1b"}) {
      t.Type(key);
      t.ReadUntil([] { return false; }, 0.3);
    }
    EXPECT_EQ(t.Wait(), 0) << t.error_output();
  }
}

}  // namespace
