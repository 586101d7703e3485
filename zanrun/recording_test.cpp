// zanrun's recordings on the session's own clock: the last event of a
// picture typed at a line speed comes at length x 10 / N, however fast the
// recording was made; Debian's asciinema prints a recording that ends on
// the session's final screen; the GIF ends on the PNG of that screen.
#include <gif_lib.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "machine/video/glyphs.h"
#include "testing/folders.h"
#include "testing/cell_pictures.h"
#include "testing/linux_console.h"
#include "testing/png_pixels.h"
#include "testing/run_command.h"
#include "testing/sauce_records.h"

namespace {

// `length` bytes of text rows, the last byte a visible one.
std::string Picture(std::size_t length) {
  std::string text;
  for (int row = 0; text.size() < length; ++row) text += "row " + std::to_string(row) + " of the picture ~~~~\r\n";
  text.resize(length - 1);
  return text + "#";
}

// The time of the cast's last event line, in seconds; -1 when there is none.
double LastEventTime(const std::string& cast) {
  const std::size_t at = cast.rfind("\n[", cast.size() - 2);
  if (at == std::string::npos) return -1;
  return std::stod(cast.substr(at + 2));
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using Rgb = std::vector<unsigned char>;

// The GIF's frames composed, as a player shows the last; empty when it cannot be read.
Rgb LastGifScreen(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return {};
  Rgb shown;
  if (DGifSlurp(gif) == GIF_OK) {
    shown.assign(3u * static_cast<std::size_t>(gif->SWidth * gif->SHeight), 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const GifImageDesc& d = image.ImageDesc;
      const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
      for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
          const GifColorType c = map->Colors[image.RasterBits[y * d.Width + x]];
          const std::size_t p = 3u * static_cast<std::size_t>((d.Top + y) * gif->SWidth + d.Left + x);
          shown[p] = c.Red, shown[p + 1] = c.Green, shown[p + 2] = c.Blue;
        }
      }
    }
  }
  DGifCloseFile(gif, &error);
  return shown;
}

Rgb PngPixels(const std::string& path) { return zantest::ReadPng(path).rgb; }

TEST(Recording, TheGifEndsOnThePngOfTheFinalScreen) {
  zantest::TempDir dir;
  dir.Write("CASTLE.ANS", Slurp(zantest::SourceDir() + "/samples/CASTLE.ANS"));
  for (const char* width : {"8", "9"}) {
    SCOPED_TRACE(width);
    const zantest::CommandResult r =
        zantest::RunCommand({"zanrun", "--baud", "115200", "--cell-width", width, "--gif", dir / "c.gif", "--png",
                             dir / "c.png", "--", zantest::Program("zancom"), "/C", "TYPE", "CASTLE.ANS"},
                            {.directory = dir.path(), .timeout_s = 30});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Rgb png = PngPixels(dir / "c.png");
    ASSERT_FALSE(png.empty());
    EXPECT_TRUE(LastGifScreen(dir / "c.gif") == png);
  }
}

// With --sauce the GIF follows the record of the picture typed as --png
// does: nine-pixel cells; iCE colours as bright backgrounds, so nothing
// blinks and the GIF does not loop. (A blinking GIF ends on a cycle's
// end, its background half, so only a still one ends on the PNG.)
TEST(Recording, TheGifFollowsTheRecordAsThePngDoes) {
  zantest::TempDir dir;
  const std::string corpus = zantest::SourceDir() + "/testdata/corpus/";
  auto record = [&](const std::string& file, std::vector<std::string> options) {
    std::vector<std::string> argv{"zanrun", "--gif", dir / "out.gif", "--png", dir / "out.png"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", zantest::Program("zancom"), "/C", "TYPE", file});
    const zantest::CommandResult r = zantest::RunCommand(argv, {.env = {"ZAN_SAUCE="}, .timeout_s = 30});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return dir.Read("out.gif");
  };
  // The logical screen's width, little-endian after the signature.
  auto width = [](const std::string& gif) {
    return gif.size() < 10 ? 0 : static_cast<unsigned char>(gif[6]) | static_cast<unsigned char>(gif[7]) << 8;
  };
  auto loops = [](const std::string& gif) { return gif.find("NETSCAPE2.0") != std::string::npos; };
  const std::string nine = corpus + "debian-ansilove/n-silove.ans";
  EXPECT_EQ(width(record(nine, {"--sauce"})), 720);
  EXPECT_TRUE(LastGifScreen(dir / "out.gif") == PngPixels(dir / "out.png"));
  EXPECT_EQ(width(record(nine, {})), 640);
  EXPECT_EQ(width(record(nine, {"--sauce", "--cell-width", "8"})), 640);
  const std::string ice = corpus + "gh-enigma-bbs/activitypub_msg_browser.ans";
  const std::string blink = record(ice, {});
  const Rgb blink_screen = LastGifScreen(dir / "out.gif");
  const std::string bright = record(ice, {"--sauce"});
  EXPECT_TRUE(loops(blink)) << "bit 7 blinks";
  EXPECT_FALSE(loops(bright)) << "bit 7 is the bright background";
  EXPECT_TRUE(LastGifScreen(dir / "out.gif") == PngPixels(dir / "out.png"));
  EXPECT_FALSE(LastGifScreen(dir / "out.gif") == blink_screen);
}

TEST(Recording, TheLastEventComesWhenTheLastByteIsDue) {
  zantest::TempDir dir;
  for (int baud : {2400, 9600, 115200}) {
    SCOPED_TRACE(baud);
    const std::size_t length = static_cast<std::size_t>(baud) / 10 * 2;  // two seconds
    dir.Write("PIC.ANS", Picture(length));
    const zantest::CommandResult r =
        zantest::RunCommand({"zanrun", "--baud", std::to_string(baud), "--cast", dir / "pic.cast", "--gif", dir / "pic.gif",
                             "--", zantest::Program("zancom"), "/C", "TYPE", "PIC.ANS"},
                            {.directory = dir.path(), .timeout_s = 30});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string cast = dir.Read("pic.cast");
    EXPECT_EQ(cast.rfind("{\"version\": 2, \"width\": 80, \"height\": 25}\n", 0), 0u) << cast.substr(0, 80);
    const double expected = static_cast<double>(length) * 10 / baud;
    EXPECT_NEAR(LastEventTime(cast), expected, expected / 100);
    // Many events on the way: the picture arrives, not only its end.
    EXPECT_GT(std::count(cast.begin(), cast.end(), '\n'), 50);
    EXPECT_EQ(dir.Read("pic.gif").rfind("GIF89a", 0), 0u);
  }
}

// The cast is in its file while the session still runs, so that a long
// recording costs no memory; a cast that cannot be written says why, and a
// failure leaves no file half written.
TEST(Recording, TheCastIsWrittenAsItIsRecordedAndAFailureSaysWhy) {
  zantest::TempDir dir;
  dir.Write("LONG.ANS", Picture(200000));  // over an hour at 300 baud
  const std::vector<std::string> type = {"--", zantest::Program("zancom"), "/C", "TYPE", "LONG.ANS"};
  std::vector<std::string> argv = {zantest::Program("zanrun"), "--baud", "300", "--cast", "long.cast"};
  argv.insert(argv.end(), type.begin(), type.end());
  const pid_t pid = zantest::StartCommand(argv, dir.path());
  ASSERT_GT(pid, 0);
  // The events so far lie in zanrun's nameless temporary file, not in its
  // memory: the file grows while zanrun's peak memory stays small.
  std::uintmax_t seen = 0;
  long peak_kib = 0;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int i = 0; i < 600 && seen < 2000000; ++i) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      if (target.find(" (deleted)") == std::string::npos) continue;
      struct stat st {};
      if (stat(fd.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) seen = std::max<std::uintmax_t>(seen, st.st_size);
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::stol(line.substr(6));
    }
    if (seen < 2000000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the session still runs";
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_GE(seen, 2000000u) << "the events are kept in a file as they come";
  EXPECT_LT(peak_kib, 8 * 1024) << "zanrun's memory does not hold the recording";
  const std::string cast = dir.Read("long.cast");
  EXPECT_EQ(cast.rfind("{\"version\": 2, \"width\": 80, \"height\": 25}\n[", 0), 0u) << cast.substr(0, 80);
  EXPECT_GE(cast.size(), seen);

  struct Case {
    const char* label;
    std::string setup;
    std::string cast;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"a full device", ":", "/dev/full", "zanrun: /dev/full: No space left on device\n"},
      {"a missing folder", ":", "NO-SUCH/x.cast", "zanrun: NO-SUCH/x.cast: not written: No such file or directory\n"},
  };
  dir.Write("SHORT.ANS", Picture(100000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const zantest::CommandResult r = zantest::RunCommand(
        {"sh", "-c", c.setup + "; exec \"$@\"", "sh", zantest::Program("zanrun"), "--cast", c.cast, "--", zantest::Program("zancom"),
         "/C", "TYPE", "SHORT.ANS"},
        {.directory = dir.path(), .timeout_s = 30});
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_EQ(r.err, c.told);
  }
  EXPECT_EQ(zantest::ListFolder(dir.path()), (std::vector<std::string>{"LONG.ANS", "SHORT.ANS", "long.cast"}))
      << "nothing half written left";
}

// The record of the picture typed gives the cast its title and the GIF its
// comment; a picture without one leaves both out.
// A recording is as wide as the widest mode it records: a wide picture
// typed at a line speed (so that its screens are recorded as they come)
// after an 80-column one, or before it, makes a GIF of its width (a
// narrower screen drawn at its left, the rest black) and a cast whose
// header says so.
TEST(Recording, IsAsWideAsTheWidestModeItRecords) {
  zantest::TempDir dir;
  const std::string wide = zantest::CellPicture(30, 160);
  zantest::SauceFields f;
  f.tinfo = {160, 30, 0, 0};
  f.file_size = static_cast<std::uint32_t>(wide.size());
  dir.Write("WIDE.ANS", wide + "\x1a" + zantest::SauceRecord(f));
  dir.Write("NARROW.ANS", zantest::CellPicture(20, 80));
  dir.Write("UP.BAT", "@TYPE NARROW.ANS\r\n@TYPE WIDE.ANS\r\n");
  dir.Write("DOWN.BAT", "@TYPE WIDE.ANS\r\n@TYPE NARROW.ANS\r\n");
  for (const char* batch : {"UP.BAT", "DOWN.BAT"}) {
    SCOPED_TRACE(batch);
    const zantest::CommandResult r = zantest::RunCommand(
        {"zanrun", "--sauce", "--baud", "115200", "--gif", dir / "r.gif", "--cast", dir / "r.cast", "--png", dir / "r.png", "--",
         zantest::Program("zancom"), "/C", batch},
        {.directory = dir.path(), .env = {"ZAN_SAUCE=", "ZAN_COLUMNS="}, .timeout_s = 30});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string gif = dir.Read("r.gif");
    ASSERT_GT(gif.size(), 10u);
    EXPECT_EQ(static_cast<unsigned char>(gif[6]) | static_cast<unsigned char>(gif[7]) << 8, 1280);
    EXPECT_EQ(dir.Read("r.cast").rfind("{\"version\": 2, \"width\": 160, \"height\": 25}\n", 0), 0u);
    const zantest::PngImage png = zantest::ReadPng(dir / "r.png");
    const Rgb screen = LastGifScreen(dir / "r.gif");
    ASSERT_EQ(screen.size(), 3u * 1280 * 400);
    ASSERT_EQ(png.height, 400u);
    const std::size_t shown = 3u * png.width;  // the final mode's pixels of a row
    for (std::size_t y = 0; y < 400; ++y) {
      const auto row = screen.begin() + static_cast<std::ptrdiff_t>(y * 3 * 1280);
      ASSERT_TRUE(std::equal(row, row + static_cast<std::ptrdiff_t>(shown), png.rgb.begin() + static_cast<std::ptrdiff_t>(y * shown)))
          << "pixel row " << y;
      ASSERT_TRUE(std::all_of(row + static_cast<std::ptrdiff_t>(shown), row + 3 * 1280, [](unsigned char v) { return v == 0; }))
          << "pixel row " << y;
    }
  }
}

TEST(Recording, TheArtistsRecordTitlesTheCastAndCommentsTheGif) {
  zantest::TempDir dir;
  const std::string picture = zantest::SourceDir() + "/testdata/corpus/debian-ansilove/n-silove.ans";
  zantest::CommandResult r =
      zantest::RunCommand({"zanrun", "--cast", dir / "r.cast", "--gif", dir / "r.gif", "--", zantest::Program("zancom"),
                           "/C", "TYPE", picture},
                          {.directory = dir.path(), .timeout_s = 30});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string cast = dir.Read("r.cast");
  EXPECT_EQ(cast.rfind("{\"version\": 2, \"width\": 80, \"height\": 25, \"title\": \"ansilove\"}\n", 0), 0u)
      << cast.substr(0, 120);
  const std::string gif = dir.Read("r.gif");
  const std::size_t comment = gif.find("\x21\xFE");
  ASSERT_NE(comment, std::string::npos) << "no comment extension";
  EXPECT_NE(gif.find("ansilove", comment), std::string::npos);

  dir.Write("PLAIN.ANS", Picture(200));
  r = zantest::RunCommand({"zanrun", "--cast", dir / "p.cast", "--", zantest::Program("zancom"), "/C", "TYPE", "PLAIN.ANS"},
                          {.directory = dir.path(), .timeout_s = 30});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.Read("p.cast").rfind("{\"version\": 2, \"width\": 80, \"height\": 25}\n", 0), 0u);
}

TEST(Recording, ARecordedSlideShowKeepsItsDelayAfterThePictureHasArrived) {
  zantest::TempDir dir;
  dir.Write("ONE.ANS", Picture(1920));  // two seconds at 9600 baud
  const zantest::CommandResult r = zantest::RunCommand(
      {"zanrun", "--baud", "9600", "--cast", dir / "show.cast", "--", zantest::Program("zanpro"), "3"},
      {.directory = dir.path(), .env = {"ZAN=" + zantest::BinDir()}, .timeout_s = 30});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The delay, 3 x 18 ticks of 65536 / 1193180 s, from the arrival on; the
  // wait starts within a tick.
  const double tick = 65536.0 / 1193180, arrived = 2.0;
  const double end = LastEventTime(dir.Read("show.cast"));
  EXPECT_GE(end, arrived + 53 * tick);
  EXPECT_LE(end, arrived + 54 * tick + 0.01);
}

TEST(Recording, AsciinemaPrintsARecordingThatEndsOnTheSessionsFinalScreen) {
  zantest::TempDir dir;
  const zantest::CommandResult found = zantest::RunCommand({"sh", "-c", "command -v asciinema && command -v script"});
  if (found.exit_code != 0) GTEST_SKIP() << "asciinema (Debian: asciinema) or script is not installed";
  dir.Write("CASTLE.ANS", Slurp(zantest::SourceDir() + "/samples/CASTLE.ANS"));
  zantest::CommandResult r = zantest::RunCommand({"zanrun", "--baud", "115200", "--cast", dir / "c.cast", "--screen",
                                                  dir / "final.bin", "--", zantest::Program("zancom"), "/C", "TYPE",
                                                  "CASTLE.ANS"},
                                                 {.directory = dir.path(), .timeout_s = 30});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  dir.MakeDirectory("home");
  // asciinema reads keys from a terminal of its own: script gives it one.
  r = zantest::RunCommand({"script", "-qec", "asciinema cat c.cast > printed", "/dev/null"},
                          {.directory = dir.path(), .env = {"HOME=" + (dir / "home"), "XDG_CONFIG_HOME=" + (dir / "home")},
                           .timeout_s = 60});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  zantest::LinuxConsole terminal(25, 80, false);
  terminal.Write(dir.Read("printed"));
  const std::string screen = dir.Read("final.bin");
  ASSERT_EQ(screen.size(), 4002u);
  int differences = 0, blanks = 0;
  for (int i = 0; i < 2000; ++i) {
    const char32_t glyph = machine::kCodePage437[static_cast<std::uint8_t>(screen[2 * i])];
    const char32_t shown = terminal.At(i / 80, i % 80).glyph;
    if (shown != glyph && !(glyph == U'\u00a0' && shown == U' ')) ++differences;
    if (glyph == U' ') ++blanks;
  }
  EXPECT_EQ(differences, 0);
  EXPECT_LT(blanks, 1900) << "the picture is on the final screen";
}

}  // namespace
