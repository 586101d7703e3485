// zanpic --gallery: a page of the pictures' thumbnails and records, every
// text on it escaped and every name UTF-8, the same bytes on every run, and
// the page as a real browser shows it: every image loaded at its stated
// size, no console message, the thumbnails' pixels where the page puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "machine/program/spawn.h"
#include "testing/folders.h"
#include "testing/png_pixels.h"
#include "testing/run_command.h"
#include "testing/sauce_records.h"
#include "zanpic/gallery_page.h"
#include "zanpic/gallery_thumbnail.h"

namespace {

namespace fs = std::filesystem;
using zantest::RunCommand;

std::string Source(const std::string& path) { return zantest::SourceDir() + "/" + path; }

// Every file below a folder and its bytes, by path relative to it.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = zantest::ReadFile(e.path());
  }
  return files;
}

std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct ShownImage {
  std::string src;  // as the page names it, decoded
  unsigned width = 0;
  unsigned height = 0;
};

// The img elements of a page, in its order.
std::vector<ShownImage> ImagesOf(const std::string& html) {
  std::vector<ShownImage> images;
  const std::regex img(R"re(<img src="([^"]*)" width="(\d+)" height="(\d+)")re");
  for (std::sregex_iterator it(html.begin(), html.end(), img), end; it != end; ++it) {
    images.push_back({PercentDecoded((*it)[1]), static_cast<unsigned>(std::stoul((*it)[2])),
                      static_cast<unsigned>(std::stoul((*it)[3]))});
  }
  return images;
}

// A folder of pictures whose names and records try the page: a record's
// title that is markup, a name that is not UTF-8, one that is, and a real
// picture.
void WriteTryingPictures(const zantest::TempDir& dir) {
  dir.MakeDirectory("in");
  const std::string castle = zantest::ReadFile(Source("samples/CASTLE.ANS"));
  zantest::SauceFields record;
  record.title = "<script>alert(1)</script>";
  record.author = "Tom & \"Jerry\"";
  record.group = "it's us";
  record.comment_count = 1;
  const std::string body = "\x1b[1;31mHELLO\x1b[0m\r\n";
  dir.Write("in/markup.ans", body + "\x1a" + zantest::SauceComments({"a <b>bold</b> comment"}) + zantest::SauceRecord(record));
  dir.Write("in/caf\xe9 #1%.ans", body);
  dir.Write("in/Gr\xc3\xbc\xc3\x9f" "e.ans", castle);
  dir.Write("in/Castle.ans", castle);
}

TEST(ZanpicGalleryTest, ShowsEveryTextAsTextAndEveryNameAsUtf8InByteOrderTheSameOnEveryRun) {
  zantest::TempDir dir;
  WriteTryingPictures(dir);
  const zantest::CommandResult r = RunCommand({"zanpic", "--gallery", dir / "g", dir / "in"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string page = dir.Read("g/index.html");

  // The markup of a record is text, and so is a comment's.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("Tom &amp; &quot;Jerry&quot;"), std::string::npos);
  EXPECT_NE(page.find("it&#39;s us"), std::string::npos);
  EXPECT_NE(page.find("a &lt;b&gt;bold&lt;/b&gt; comment"), std::string::npos);
  EXPECT_NE(page.find("<meta name=\"viewport\""), std::string::npos);
  // A byte that is not UTF-8 is the glyph code page 437 has for it (E9h: Θ);
  // a UTF-8 name stays as it is; links are percent-encoded.
  EXPECT_NE(page.find(">caf\u0398 #1%.ans</a>"), std::string::npos);
  EXPECT_NE(page.find("href=\"caf%E9%20%231%25.ans.png\""), std::string::npos);
  EXPECT_NE(page.find(">Gr\u00fc\u00dfe.ans</a>"), std::string::npos);
  EXPECT_NE(page.find("href=\"Gr%C3%BC%C3%9Fe.ans.png\""), std::string::npos);

  // In byte order of the names: capitals first, the non-UTF-8 name by its byte.
  const std::vector<ShownImage> images = ImagesOf(page);
  std::vector<std::string> order;
  for (const ShownImage& i : images) order.push_back(i.src);
  EXPECT_EQ(order, (std::vector<std::string>{"Castle.ans.thumb.png", "Gr\xc3\xbc\xc3\x9f" "e.ans.thumb.png",
                                             "caf\xe9 #1%.ans.thumb.png", "markup.ans.thumb.png"}));
  // Each thumbnail 160 pixels wide, of the size the page states; the full
  // picture's size and the file's bytes in its caption.
  for (const ShownImage& i : images) {
    const zantest::PngImage thumb = zantest::ReadPng(dir / ("g/" + i.src));
    EXPECT_EQ(thumb.width, 160u) << i.src;
    EXPECT_EQ(thumb.width, i.width) << i.src;
    EXPECT_EQ(thumb.height, i.height) << i.src;
  }
  const zantest::PngImage castle = zantest::ReadPng(dir / "g/Castle.ans.png");
  ASSERT_GT(castle.width, 0u);
  EXPECT_NE(page.find(std::to_string(castle.width) + " \u00D7 " + std::to_string(castle.height) + " pixels, " +
                      std::to_string(fs::file_size(dir / "in/Castle.ans")) + " bytes"),
            std::string::npos);

  // Again over the same folder, and with one session, the same bytes.
  const std::map<std::string, std::string> first = FilesBelow(dir / "g");
  for (const char* jobs : {"1", "7"}) {
    const zantest::CommandResult again = RunCommand({"zanpic", "-j", jobs, "--gallery", dir / "g", dir / "in"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(FilesBelow(dir / "g") == first) << "-j " << jobs;
  }
}

// A picture of 640 pixels by 512, and a tall one whose thumbnail shows its
// top 800 rows: each thumbnail pixel the mean of the 4 by 4 it covers.
TEST(ZanpicGalleryTest, AThumbnailIsTheMeanOfThePixelsItCoversAndATallPicturesTop) {
  zantest::TempDir dir;
  WriteTryingPictures(dir);
  ASSERT_EQ(RunCommand({"zanpic", "--gallery", dir / "g", dir / "in/Castle.ans", Source("samples/tall.ans")}).exit_code, 0);
  for (const std::string name : {"Castle.ans", "tall.ans"}) {
    const zantest::PngImage full = zantest::ReadPng(dir / ("g/" + name + ".png"));
    const zantest::PngImage thumb = zantest::ReadPng(dir / ("g/" + name + ".thumb.png"));
    ASSERT_EQ(full.width, 640u) << name;
    ASSERT_EQ(thumb.width, 160u) << name;
    const unsigned scale = 4;
    ASSERT_EQ(thumb.height, std::min(full.height / scale, zanpic::kThumbnailMaxHeight)) << name;
    int worst = 0;
    for (unsigned y = 0; y < thumb.height; ++y) {
      for (unsigned x = 0; x < thumb.width; ++x) {
        for (unsigned c = 0; c < 3; ++c) {
          unsigned sum = 0;
          for (unsigned dy = 0; dy < scale; ++dy) {
            for (unsigned dx = 0; dx < scale; ++dx) sum += full.rgb[((y * scale + dy) * full.width + x * scale + dx) * 3 + c];
          }
          const int mean = static_cast<int>((sum + scale * scale / 2) / (scale * scale));
          worst = std::max(worst, std::abs(mean - thumb.rgb[(y * thumb.width + x) * 3 + c]));
        }
      }
    }
    EXPECT_LE(worst, 1) << name;
  }
}

// With --baud each picture links to its drawing at that speed, a GIF; a
// picture that cannot be drawn is told and left out, the others listed.
TEST(ZanpicGalleryTest, LinksTheDrawingWithBaudAndListsThePicturesThatWereDrawn) {
  zantest::TempDir dir;
  WriteTryingPictures(dir);
  const zantest::CommandResult r =
      RunCommand({"zanpic", "--baud", "115200", "--gallery", dir / "g", dir / "in/Castle.ans", dir / "in/missing.ans"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("missing.ans"), std::string::npos) << r.err;
  const std::string page = dir.Read("g/index.html");
  EXPECT_NE(page.find("<a class=\"t\" href=\"Castle.ans.gif\"><img src=\"Castle.ans.thumb.png\""), std::string::npos) << page;
  EXPECT_EQ(page.find("missing"), std::string::npos);
  EXPECT_NE(page.find("<title>1 picture</title>"), std::string::npos);
  EXPECT_EQ(dir.Read("g/Castle.ans.gif").substr(0, 6), "GIF89a");
  EXPECT_EQ(zantest::ReadPng(dir / "g/Castle.ans.thumb.png").width, 160u);
}

TEST(ZanpicGalleryTest, RefusesWhatItCannotMeanWithStatusTwo) {
  const std::vector<std::vector<std::string>> uses = {
      {"--gallery", "g", "--png", "samples"},
      {"--gallery", "g", "-o", "out", "samples"},
      {"--gallery", "g", "-"},
      {"--gallery", "", "samples"},
      {"--gallery"},
  };
  zantest::TempDir dir;
  for (const std::vector<std::string>& use : uses) {
    std::vector<std::string> argv{"zanpic"};
    argv.insert(argv.end(), use.begin(), use.end());
    const zantest::CommandResult r = RunCommand(argv, {.directory = dir.path()});
    EXPECT_EQ(r.exit_code, 2) << use[1] << " " << r.err;
    EXPECT_TRUE(dir.List().empty()) << use[1];
  }
}

// What headless Chromium shows of a page: its DOM after load, its messages,
// and a screenshot of the window at one device pixel a CSS pixel.
struct BrowserView {
  std::string dom;
  std::string messages;
  zantest::PngImage screenshot;
};

constexpr unsigned kWindowWidth = 1024;
constexpr unsigned kWindowHeight = 2000;

BrowserView OpenInChromium(const std::string& chromium, const std::string& page) {
  zantest::TempDir profile;
  const std::vector<std::string> common{chromium, "--headless", "--disable-gpu", "--no-sandbox",
                                        "--force-device-scale-factor=1",
                                        "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight),
                                        "--user-data-dir=" + profile.path(), "--enable-logging=stderr", "--v=0"};
  BrowserView view;
  std::vector<std::string> argv = common;
  argv.insert(argv.end(), {"--dump-dom", "file://" + page});
  const zantest::CommandResult dom = RunCommand(argv, {.timeout_s = 120});
  EXPECT_EQ(dom.exit_code, 0) << dom.err;
  view.dom = dom.out;
  view.messages = dom.err;
  argv = common;
  argv.insert(argv.end(), {"--screenshot=" + (profile / "shot.png"), "file://" + page});
  const zantest::CommandResult shot = RunCommand(argv, {.timeout_s = 120});
  EXPECT_EQ(shot.exit_code, 0) << shot.err;
  view.messages += shot.err;
  view.screenshot = zantest::ReadPng(profile / "shot.png");
  return view;
}

// The console's lines among Chromium's messages: the page has no script, so
// any is the browser's complaint about it.
std::vector<std::string> ConsoleLines(const std::string& messages) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < messages.size()) {
    std::size_t end = messages.find('\n', at);
    if (end == std::string::npos) end = messages.size();
    const std::string line = messages.substr(at, end - at);
    if (line.find(":CONSOLE") != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The gallery of the project's pictures and of the trying ones, in the
// browser: every image the DOM holds is a thumbnail of the size it states,
// the console is silent, and each thumbnail the window shows matches its
// file's pixels where the page's layout puts it.
TEST(ZanpicGalleryTest, ARealBrowserShowsEveryThumbnailAtItsSizeAndPixelsAndNoConsoleMessage) {
  const std::string chromium = machine::FindOnSearchPath("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (Debian's chromium package)";
  zantest::TempDir dir;
  WriteTryingPictures(dir);
  const zantest::CommandResult r =
      RunCommand({"zanpic", "--gallery", dir / "g", "-r", Source("samples"), Source("testdata/corpus"), dir / "in"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<ShownImage> written = ImagesOf(dir.Read("g/index.html"));
  ASSERT_GE(written.size(), 100u);

  const BrowserView view = OpenInChromium(chromium, dir / "g/index.html");
  EXPECT_EQ(ConsoleLines(view.messages), std::vector<std::string>{});
  // The DOM after load: the page's images, none added or lost, each of the
  // size of its file. The markup of a title stayed text.
  const std::vector<ShownImage> loaded = ImagesOf(view.dom);
  ASSERT_EQ(loaded.size(), written.size());
  for (const ShownImage& i : loaded) {
    const zantest::PngImage file = zantest::ReadPng(dir / ("g/" + i.src));
    EXPECT_EQ(file.width, i.width) << i.src;
    EXPECT_EQ(file.height, i.height) << i.src;
  }
  EXPECT_EQ(view.dom.find("<script"), std::string::npos);
  EXPECT_NE(view.dom.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);

  // The window's thumbnails against their files: a scroll bar may take the
  // window's right edge, never a column.
  ASSERT_EQ(view.screenshot.width, kWindowWidth);
  ASSERT_EQ(view.screenshot.height, kWindowHeight);
  const unsigned step_x = zanpic::kGalleryCardWidth + zanpic::kGalleryGap;
  const unsigned step_y = zanpic::kGalleryCardHeight + zanpic::kGalleryGap;
  const unsigned columns = (kWindowWidth - 16 - 2 * zanpic::kGalleryMargin + zanpic::kGalleryGap) / step_x;
  unsigned compared = 0, worst = 0;
  double total = 0, samples = 0;
  for (std::size_t k = 0; k < loaded.size(); ++k) {
    const unsigned left = zanpic::kGalleryMargin + static_cast<unsigned>(k % columns) * step_x + zanpic::kGalleryPadding;
    const unsigned top = zanpic::kGalleryHeaderHeight + static_cast<unsigned>(k / columns) * step_y + zanpic::kGalleryPadding;
    const zantest::PngImage thumb = zantest::ReadPng(dir / ("g/" + loaded[k].src));
    if (top + thumb.height > kWindowHeight) break;
    unsigned this_worst = 0;
    for (unsigned y = 0; y < thumb.height; ++y) {
      for (unsigned x = 0; x < thumb.width * 3; ++x) {
        const int a = thumb.rgb[y * thumb.width * 3 + x];
        const int b = view.screenshot.rgb[((top + y) * kWindowWidth + left) * 3 + x];
        const unsigned d = static_cast<unsigned>(std::abs(a - b));
        this_worst = std::max(this_worst, d);
        total += d;
        ++samples;
      }
    }
    EXPECT_LE(this_worst, 8u) << loaded[k].src << " at " << left << "," << top;
    worst = std::max(worst, this_worst);
    ++compared;
  }
  EXPECT_GE(compared, 20u);
  std::printf("thumbnails compared on the screenshot: %u of %zu; largest difference %u, mean %.4f (0-255)\n", compared,
              loaded.size(), worst, samples > 0 ? total / samples : 0.0);
}

}  // namespace
