// ZANC and ZANCLONG: read the 2,000 cells of the colour text screen straight
// from video memory and write them to one file as KW colour-code text, then
// show the line count in a box over the picture and wait for a key.
//
// One source, two programs, chosen at build time:
//   ZAN_LAYOUT_MESSAGE      zanc: one stream cut into lines of 56 to 72
//                           characters, each closed by "_" and CR LF
//   ZAN_LAYOUT_COLOUR_TEXT  zanclong: one line per screen row, columns 0-78
// Cells are numbered 0-1999 row by row; rows 0-24, columns 0-79.
//
// Exit code 0 after a good run or a refused command tail; 1 when nothing
// was saved (the box says so).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/attribute_code.h"
#include "converter/output_file.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/invocation_token.h"
#include "platform/screen.h"
#include "platform/text.h"

#if defined(ZAN_LAYOUT_MESSAGE) == defined(ZAN_LAYOUT_COLOUR_TEXT)
#error "build with exactly one of ZAN_LAYOUT_MESSAGE and ZAN_LAYOUT_COLOUR_TEXT"
#endif

namespace {

#if defined(ZAN_LAYOUT_MESSAGE)
constexpr bool kMessageLayout = true;
constexpr const char* kTokenErrorLine = "** Error 12 - ZANC.EXE can only be called up from ZANPro v2.3";
constexpr std::string_view kProgram = "zanc";
// Kept short: the manual page holds the rest.
constexpr std::string_view kUsage =
    "Usage: zanc (started by zanpro only)\n"
    "Converts the picture on the PC screen into KW message text (zanpro's F1).\n"
    "Started by hand it refuses with \"Error 12\". See zanc(1).\n";
#else
constexpr bool kMessageLayout = false;
constexpr const char* kTokenErrorLine = "** Error 12 - ZANCLONG.EXE can only be called up from ZANPro v2.3";
constexpr std::string_view kProgram = "zanclong";
constexpr std::string_view kUsage =
    "Usage: zanclong (started by zanpro only)\n"
    "Converts the picture on the PC screen into KW colour text, one line a row\n"
    "(zanpro's F5). Started by hand it refuses with \"Error 12\". See zanclong(1).\n";
#endif

constexpr std::size_t kTailCountOffset = 0x80;
constexpr std::size_t kTailTextOffset = 0x81;
constexpr std::size_t kTailLimit = 80;
constexpr std::size_t kTailMost = 127;  // what the prefix has room for
// Message layout: a pending line is written as soon as it is longer than
// this; a cell adds at most 17 characters, so no line exceeds 72.
constexpr std::size_t kPendingLimit = 55;
// Colour-text layout: the cells written per row; column 79 is left out.
constexpr int kColourTextCells = 79;

constexpr int kExitSaved = 0;
constexpr int kExitNothingSaved = 1;

// Program-wide state.
Text tail_text;
bool tail_cut = false;
Text output_path;
std::uint8_t previous_attribute = 0;
Text pending_line;        // message layout
int column_count = 0;     // colour-text layout
Text colour_chunk;        // colour-text layout: cell texts not yet written
std::int16_t line_count = 0;

// The tail as DOS left it in the prefix: the text of the count byte's
// length up to a byte 0, blanks trimmed at both ends. Tabs and carriage
// returns are not blanks here. More than 80 characters would be cut into a
// path the caller never named: such a tail is marked, and nothing is saved.
void ReadCommandTail() {
  std::size_t count = program_segment_prefix[kTailCountOffset];
  if (count > kTailMost) count = kTailMost;
  std::string_view text(reinterpret_cast<const char*>(program_segment_prefix + kTailTextOffset), count);
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  tail_cut = text.size() > kTailLimit;
  tail_text = Text(text.substr(0, kTailLimit));
}

bool TokenMatches() {
  if (tail_text.size() < kInvocationTokenLength) return false;
  return tail_text.view().substr(0, kInvocationTokenLength) ==
         std::string_view(kInvocationToken, kInvocationTokenLength);
}

void WritePendingLine() {
  ++line_count;
  pending_line += "_\r\n";  // at most 72 + 3 characters: fits one text
  WriteOutput(pending_line);
  pending_line.clear();
}

// The colour-text layout goes out in pieces of up to 80 characters rather
// than one write per cell; the bytes are the same.
void WriteColourText(const Text& text) {
  if (colour_chunk.size() + text.size() > Text::kCapacity) {
    WriteOutput(colour_chunk);
    colour_chunk.clear();
  }
  colour_chunk += text;
}

void ScanScreen() {
  for (int cell = 0; cell < kScreenCells; ++cell) {
    std::uint8_t character = 0;
    std::uint8_t attribute = 0;
    ReadScreenCell(cell / kScreenColumns, cell % kScreenColumns, character, attribute);
    Text cell_text = CellText(character, attribute, previous_attribute);
    previous_attribute = attribute;
    if (kMessageLayout) {
      pending_line += cell_text;
      if (pending_line.size() > kPendingLimit) WritePendingLine();
    } else {
      WriteColourText(cell_text);
      ++column_count;
      if (column_count == kColourTextCells) {
        WriteColourText("\r\n");
        ++line_count;
        column_count = 0;
        ++cell;  // column 79: neither read nor compared
      }
    }
  }
  if (kMessageLayout) {
    if (!pending_line.empty()) WritePendingLine();
  } else {
    WriteOutput(colour_chunk);
  }
}

// The box over rows 10-12, columns 25-49; its text stays in columns 26-48
// of row 11.
void ShowCountBox(bool saved) {
  DrawBox(10, 25, 25, 1, 14, 3);
  MoveCursor(11, 26);
  if (saved) {
    SetColour(14, 3);
    PrintText("Lines Saved .... ");
    SetColour(15, 3);
    if (kMessageLayout) {
      PrintText(FormatNumber(line_count));
    } else {
      PrintText(FormatNumber(line_count).TrimmedLeft());
    }
  } else {
    SetColour(14, 3);
    PrintText(" ");
    SetColour(15, 3);
    PrintText("*ERROR*");
    SetColour(14, 3);
    PrintText(" Nothing Saved");
  }
  NewLine();
}

}  // namespace

int main(int argc, char** argv) {
  AnswerHostOptions(argc, argv, kProgram, kUsage);
  StartProgram(argc, argv);
  ReadCommandTail();
  if (!TokenMatches()) {
    if (ErrorsToStandardError()) {
      PrintHostError(kProgram, "", kTokenErrorLine);
    } else {
      PrintText(kTokenErrorLine);
      NewLine();
    }
    EndProgram(HostExitStatus(1));
  }
  // Everything after the token, exactly as it stands: a blank right after
  // the token is the path's first character.
  output_path = tail_text.Mid(kInvocationTokenLength);
  OpenOutput(tail_cut ? Text() : output_path);
  ScanScreen();
  bool saved = FinishOutput();
  ShowCountBox(saved);
  WaitKey();
  MoveCursor(11, 31);
  EndProgram(saved ? kExitSaved : kExitNothingSaved);
}
