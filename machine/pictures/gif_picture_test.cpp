// The GIF of screens in time, decoded with giflib and composed frame by
// frame: each frame equals the PNG picture of the screen shown then, pixel
// for pixel; the delays keep the times; blinking cells alternate at the
// VGA's rate and make the GIF loop.
#include "machine/pictures/gif_picture.h"

#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "machine/pictures/png_picture.h"
#include "machine/session/console_segment.h"
#include "testing/folders.h"

namespace machine {
namespace {

using Screen = std::vector<std::uint8_t>;  // kVideoBytes

std::string TempPath(const char* suffix) {
  char path[] = "/tmp/zan-gif-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  unlink(path);
  return std::string(path) + suffix;
}

std::vector<const std::uint8_t*> Rows(const Screen& s) {
  std::vector<const std::uint8_t*> rows;
  for (int r = 0; r < kRows; ++r) rows.push_back(s.data() + 2 * kColumns * r);
  return rows;
}

Screen Corpus(const char* name) {
  std::ifstream in(zantest::SourceDir() + "/command/testdata/dosbox/corpus/" + name + ".dmp", std::ios::binary);
  Screen s(kVideoBytes);
  in.read(reinterpret_cast<char*>(s.data()), kVideoBytes);
  EXPECT_TRUE(in) << name;
  return s;
}

void Put(Screen& s, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  s[2 * (row * kColumns + column)] = character;
  s[2 * (row * kColumns + column) + 1] = attribute;
}

Screen WithoutBlink(Screen s) {
  for (int i = 0; i < kCells; ++i) s[2 * i + 1] &= 0x7F;
  return s;
}

// The screen as the VGA shows it in the blink's other half: a blinking
// cell's foreground is its background.
Screen BlinkedOff(Screen s) {
  for (int i = 0; i < kCells; ++i) {
    std::uint8_t& a = s[2 * i + 1];
    if (a & 0x80) a = static_cast<std::uint8_t>((a & 0x70) | (a >> 4 & 0x07));
  }
  return s;
}

using Rgb24 = std::vector<std::uint8_t>;  // 3 bytes a pixel

Rgb24 PngPixels(const Screen& s, const Font& font, const PictureOptions& o) {
  const std::string path = TempPath(".png");
  std::string error;
  EXPECT_TRUE(WritePicture(path, Rows(s), font, o, error)) << error;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Rgb24 rgb;
  if (png_image_begin_read_from_file(&png, path.c_str())) {
    png.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(png));
    EXPECT_NE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr), 0);
  }
  std::remove(path.c_str());
  return rgb;
}

// A decoded GIF: each frame composed onto what was shown before it.
struct Frame {
  int delay = 0;  // hundredths
  int left = 0, top = 0, width = 0, height = 0;
  Rgb24 shown;
};
struct Decoded {
  int width = 0, height = 0;
  bool loops = false;
  int loop_count = -1;
  std::string comment;
  std::vector<Frame> frames;
};

Decoded Decode(const std::string& path) {
  Decoded d;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) {
    ADD_FAILURE() << path << ": " << GifErrorString(error);
    return d;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << path << ": " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return d;
  }
  d.width = gif->SWidth;
  d.height = gif->SHeight;
  std::vector<int> canvas(static_cast<std::size_t>(d.width) * d.height, -1);  // -1: never drawn
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = image.ExtensionBlocks[e];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
        d.loops = true;
        if (e + 1 < image.ExtensionBlockCount && image.ExtensionBlocks[e + 1].ByteCount == 3) {
          const GifByteType* sub = image.ExtensionBlocks[e + 1].Bytes;
          if (sub[0] == 1) d.loop_count = sub[1] | sub[2] << 8;
        }
      }
      if (b.Function == COMMENT_EXT_FUNC_CODE) d.comment.append(reinterpret_cast<const char*>(b.Bytes), static_cast<std::size_t>(b.ByteCount));
    }
    GraphicsControlBlock control{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK) << "frame " << i;
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT) << "frame " << i;
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR) << "frame " << i;
    Frame f;
    f.delay = control.DelayTime;
    const GifImageDesc& desc = image.ImageDesc;
    f.left = desc.Left, f.top = desc.Top, f.width = desc.Width, f.height = desc.Height;
    EXPECT_FALSE(desc.Interlace);
    EXPECT_LE(desc.Left + desc.Width, d.width);
    EXPECT_LE(desc.Top + desc.Height, d.height);
    for (int y = 0; y < desc.Height; ++y) {
      for (int x = 0; x < desc.Width; ++x) {
        canvas[static_cast<std::size_t>(desc.Top + y) * d.width + desc.Left + x] = image.RasterBits[y * desc.Width + x];
      }
    }
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    f.shown.resize(3 * canvas.size());
    for (std::size_t p = 0; p < canvas.size(); ++p) {
      EXPECT_GE(canvas[p], 0) << "pixel " << p << " never drawn by frame " << i;
      const GifColorType c = map->Colors[canvas[p] < 0 ? 0 : canvas[p]];
      f.shown[3 * p] = c.Red, f.shown[3 * p + 1] = c.Green, f.shown[3 * p + 2] = c.Blue;
    }
    d.frames.push_back(std::move(f));
  }
  for (int e = 0; e < gif->ExtensionBlockCount; ++e) {
    ADD_FAILURE() << "an extension after the last frame";
  }
  DGifCloseFile(gif, &error);
  return d;
}

// Where two pictures first differ, or "".
std::string FirstDifference(const Rgb24& got, const Rgb24& want, int width) {
  if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) return "pixel (" + std::to_string(i / 3 % width) + "," + std::to_string(i / 3 / width) + ")";
  }
  return "";
}

class GifTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kDefaultFontPath, R_OK) != 0) {
      GTEST_SKIP() << kDefaultFontPath << " is missing (Debian's console-data package installs it)";
    }
    std::string error;
    ASSERT_TRUE(LoadFont(kDefaultFontPath, font_, error)) << error;
  }
  Font font_;
};

struct Timed {
  std::int64_t ms;
  Screen screen;
};

struct Expected {
  int start;  // hundredths
  Screen seen;
};

// Records `screens`, decodes the GIF and checks every frame against the
// PNG of what it should show, and its start.
Decoded RecordAndCheck(const Font& font, const PictureOptions& o, const std::vector<Timed>& screens, std::int64_t end_ms,
                       const std::vector<Expected>& expected, int end, const std::string& comment = "") {
  const std::string path = TempPath(".gif");
  std::string error;
  Decoded d;
  {
    GifRecorder gif(font, o);
    for (const Timed& t : screens) EXPECT_TRUE(gif.Add(t.ms, Rows(t.screen), o.bright_background, error)) << error;
    EXPECT_TRUE(gif.Finish(end_ms, path, comment, error)) << error;
    d = Decode(path);
  }
  std::remove(path.c_str());
  EXPECT_EQ(d.width, kColumns * o.cell_width);
  EXPECT_EQ(d.height, static_cast<int>(StretchedHeight(kRows * static_cast<std::size_t>(font.height), o)));
  // A delay longer than a GIF holds comes as frames that change nothing.
  std::vector<Frame> frames;
  for (Frame& f : d.frames) {
    if (!frames.empty() && f.shown == frames.back().shown) {
      EXPECT_EQ(frames.back().delay, 0xFFFF) << "a frame that changes nothing after a shorter delay";
      frames.back().delay += f.delay;
    } else {
      frames.push_back(f);
    }
  }
  EXPECT_EQ(frames.size(), expected.size());
  int at = 0;
  for (std::size_t i = 0; i < frames.size() && i < expected.size(); ++i) {
    EXPECT_EQ(at, expected[i].start) << "frame " << i;
    const std::string wrong = FirstDifference(frames[i].shown, PngPixels(expected[i].seen, font, o), d.width);
    EXPECT_EQ(wrong, "") << "frame " << i << ", cells " << o.cell_width << " wide";
    at += frames[i].delay;
    EXPECT_GE(frames[i].delay, kShortestGifDelay) << "frame " << i;
  }
  EXPECT_EQ(at, end) << "the whole GIF";
  return d;
}

TEST_F(GifTest, OneFramePerChangeOnlyTheChangedCellsAtTheirTimes) {
  const Screen s0 = WithoutBlink(Corpus("gh-enigma-bbs/MATRIX.ANS"));
  Screen s1 = s0, s2, s3, s4, s5;
  Put(s1, 0, 0, 'Z', 0x1E);
  s2 = s1;
  Put(s2, 12, 40, 0xDB, 0x4E);  // one cell
  s3 = s2;
  for (int c = 10; c < 30; ++c) Put(s3, 20, c, 'x', 0x2F);
  s4 = s3;
  Put(s4, 24, 79, 0xC4, 0x0A);  // a line-drawing glyph, its ninth column carried
  s5 = s4;
  for (int r = 3; r < 6; ++r) Put(s5, r, 70, 'q', 0x5D);
  Screen s6 = s5;
  Put(s6, 0, 1, '!', 0x07);
  const std::vector<Timed> screens = {
      {1000, s0},  // the GIF's start
      {1003, s1},  // merged into the first frame
      {1100, s2},  // 10/100 s
      {1115, s3},  // 11.5 rounds to 12: 2/100 after, a frame of its own
      {1125, s4},  // 12.5 rounds to 13: merged into the one at 12
      {1200, s4},  // nothing changed
      {1500, s5},  // at 50
      {1505, s4},  // back as it was: the frame at 50 is dropped
      {1900, s6},  // at 90
  };
  const std::vector<Expected> expected = {{0, s1}, {10, s2}, {12, s4}, {90, s6}};
  for (int width : {8, 9}) {
    const PictureOptions o{width, false};
    Decoded d = RecordAndCheck(font_, o, screens, 2234, expected, 123);
    EXPECT_FALSE(d.loops);
    ASSERT_EQ(d.frames.size(), 4u);
    // The first frame whole, then only the rectangles that changed.
    EXPECT_EQ(d.frames[0].width * d.frames[0].height, d.width * d.height);
    EXPECT_EQ(std::vector<int>({d.frames[1].left, d.frames[1].top, d.frames[1].width, d.frames[1].height}),
              std::vector<int>({40 * width, 12 * 16, width, 16}));
    EXPECT_EQ(std::vector<int>({d.frames[2].left, d.frames[2].top, d.frames[2].width, d.frames[2].height}),
              std::vector<int>({10 * width, 20 * 16, 70 * width, 5 * 16}));
    EXPECT_EQ(std::vector<int>({d.frames[3].left, d.frames[3].top, d.frames[3].width, d.frames[3].height}),
              std::vector<int>({1 * width, 0, 70 * width, 6 * 16}))
        << "against the frame before, not the screen before";
    EXPECT_EQ(std::vector<int>({d.frames[0].delay, d.frames[1].delay, d.frames[2].delay, d.frames[3].delay}),
              std::vector<int>({10, 2, 78, 33}));
  }
  // A hold longer than 655.35 s; recordings that end at their last change
  // or less than 2/100 s after it: the last frame lasts 2/100 s still.
  RecordAndCheck(font_, PictureOptions{9, false}, screens, 1000 + 700000, expected, 70000);
  for (const std::int64_t end_ms : {1904, 1911, 1916}) RecordAndCheck(font_, PictureOptions{8, false}, screens, end_ms, expected, 92);
  RecordAndCheck(font_, PictureOptions{8, false}, screens, 1926, expected, 93);
  Decoded d = RecordAndCheck(font_, PictureOptions{8, false}, screens, 1900, expected, 92, "Night Sky, caf\xc3\xa9\x1b");
  EXPECT_EQ(d.comment, "Night Sky, caf???");
}

// Stretched as the PNG is: every frame, whole or a changed rectangle,
// composes to the stretched PNG of its screen, and a changed cell row
// covers exactly the pixel rows that show it.
TEST_F(GifTest, StretchedFramesComposeToTheStretchedPng) {
  const Screen s0 = WithoutBlink(Corpus("gh-enigma-bbs/MATRIX.ANS"));
  Screen s1 = s0, s2;
  Put(s1, 5, 3, 0xDB, 0x4E);  // row 5: pixel rows where the stretch doubles one
  s2 = s1;
  for (int r = 20; r < 25; ++r) Put(s2, r, 60, 0xC4, 0x1A);  // down to the last row
  const std::vector<Timed> screens = {{0, s0}, {100, s1}, {200, s2}};
  for (const PictureOptions& o : {PictureOptions{8, false, {}, 120}, PictureOptions{9, false, {}, 135}}) {
    Decoded d = RecordAndCheck(font_, o, screens, 300, {{0, s0}, {10, s1}, {20, s2}}, 30);
    ASSERT_EQ(d.frames.size(), 3u);
    const std::size_t drawn = kRows * static_cast<std::size_t>(font_.height);
    const auto height = static_cast<std::size_t>(d.height);
    for (std::size_t f = 1; f < 3; ++f) {
      const int top_row = f == 1 ? 5 : 20, bottom_row = f == 1 ? 5 : 24;
      const auto top = static_cast<std::size_t>(d.frames[f].top);
      const std::size_t end = top + static_cast<std::size_t>(d.frames[f].height);
      EXPECT_EQ(DrawnRowOf(top, drawn, height) / 16, static_cast<std::size_t>(top_row)) << o.height_percent;
      EXPECT_EQ(DrawnRowOf(end - 1, drawn, height) / 16, static_cast<std::size_t>(bottom_row)) << o.height_percent;
      if (top > 0) {
        EXPECT_LT(DrawnRowOf(top - 1, drawn, height) / 16, static_cast<std::size_t>(top_row));
      }
      if (end < height) {
        EXPECT_GT(DrawnRowOf(end, drawn, height) / 16, static_cast<std::size_t>(bottom_row));
      }
    }
  }
}

// Half-cycles of 1600/7 ms, their starts rounded to hundredths.
int HalfStart(int half) { return static_cast<int>(std::lround(160.0 * half / 7)); }

TEST_F(GifTest, BlinkingCellsAlternateAtTheVgaRateAndTheGifLoops) {
  Screen s0 = Corpus("gh-enigma-bbs/ONELINER.ANS");
  s0 = WithoutBlink(s0);
  for (int c = 5; c < 25; ++c) Put(s0, 2, c, static_cast<std::uint8_t>('A' + c), 0x9E);  // blinking yellow on blue
  Put(s0, 3, 5, ' ', 0xCF);  // a blinking blank and a cell whose colours are one: nothing to see
  Put(s0, 3, 6, 'X', 0x91);
  Screen s1 = s0;
  Put(s1, 10, 10, 0xB1, 0xA4);  // a change between the blink's steps, itself blinking
  // 1000 ms is in half-cycle 4 (914.3 to 1142.9 ms), the foreground's.
  const std::vector<Timed> screens = {{0, s0}, {1000, s1}};
  std::vector<Expected> expected;
  for (int half = 0; half <= 4; ++half) expected.push_back({HalfStart(half), half % 2 ? BlinkedOff(s0) : s0});
  expected.push_back({100, s1});
  // Ends at 1.5 s, in the fourth cycle: ten more whole cycles after it.
  const int halves = 2 * (4 + 10);
  for (int half = 5; half < halves; ++half) expected.push_back({HalfStart(half), half % 2 ? BlinkedOff(s1) : s1});
  for (int width : {8, 9}) {
    Decoded d = RecordAndCheck(font_, PictureOptions{width, false}, screens, 1500, expected, HalfStart(halves));
    EXPECT_TRUE(d.loops);
    EXPECT_EQ(d.loop_count, 0) << "loops without end";
    EXPECT_EQ(HalfStart(halves), 640) << "14 cycles of 32/70 s";
    // Every blink half 23 or 22; no start further than 5 ms from its time.
    int at = 0;
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
      if (i != 4 && i != 5) {
        EXPECT_TRUE(d.frames[i].delay == 23 || d.frames[i].delay == 22) << i << ": " << d.frames[i].delay;
      }
      if (i != 5) {
        const int half = static_cast<int>(i < 5 ? i : i - 1);
        EXPECT_LE(std::abs(at * 10 - 1600.0 * half / 7), 5.0) << "frame " << i;
      }
      at += d.frames[i].delay;
    }
  }

  // Blinking cells that no longer blink at the end: played once, its last
  // frame of 2/100 s.
  Screen plain = WithoutBlink(s1);
  RecordAndCheck(font_, PictureOptions{8, false}, {{0, s0}, {300, plain}}, 300, {{0, s0}, {23, BlinkedOff(s0)}, {30, plain}}, 32);
  // Bit 7 as the bright background: nothing blinks.
  Decoded bright = RecordAndCheck(font_, PictureOptions{8, true}, screens, 1500, {{0, s0}, {100, s1}}, 150);
  EXPECT_FALSE(bright.loops);
  // Only blinking cells that show no change: nothing blinks.
  Screen unseen = WithoutBlink(s0);
  Put(unseen, 3, 5, ' ', 0xCF);
  Put(unseen, 3, 6, 'X', 0x91);
  Decoded still = RecordAndCheck(font_, PictureOptions{8, false}, {{0, unseen}}, 1000, {{0, unseen}}, 100);
  EXPECT_FALSE(still.loops);
}

TEST_F(GifTest, FailuresAreTold) {
  std::string error;
  Screen s = Corpus("gh-enigma-bbs/ONELINER.ANS");
  {
    GifRecorder gif(font_, PictureOptions{10, false});
    EXPECT_FALSE(gif.Add(0, Rows(s), false, error));
    EXPECT_NE(error.find("one pixel wider"), std::string::npos) << error;
  }
  {
    GifRecorder gif(font_, PictureOptions{8, false});
    ASSERT_TRUE(gif.Add(0, Rows(s), false, error)) << error;
    std::vector<const std::uint8_t*> fewer = Rows(s);
    fewer.pop_back();
    error.clear();
    EXPECT_FALSE(gif.Add(10, fewer, false, error));
    EXPECT_FALSE(error.empty());
  }
  {
    GifRecorder gif(font_, PictureOptions{8, false});
    ASSERT_TRUE(gif.Add(0, Rows(s), false, error)) << error;
    error.clear();
    const std::string nowhere = TempPath("-no-such-folder") + "/zan.gif";
    EXPECT_FALSE(gif.Finish(100, nowhere, "", error));
    EXPECT_NE(error.find(nowhere), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(gif.Finish(100, TempPath(".gif"), "", error)) << "written once only";
  }
  {
    GifRecorder gif(font_, PictureOptions{8, false});
    error.clear();
    EXPECT_FALSE(gif.Finish(100, TempPath(".gif"), "", error));
    EXPECT_FALSE(error.empty());
  }
  if (access("/dev/full", W_OK) == 0) {
    GifRecorder gif(font_, PictureOptions{8, false});
    ASSERT_TRUE(gif.Add(0, Rows(s), false, error)) << error;
    error.clear();
    EXPECT_FALSE(gif.Finish(100, "/dev/full", "", error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace machine
