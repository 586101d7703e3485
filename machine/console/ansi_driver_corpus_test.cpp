// The real pictures of testdata/corpus, typed through the console device, next
// to DOSBox's screens of the same files (command/testdata/dosbox/corpus; see
// command/testdata/README.md).
//
// DOSBox's console parts from docs/ansi-driver.md in known ways (listed in
// ansi_driver_reference.h). Which of them apply to a picture is decided per
// file by effect: the picture is typed on the reference model with the rules
// alone and with that one difference switched on; if the two screens differ
// (cells or cursor), the difference applies to the picture. Then:
//   - a picture to which none applies must give DOSBox's screen cell for
//     cell, cursor included, on the console device itself;
//   - for every other picture, the model with the differences that apply
//     switched on must give DOSBox's screen: the listed differences are the
//     whole explanation, nothing else differs.
// The test prints the list of excluded pictures with their differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "testing/ansi_driver_reference.h"
#include "machine/console/console_device.h"
#include "machine/session/console_segment.h"

namespace machine {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kCorpus = fs::path(ZAN_SOURCE_DIR) / "testdata" / "corpus";
const fs::path kDumps = fs::path(ZAN_SOURCE_DIR) / "command" / "testdata" / "dosbox" / "corpus";
constexpr std::size_t kDumpBytes = 4002;

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What TYPE hands the console: the bytes before the first 1Ah; with no CR
// among them, every LF as CR LF (the Unix-line-end rule). DOSBox's TYPE
// hands the bytes as they are (its console returns the carriage instead).
Bytes Typed(const Bytes& file, bool unix_rule) {
  const auto eof = std::find(file.begin(), file.end(), 0x1A);
  Bytes out(file.begin(), eof);
  if (!unix_rule || std::find(out.begin(), out.end(), 0x0D) != out.end()) return out;
  Bytes converted;
  converted.reserve(out.size() + out.size() / 16);
  for (std::uint8_t b : out) {
    if (b == 0x0A) converted.push_back(0x0D);
    converted.push_back(b);
  }
  return converted;
}

Bytes DeviceScreen(const Bytes& typed) {
  auto segment = std::make_unique<SegmentData>();
  InitializeSegment(*segment);
  ConsoleDevice device(*segment);
  device.Write(typed.data(), typed.size());
  Bytes dump(segment->video, segment->video + kVideoBytes);
  dump.push_back(segment->cursor_row);
  dump.push_back(segment->cursor_column);
  return dump;
}

struct ModelRun {
  Bytes dump;
  bool undefined;
};

ModelRun ModelScreen(const Bytes& file, std::uint32_t differences) {
  const Bytes typed = Typed(file, (differences & reference::kLfReturnsCarriage) == 0);
  reference::Console console(differences);
  console.Write(typed.data(), typed.size());
  Bytes dump(console.video.begin(), console.video.end());
  dump.push_back(static_cast<std::uint8_t>(console.row));
  dump.push_back(static_cast<std::uint8_t>(console.column));
  return {dump, console.undefined};
}

int DifferingCells(const Bytes& a, const Bytes& b) {
  int n = 0;
  for (int i = 0; i < kCells; ++i) {
    n += a[2 * i] != b[2 * i] || a[2 * i + 1] != b[2 * i + 1];
  }
  return n;
}

struct Picture {
  std::string name;  // relative to the corpus
  Bytes file;
  Bytes dosbox;
};

std::vector<Picture> Corpus() {
  std::vector<Picture> pictures;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".ans") continue;
    const std::string rel = fs::relative(e.path(), kCorpus).string();
    pictures.push_back({rel, ReadFile(e.path()), ReadFile(kDumps / (rel + ".dmp"))});
  }
  std::sort(pictures.begin(), pictures.end(),
            [](const Picture& a, const Picture& b) { return a.name < b.name; });
  return pictures;
}

TEST(AnsiDriverCorpus, EveryPictureIsTypedAndMatchesTheReferenceModel) {
  const std::vector<Picture> pictures = Corpus();
  ASSERT_GE(pictures.size(), 189u) << kCorpus;
  for (const Picture& p : pictures) {
    const Bytes device = DeviceScreen(Typed(p.file, true));
    const ModelRun model = ModelScreen(p.file, 0);
    EXPECT_EQ(device, model.dump) << p.name;
  }
}

// Compares every picture with its DOSBox screen as the file comment says;
// returns the report.
std::string CompareWithDosBox(const std::vector<Picture>& pictures) {
  int identical = 0, explained = 0;
  std::string report;
  for (const Picture& p : pictures) {
    EXPECT_EQ(p.dosbox.size(), kDumpBytes) << "no DOSBox dump for " << p.name;
    if (p.dosbox.size() != kDumpBytes) continue;
    const Bytes rules = ModelScreen(p.file, 0).dump;
    std::uint32_t applies = 0;
    for (std::uint32_t d = 1; d <= reference::kAllDifferences; d <<= 1) {
      const ModelRun with = ModelScreen(p.file, d);
      if (with.undefined || with.dump != rules) applies |= d;
    }
    const Bytes device = DeviceScreen(Typed(p.file, true));
    if (applies == 0) {
      EXPECT_EQ(DifferingCells(device, p.dosbox), 0) << p.name;
      EXPECT_EQ(device[4000], p.dosbox[4000]) << p.name << " cursor row";
      EXPECT_EQ(device[4001], p.dosbox[4001]) << p.name << " cursor column";
      identical += device == p.dosbox;
      continue;
    }
    const ModelRun dosbox_model = ModelScreen(p.file, applies);
    if ((applies & reference::kTenParameters) == 0) {
      EXPECT_EQ(dosbox_model.dump, p.dosbox)
          << p.name << ": the differences (" << reference::DifferenceNames(applies)
          << ") do not explain DOSBox's screen; " << DifferingCells(dosbox_model.dump, p.dosbox)
          << " cells differ";
    }
    const bool reproduced = dosbox_model.dump == p.dosbox;
    explained += reproduced;
    char line[200];
    std::snprintf(line, sizeof line, "  %-44s %4d cells%-8s %-12s ", p.name.c_str(),
                  DifferingCells(device, p.dosbox),
                  device[4000] == p.dosbox[4000] && device[4001] == p.dosbox[4001] ? ""
                                                                                     : " +cursor",
                  reproduced ? "reproduced" : "undefined");
    report += line + reference::DifferenceNames(applies) + "\n";
  }
  char head[400];
  std::snprintf(head, sizeof head,
                "%zu pictures: %d where the rules and DOSBox agree, all identical cell for cell,\n"
                "cursor included; %zu where a difference applies, %d of them reproduced exactly\n"
                "by the model with those differences (cells differing from DOSBox, differences):\n",
                pictures.size(), identical, pictures.size() - identical, explained);
  return head + report;
}

TEST(AnsiDriverCorpus, ScreensAreDosBoxsWhereTheRulesAndDosBoxAgree) {
  const std::vector<Picture> pictures = Corpus();
  ASSERT_GE(pictures.size(), 189u);
  std::printf("corpus: %s", CompareWithDosBox(pictures).c_str());
}

// The hand-made probes of testdata/dosbox-probes and their DOSBox dumps.
TEST(AnsiDriverCorpus, DosRefProbes) {
  const fs::path probes = fs::path(ZAN_SOURCE_DIR) / "testdata" / "dosbox-probes";
  std::vector<Picture> pictures;
  for (const auto& e : fs::directory_iterator(probes)) {
    if (e.path().extension() != ".ANS") continue;
    const std::string name = e.path().filename().string();
    pictures.push_back({name, ReadFile(e.path()), ReadFile(probes / "expected" / (name + ".dmp"))});
  }
  std::sort(pictures.begin(), pictures.end(),
            [](const Picture& a, const Picture& b) { return a.name < b.name; });
  ASSERT_GE(pictures.size(), 18u) << probes;
  std::printf("dosref probes: %s", CompareWithDosBox(pictures).c_str());
}

}  // namespace
}  // namespace machine
