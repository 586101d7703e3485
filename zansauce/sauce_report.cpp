/*
 * Turns one decoded record, with the size its picture is drawn at, into a finished string that the
 * caller prints. The text form goes through Line and the JSON form through a local lambda, and
 * both take type names from the same two tables. They treat gaps differently: text uses words such
 * as "(none)" or "not given" and drops some lines, while JSON gives the same keys each time, with
 * null where there is no value. Nothing is kept between calls.
 */
#include "zansauce/sauce_report.h"

#include "machine/session/screen.h"

#include <cstdio>
#include <optional>

#include "machine/pictures/record_font.h"

namespace zansauce {
namespace {

using machine::AspectRatio;
using machine::LetterSpacing;
using machine::Sauce;

// The record's names for its data types, and for the file types of
// character data.
const char* const kDataTypes[] = {"none",   "character", "bitmap",  "vector",    "audio",
                                  "binary text", "XBin", "archive", "executable"};
// Indexed by file_type, and meaningful only when data_type is 1; the same number under another
// data type gets no name.
const char* const kCharacterFileTypes[] = {"ASCII",  "ANSI", "ANSiMation",  "RIP script", "PCBoard",
                                           "Avatar", "HTML", "source code", "TundraDraw"};

// A number past the table gives nullptr instead of reading beyond it: the nine names cover 0 to 8,
// so 9 has none.
const char* DataTypeName(const Sauce& s) { return s.data_type < std::size(kDataTypes) ? kDataTypes[s.data_type] : nullptr; }

const char* FileTypeName(const Sauce& s) {
  return s.data_type == 1 && s.file_type < std::size(kCharacterFileTypes) ? kCharacterFileTypes[s.file_type] : nullptr;
}

// The fonts that are the VGA's own 8x16 code page 437 glyphs, as drawn here.
// The font name, and how the suite draws it when the record is followed.
std::string FontLine(const std::string& font) {
  // An empty result means the name is not one with a known cell height and code page, so the line
  // tells the fallback.
  const std::optional<machine::RecordFont> f = machine::RecordFontOf(font);
  if (!f) return font + " (drawn with the VGA's 8x16 font)";
  // These are the screen's usual cells and code page, so "IBM VGA" is printed bare; "IBM VGA50"
  // gets the note with 8x8 cells below.
  if (f->cell_height == 16 && f->code_page == 437) return font;
  return font + " (8x" + std::to_string(f->cell_height) + " cells, code page " + std::to_string(f->code_page) +
         ", when the record is followed)";
}

// The highest bit comes first, so 0x14 gives 00010100.
std::string Bits(std::uint8_t b) {
  std::string bits;
  for (int i = 7; i >= 0; --i) bits += (b >> i & 1) ? '1' : '0';
  return bits;
}

// The label is padded to 16 characters so that the values line up; the longest in use, "Letter
// spacing:", has 15 and still leaves a space. A name too long for the buffer would be cut, while
// the value is appended apart from it and may have any length.
void Line(std::string& out, const char* name, const std::string& value) {
  char label[20];
  std::snprintf(label, sizeof label, "%-16s", (std::string(name) + ":").c_str());
  out += label;
  out += value;
  out += '\n';
}

// A text field the record leaves empty.
std::string OrNone(const std::string& text) { return text.empty() ? "(none)" : text; }

// Gives "character (1)" for a known name and the bare number for nullptr, so an unknown type still
// shows what the record holds.
std::string Named(const char* name, int number) {
  return name == nullptr ? std::to_string(number) : std::string(name) + " (" + std::to_string(number) + ")";
}

// Escapes quotes, backslashes and control characters, and passes other bytes through, so UTF-8
// text stays as it is. The cast to unsigned char matters where char is signed: bytes from 0x80 up
// would be negative there and be taken for control characters.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The null is unquoted, so a script can tell a missing name from a string.
std::string JsonName(const char* name) { return name == nullptr ? "null" : JsonString(name); }

}  // namespace

std::string RecordAsText(const Sauce& s, const machine::DrawnSize& drawn) {
  std::string out;
  Line(out, "Title", OrNone(s.title));
  Line(out, "Author", OrNone(s.author));
  Line(out, "Group", OrNone(s.group));
  Line(out, "Date", OrNone(s.IsoDate()));
  std::string size = std::to_string(s.file_size) + " bytes";
  // The record's own count is shown as it stands, and the measured size is added only when the two
  // differ.
  if (s.file_size != s.picture_size) size += ", but the picture holds " + std::to_string(s.picture_size);
  Line(out, "File size", size);
  Line(out, "Data type", Named(DataTypeName(s), s.data_type));
  Line(out, "File type", Named(FileTypeName(s), s.file_type));
  if (s.HasCharacterSize()) {
    std::string width = s.width() == 0 ? "not given" : std::to_string(s.width()) + (s.width() == 1 ? " column" : " columns");
    // With the record followed, TYPE sets a text mode that wide (at most
    // the widest mode); else it draws on the screen's 80 and wraps there, as
    // DOS did.
    if (s.width() > machine::kMaxColumns) {
      width += " (drawn " + std::to_string(machine::kMaxColumns) +
               " wide with the record followed; wrapped at 80 without, as DOS drew it)";
    } else if (s.width() > 80) {
      width += " (drawn that wide with the record followed; wrapped at 80 without, as DOS drew it)";
    }
    // Zero is also under 80 but has already been worded as "not given", hence the first test.
    if (s.width() != 0 && s.width() < 80) width += " (drawn on the screen's 80, as DOS drew it)";
    Line(out, "Width", width);
    Line(out, "Lines", s.lines() == 0 ? "not given" : std::to_string(s.lines()));
  }
  Line(out, "Drawn", std::to_string(drawn.columns) + " columns, " + std::to_string(drawn.rows) +
                         (drawn.rows == 1 ? " row" : " rows"));
  Line(out, "iCE colours", s.ice_colours() ? "yes (bright backgrounds instead of blink)" : "no (blink)");
  // Indexed by the enum's value, so the order must follow the enum; the last entry stands for both
  // bits set. The aspect table below works the same way.
  const char* const spacing[] = {"not given", "8 pixels", "9 pixels", "invalid (11)"};
  Line(out, "Letter spacing", spacing[static_cast<int>(s.letter_spacing())]);
  const char* const aspect[] = {"not given", "stretched, as old monitors drew it", "square pixels", "invalid (11)"};
  Line(out, "Aspect ratio", aspect[static_cast<int>(s.aspect_ratio())]);
  Line(out, "Flags", Bits(s.flags) + " (binary)");
  if (s.font.empty()) {
    Line(out, "Font", "not given");
  } else {
    Line(out, "Font", FontLine(s.font));
  }
  if (!s.comments.empty()) {
    // An empty comment still gets its line, so the spacing of a comment block survives.
    for (const std::string& c : s.comments) Line(out, "Comment", c);
  } else if (s.comment_count > 0) {
    Line(out, "Comments", "none found (the record counts " + std::to_string(s.comment_count) + ")");
  } else {
    Line(out, "Comments", "none");
  }
  if (s.version != "00") Line(out, "Record version", s.version + " (read as 00)");
  return out;
}

std::string RecordAsJson(const Sauce& s, const machine::DrawnSize& drawn) {
  std::string out = "{\n";
  // The value must already be valid JSON, as it is appended unchanged. The opening "{\n" is two
  // characters long, so only keys after the first are preceded by a comma.
  auto key = [&out](const char* name, const std::string& value) {
    if (out.size() > 2) out += ",\n";
    out += "  \"";
    out += name;
    out += "\": ";
    out += value;
  };
  key("title", JsonString(s.title));
  key("author", JsonString(s.author));
  key("group", JsonString(s.group));
  key("date", JsonString(s.date));
  key("file_size", std::to_string(s.file_size));
  key("picture_size", std::to_string(s.picture_size));
  key("data_type", std::to_string(s.data_type));
  key("data_type_name", JsonName(DataTypeName(s)));
  key("file_type", std::to_string(s.file_type));
  key("file_type_name", JsonName(FileTypeName(s)));
  std::string tinfo = "[";
  for (std::size_t i = 0; i < s.tinfo.size(); ++i) tinfo += (i ? ", " : "") + std::to_string(s.tinfo[i]);
  key("tinfo", tinfo + "]");
  // Null means the type of data has no width; a width the record leaves at 0 stays 0 here, where
  // the text says "not given".
  key("width", s.HasCharacterSize() ? std::to_string(s.width()) : "null");
  key("lines", s.HasCharacterSize() ? std::to_string(s.lines()) : "null");
  key("drawn_columns", std::to_string(drawn.columns));
  key("drawn_rows", std::to_string(drawn.rows));
  key("tflags", std::to_string(s.flags));
  key("ice_colours", s.ice_colours() ? "true" : "false");
  // The entries are ready JSON, so numbers stay bare and words carry their quotes. Unset and
  // invalid both become null; tflags still tells them apart.
  const char* const spacing[] = {"null", "8", "9", "null"};
  key("letter_spacing", spacing[static_cast<int>(s.letter_spacing())]);
  const char* const aspect[] = {"null", "\"stretched\"", "\"square\"", "null"};
  key("aspect_ratio", aspect[static_cast<int>(s.aspect_ratio())]);
  key("font", JsonString(s.font));
  // This is the record's claim and can exceed the length of the comments array, as when no comment
  // block is found.
  key("comment_count", std::to_string(s.comment_count));
  std::string comments = "[";
  for (std::size_t i = 0; i < s.comments.size(); ++i) comments += (i ? ", " : "") + JsonString(s.comments[i]);
  key("comments", comments + "]");
  key("version", JsonString(s.version));
  return out + "\n}\n";
}

}  // namespace zansauce
