// A followed record's font name picks the cells and code page zanrun draws
// in (PNG, GIF, text); a name with no font is drawn in the default and said; a font the user
// chose wins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/png_pixels.h"
#include "testing/sauce_records.h"
#include "testing/session_support.h"

namespace {

using zantest::RunCommand;

bool FontsInstalled() {
  return access("/usr/share/consolefonts/Uni2-VGA8.psf.gz", R_OK) == 0 &&
         access("/usr/share/consolefonts/cp866-8x16.psf.gz", R_OK) == 0;
}

// Four rows; the last holds the bytes 80h-AFh.
std::string Picture(const std::string& font) {
  std::string body = "one\r\ntwo\r\nthree\r\n";
  for (int b = 0x80; b < 0xB0; ++b) body += static_cast<char>(b);
  body += "\r\n";
  zantest::SauceFields f;
  f.font = font;
  f.tinfo = {80, 4, 0, 0};
  f.file_size = static_cast<std::uint32_t>(body.size());
  return body + "\x1a" + zantest::SauceRecord(f);
}

struct Case {
  const char* name;
  const char* font;                 // the record's
  std::vector<std::string> asked;   // zanrun's options before --all
  unsigned height;                  // of the PNG
  const char* said;                 // on standard error, or ""
};

TEST(RecordFont, TheRecordsFontNamePicksTheCells) {
  if (!FontsInstalled()) GTEST_SKIP() << "console-setup-linux's or console-data's fonts are missing";
  const Case cases[] = {
      {"VGA50: 8x8", "IBM VGA50", {"--sauce"}, 32, ""},
      {"EGA43: 8x8", "IBM EGA43", {"--sauce"}, 32, ""},
      {"EGA: 8x14", "IBM EGA", {"--sauce"}, 56, ""},
      {"VGA: 8x16", "IBM VGA", {"--sauce"}, 64, ""},
      {"a code page in 8x14", "IBM EGA 850", {"--sauce"}, 56, ""},
      {"866 has no 8x8 font", "IBM VGA50 866", {"--sauce"}, 64, "no font for IBM VGA50 866: drawn in IBM VGA"},
      {"a name of no font", "Topaz 2+", {"--sauce"}, 64, "no font for Topaz 2+: drawn in IBM VGA"},
      {"a record not followed", "IBM VGA50", {}, 64, ""},
      {"--font wins", "IBM VGA50", {"--sauce", "--font", "/usr/share/consolefonts/default8x16.psf.gz"}, 64, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zantest::TempDir dir;
    dir.Write("pic.ans", Picture(c.font));
    std::vector<std::string> argv{"zanrun"};
    argv.insert(argv.end(), c.asked.begin(), c.asked.end());
    for (const char* a : {"--all", "--png"}) argv.push_back(a);
    argv.push_back(dir / "out.png");
    argv.insert(argv.end(), {"--gif", dir / "out.gif"});
    argv.insert(argv.end(), {"--", zantest::Program("zancom"), "/C", "TYPE", "PIC.ANS"});
    const auto r = RunCommand(argv, {.directory = dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const zantest::PngImage png = zantest::ReadPng(dir / "out.png");
    EXPECT_EQ(png.width, 640u);
    EXPECT_EQ(png.height, c.height);
    // The GIF's screens, 25 rows, in the same cells.
    const std::string gif = dir.Read("out.gif");
    ASSERT_GT(gif.size(), 10u);
    EXPECT_EQ(static_cast<unsigned char>(gif[8]) | static_cast<unsigned char>(gif[9]) << 8, 25 * c.height / 4);
    if (*c.said == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

// Code page 866: the bytes 80h-AFh are Cyrillic in zanrun's text and in
// TYPE's lines into a pipe, and the PNG is drawn in console-data's font of
// that code page.
TEST(RecordFont, ACodePagesBytesAreItsCharacters) {
  if (!FontsInstalled()) GTEST_SKIP() << "console-setup-linux's or console-data's fonts are missing";
  zantest::TempDir dir;
  dir.Write("cyr.ans", Picture("IBM VGA 866"));
  dir.Write("dos.ans", Picture("IBM VGA"));
  auto run = [&](const std::string& file) {
    return RunCommand({"zanrun", "--sauce", "--all", "--text", "--png", dir / (file + ".png"), "--",
                       zantest::Program("zancom"), "/C", "TYPE", file + ".ANS"},
                      {.directory = dir.path()});
  };
  const auto cyr = run("cyr");
  ASSERT_EQ(cyr.exit_code, 0) << cyr.err;
  EXPECT_NE(cyr.out.find("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмноп\n"), std::string::npos) << cyr.out;
  // TYPE into a pipe, the record followed, reads it the same.
  const auto piped = RunCommand({zantest::Program("zancom"), "/C", "TYPE", "CYR.ANS"},
                                {.directory = dir.path(), .env = {"ZAN_SAUCE=1"}});
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_NE(piped.out.find("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмноп"), std::string::npos) << piped.out;
  const auto unfollowed = RunCommand({zantest::Program("zancom"), "/C", "TYPE", "CYR.ANS"}, {.directory = dir.path()});
  EXPECT_NE(unfollowed.out.find("ÇüéâäàåçêëèïîìÄÅ"), std::string::npos) << unfollowed.out;
  const auto dos = run("dos");
  ASSERT_EQ(dos.exit_code, 0) << dos.err;
  EXPECT_NE(dos.out.find("ÇüéâäàåçêëèïîìÄÅ"), std::string::npos) << dos.out;
  const auto chosen = RunCommand({"zanrun", "--all", "--font", "/usr/share/consolefonts/cp866-8x16.psf.gz", "--png",
                                  dir / "chosen.png", "--", zantest::Program("zancom"), "/C", "TYPE", "CYR.ANS"},
                                 {.directory = dir.path()});
  ASSERT_EQ(chosen.exit_code, 0) << chosen.err;
  const zantest::PngImage a = zantest::ReadPng(dir / "cyr.png");
  const zantest::PngImage b = zantest::ReadPng(dir / "dos.png");
  ASSERT_EQ(a.height, b.height);
  ASSERT_FALSE(a.rgb.empty());
  EXPECT_EQ(a.rgb, zantest::ReadPng(dir / "chosen.png").rgb);
  // The fourth row, the Cyrillic one, is not drawn as code page 437's.
  const std::size_t row = a.rgb.size() / 4;
  EXPECT_FALSE(std::equal(a.rgb.begin() + 3 * static_cast<std::ptrdiff_t>(row), a.rgb.end(),
                          b.rgb.begin() + 3 * static_cast<std::ptrdiff_t>(row)));
}

}  // namespace
