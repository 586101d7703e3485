/*
 * Builds a gallery page as one growing string and writes finished bytes to a file. GalleryPage
 * sorts its copy of the entries, writes the head with the style and the count, and has AppendEntry
 * add a figure for each entry. Names and record texts pass through HtmlText and file references
 * through PercentEncodedPath before they join the markup. WriteGalleryFile knows nothing of HTML,
 * and the thumbnails' PNG bytes go through it as well.
 */
#include "zanpic/gallery_page.h"

#include <algorithm>
#include <cstdio>

#include "machine/disk/host_files.h"
#include "machine/disk/trash.h"
#include "machine/disk/whole_file_replace.h"
#include "machine/text/utf8.h"
#include "machine/video/glyphs.h"
#include "zanpic/gallery_thumbnail.h"

namespace zanpic {
namespace {

// Appends one code point, as an entity where HTML gives it a meaning and as UTF-8 otherwise.
// Quotes are included because escaped text also lands inside the quoted alt attribute.
void AppendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: machine::AppendUtf8(out, c);
  }
}

std::string Number(std::uint64_t n) { return std::to_string(n); }

// The page's style: fixed boxes in CSS pixels, so that the thumbnails lie
// where the layout's constants say, and a grid that wraps to one column on
// a phone.
std::string Style() {
  // With border-box the padding counts as part of the card, so a card of 176 leaves 176 - 2 * 8 =
  // 160 pixels for its content, and columns start 176 + 8 = 184 apart. The thumbnail's box keeps
  // its full height even for a short picture, so captions start at the same height in every card;
  // a long caption scrolls inside its card and does not stretch the row.
  const std::string card_width = Number(kGalleryCardWidth), card_height = Number(kGalleryCardHeight);
  const std::string gap = Number(kGalleryGap), padding = Number(kGalleryPadding);
  return "html{background:#fff;color:#111}"
         "body{margin:0;padding:0 " + Number(kGalleryMargin) + "px " + Number(kGalleryMargin) + "px;font:13px/16px sans-serif}"
         "h1{margin:0;height:" + Number(kGalleryHeaderHeight) + "px;line-height:" + Number(kGalleryHeaderHeight) +
         "px;font-size:20px;overflow:hidden;white-space:nowrap}"
         "main{display:grid;grid-template-columns:repeat(auto-fill," + card_width + "px);grid-auto-rows:" + card_height +
         "px;gap:" + gap + "px;margin:0;padding:0}"
         "figure{margin:0;padding:" + padding + "px;box-sizing:border-box;width:" + card_width + "px;height:" + card_height +
         "px;overflow:auto;background:#eee}"
         ".t{display:block;width:" + Number(kThumbnailWidth) + "px;height:" + Number(kThumbnailMaxHeight) + "px;overflow:hidden}"
         "img{display:block;border:0}"
         "figcaption{margin-top:" + padding + "px;overflow-wrap:anywhere}"
         "figcaption b{display:block}"
         "dl{margin:0}dt{float:left;clear:left;margin-right:4px;color:#555}dd{margin:0}"
         "p{margin:0}";
}

void AppendField(std::string& out, const char* label, const std::string& value) {
  // An empty field leaves out its label too. The label itself goes in unescaped, so it has to be
  // plain literal text, as it is in the calls below.
  if (value.empty()) return;
  out += "<dt>";
  out += label;
  out += "</dt><dd>" + HtmlText(value) + "</dd>";
}

void AppendEntry(std::string& out, const GalleryEntry& e) {
  const std::string full = machine::PercentEncodedPath(e.full);
  out += "<figure><a class=\"t\" href=\"" + full + "\"><img src=\"" + machine::PercentEncodedPath(e.thumbnail) + "\" width=\"" +
         Number(e.thumbnail_width) + "\" height=\"" + Number(e.thumbnail_height) + "\" alt=\"" + HtmlText(e.name) +
         "\"></a><figcaption><b><a href=\"" + full + "\">" + HtmlText(e.name) + "</a></b><p>" + Number(e.width) +
         " \u00D7 " + Number(e.height) + " pixels, " + Number(e.bytes) + " bytes</p>";
  // A picture without a record ends after its size line. Comment lines follow the list as
  // paragraphs of their own, since they have no label.
  if (e.sauce) {
    const machine::Sauce& s = *e.sauce;
    out += "<dl>";
    AppendField(out, "Title", s.title);
    AppendField(out, "Author", s.author);
    AppendField(out, "Group", s.group);
    // The empty date is tested first, so IsoDate is called only when there is something to format,
    // and AppendField then drops the row.
    AppendField(out, "Date", s.date.empty() ? std::string() : s.IsoDate());
    out += "</dl>";
    for (const std::string& line : s.comments) out += "<p>" + HtmlText(line) + "</p>";
  }
  out += "</figcaption></figure>\n";
}

}  // namespace

// Decodes one character per round. An invalid byte uses up exactly one byte, and decoding resumes
// at the next: in "caf", E9h, " #1" the E9h starts no valid sequence before the space, so it
// becomes Θ and the space is read normally. The reserved size is only a start, as entities and
// glyphs take more bytes than their source.
std::string HtmlText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const machine::Utf8Decoded d = machine::DecodeUtf8(bytes);
    if (d.status != machine::Utf8Status::kValid) {
      // A byte that is not UTF-8 as the PC's screen shows it.
      AppendEscaped(out, machine::Cp437ToUnicode(static_cast<std::uint8_t>(bytes.front())));
      bytes.remove_prefix(1);
      continue;
    }
    char32_t c = d.code;
    // Line feeds, tabs and escapes are replaced by glyphs here too, not passed on as white space.
    // The cast loses nothing, as the code is at most 7Fh.
    if (c < 0x20 || c == 0x7F) c = machine::Cp437ToUnicode(static_cast<std::uint8_t>(c));
    if (c >= 0x80 && c < 0xA0) c = 0xFFFD;  // a control of the upper half: nothing a page shows
    AppendEscaped(out, c);
    bytes.remove_prefix(d.length);
  }
  return out;
}

std::string GalleryPage(std::vector<GalleryEntry> entries) {
  // std::string compares its bytes as unsigned values, with no locale: "Castle.ans" (43h) comes
  // before "caf..." (63h), and bytes from 80h up sort after ASCII.
  std::sort(entries.begin(), entries.end(), [](const GalleryEntry& a, const GalleryEntry& b) { return a.name < b.name; });
  const std::string count = Number(entries.size()) + (entries.size() == 1 ? " picture" : " pictures");
  // The empty data: icon keeps a browser from requesting a favicon of its own accord. `count`
  // needs no escaping, being digits and a fixed word.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<link rel=\"icon\" href=\"data:,\">\n<title>" + count + "</title>\n<style>" + Style() +
      "</style>\n</head>\n<body>\n<h1>" + count + "</h1>\n<main>\n";
  for (const GalleryEntry& e : entries) AppendEntry(out, e);
  out += "</main>\n</body>\n</html>\n";
  return out;
}

// The lambda fills the descriptor it is given from offset 0. The length is passed explicitly, so
// zero bytes in a PNG are written like others.
std::string WriteGalleryFile(const std::string& path, std::string_view bytes) {
  const machine::ReplaceError e = machine::ReplaceWholeFile(
      path, machine::OtherLinks::kKeepOld, machine::Durability::kUnsynced, [&](int fd) -> machine::ReplaceError {
        const machine::DosError code = machine::WriteAll(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
        if (code == machine::DosError::kNone) return {};
        // Only a full disk gets a text of its own; other codes share one.
        return {code, code == machine::DosError::kDiskFull ? "the disk is full" : "a write failed"};
      });
  // The message starts with the path, as in "g/index.html: not written: the disk is full", so a
  // caller can show it unchanged; an empty string means success.
  return e.failed() ? path + ": not written: " + e.why : std::string();
}

}  // namespace zanpic
