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
#include <map>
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

// What a player of the cast shows in one cell at its end: the byte of the
// glyph (ASCII only), the background's RGB and blink, from the presenter's
// own sequences (cursor moves, SGR 0, 5, 25, 38;2 and 48;2).
struct CastCell {
  char glyph = ' ';
  std::string background;
  bool blink = false;
};

std::vector<CastCell> CastScreen(const std::string& cast) {
  std::string out;  // the events' text, unescaped
  for (std::size_t at = cast.find("\n["); at != std::string::npos; at = cast.find("\n[", at + 1)) {
    std::size_t i = cast.find(", \"o\", \"", at);
    if (i == std::string::npos) break;
    for (i += 8; i < cast.size() && cast[i] != '"'; ++i) {
      if (cast[i] != '\\') {
        out += cast[i];
      } else if (cast[++i] == 'u') {
        out += static_cast<char>(std::stoi(cast.substr(i + 1, 4), nullptr, 16));
        i += 4;
      } else {
        out += cast[i];
      }
    }
  }
  std::vector<CastCell> cells(2000);
  int row = 0, column = 0;
  CastCell pen;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end + 1 < out.size() && (out[end] < 0x40 || out[end] > 0x7E)) ++end;  // to the final byte
      const std::string p = out.substr(i + 2, end - i - 2);
      std::vector<int> n;
      for (std::size_t k = 0; k <= p.size();) {
        const std::size_t semi = std::min(p.find(';', k), p.size());
        n.push_back(p[0] == '?' || semi == k ? -1 : std::stoi(p.substr(k, semi - k)));
        k = semi + 1;
      }
      const int first = n[0] < 0 ? 1 : n[0];
      switch (out[end]) {
        case 'B': row += first; break;
        case 'C': column += first; break;
        case 'H': row = first - 1, column = n.size() > 1 && n[1] > 0 ? n[1] - 1 : 0; break;
        case 'm':
          for (std::size_t k = 0; k < n.size(); ++k) {
            if (n[k] <= 0) pen = CastCell{};
            if (n[k] == 5) pen.blink = true;
            if (n[k] == 25) pen.blink = false;
            if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size()) {
              if (n[k] == 48) pen.background = std::to_string(n[k + 2]) + "," + std::to_string(n[k + 3]) + "," + std::to_string(n[k + 4]);
              k += 4;
            }
          }
          break;
        default: break;  // the cursor shown or hidden; 2J comes with a whole screen drawn
      }
      i = end;
    } else if (static_cast<unsigned char>(c) >= 0x20 && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      if (row < 25 && column < 80) {
        cells[static_cast<std::size_t>(row * 80 + column)] = pen;
        cells[static_cast<std::size_t>(row * 80 + column)].glyph = c;
      }
      ++column;
    }
  }
  return cells;
}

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

// What bit 7 shows is one answer, asked by the GIF and the cast at each
// screen: a session that types a picture without a record and then one
// whose iCE record is followed blinks, then shows bright backgrounds, in
// both recordings, the cells left from the first picture drawn again; and
// the other way round. At the end both show what the PNG of the final
// screen shows.
TEST(Recording, BothRecordingsShowBitSevenAsTheSessionDidAtEachScreen) {
  zantest::TempDir dir;
  // One cell whose bit 7 is set (red background, blink), then bytes that
  // change nothing, so that the session waits while it is on the screen.
  auto picture = [](char glyph) {
    std::string bytes = std::string("\x1b[0;5;41m") + glyph;
    for (int i = 0; i < 100; ++i) bytes += "\x1b[s";
    return bytes;
  };
  zantest::SauceFields ice;
  ice.flags = 1;  // iCE colours
  ice.file_size = static_cast<std::uint32_t>(picture('I').size());
  dir.Write("PLAIN.ANS", picture('P'));
  dir.Write("ICE.ANS", picture('I') + "\x1a" + zantest::SauceRecord(ice));
  const std::string dark_red = "170,0,0", bright_red = "255,85,85";
  const struct {
    const char* name;
    const char* first;
    const char* second;
    bool bright;  // at the end
  } kSessions[] = {
      {"without a record, then an iCE record followed", "PLAIN.ANS", "ICE.ANS", true},
      {"an iCE record followed, then without a record", "ICE.ANS", "PLAIN.ANS", false},
  };
  for (const auto& session : kSessions) {
    SCOPED_TRACE(session.name);
    dir.Write("SHOW.BAT", std::string("@ECHO OFF\r\nTYPE ") + session.first + "\r\nTYPE " + session.second + "\r\n");
    const zantest::CommandResult r = zantest::RunCommand(
        {"zanrun", "--sauce", "--baud", "9600", "--gif", dir / "s.gif", "--cast", dir / "s.cast", "--png", dir / "s.png",
         "--", zantest::Program("zancom"), "/C", "SHOW.BAT"},
        {.directory = dir.path(), .env = {"ZAN_BRIGHT_BACKGROUND="}, .timeout_s = 30});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The GIF: bright backgrounds at the end are still and end on the PNG;
    // blinking cells loop.
    const std::string gif = dir.Read("s.gif");
    EXPECT_EQ(gif.find("NETSCAPE2.0") == std::string::npos, session.bright);
    if (session.bright) {
      EXPECT_TRUE(LastGifScreen(dir / "s.gif") == PngPixels(dir / "s.png"));
    }
    // The cast: its first cell as the first picture showed it, then both
    // cells as the final screen shows them.
    const std::string cast = dir.Read("s.cast");
    const std::size_t first = cast.find(std::string(1, session.first[0]) + "\"]");
    ASSERT_NE(first, std::string::npos);
    const std::vector<CastCell> before = CastScreen(cast.substr(0, cast.find('\n', first)));
    EXPECT_EQ(before[0].glyph, session.first[0]);
    EXPECT_EQ(before[0].background, session.bright ? dark_red : bright_red);
    EXPECT_EQ(before[0].blink, session.bright);
    const std::vector<CastCell> end = CastScreen(cast);
    for (int column : {0, 1}) {
      SCOPED_TRACE(column);
      EXPECT_EQ(end[static_cast<std::size_t>(column)].glyph, column == 0 ? session.first[0] : session.second[0]);
      EXPECT_EQ(end[static_cast<std::size_t>(column)].background, session.bright ? bright_red : dark_red);
      EXPECT_EQ(end[static_cast<std::size_t>(column)].blink, !session.bright);
    }
  }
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
// AddressSanitizer's quarantine keeps freed memory for a while, so a peak
// grows under it whatever the recording does.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

TEST(Recording, TheCastIsWrittenAsItIsRecordedAndAFailureSaysWhy) {
  zantest::TempDir dir;
  dir.Write("LONG.ANS", Picture(200000));  // over an hour at 300 baud
  const std::vector<std::string> type = {"--", zantest::Program("zancom"), "/C", "TYPE", "LONG.ANS"};
  std::vector<std::string> argv = {zantest::Program("zanrun"), "--baud", "300", "--cast", "long.cast"};
  argv.insert(argv.end(), type.begin(), type.end());
  const pid_t pid = zantest::StartCommand(argv, dir.path());
  ASSERT_GT(pid, 0);
  // The events so far lie in zanrun's nameless temporary file, not in its
  // memory: the file grows by megabytes while zanrun's peak memory stays
  // where it was. (The session's segment is a nameless file too: the
  // events' file is the one that grows.)
  const std::string proc = "/proc/" + std::to_string(pid);
  std::map<std::string, std::uintmax_t> first_size;
  std::uintmax_t from = 0, seen = 0;
  long peak_from_kib = -1, peak_kib = -1;
  for (int i = 0; i < 600 && (from == 0 || seen < from + 6000000); ++i) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      struct stat st {};
      if (target.find(" (deleted)") == std::string::npos || stat(fd.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        continue;
      }
      const auto size = static_cast<std::uintmax_t>(st.st_size);
      const auto [it, fresh] = first_size.emplace(fd.path().filename().string(), size);
      if (!fresh && size > it->second) seen = size;
    }
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::stol(line.substr(6));
    }
    if (from == 0 && seen >= 1000000) {
      from = seen;
      peak_from_kib = peak_kib;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the session still runs";
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_GT(from, 0u) << "the events are kept in a file as they come";
  EXPECT_GE(seen, from + 6000000) << "the events' file grows as the session runs";
  if (!kUnderAddressSanitizer) {
    EXPECT_LT(peak_kib - peak_from_kib, 1024) << "zanrun's memory grew with the recording";
  }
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
