// ZANC and ZANCLONG: read the 2,000 cells of the colour text screen straight
// from video memory and write them to one file as KW colour-code text, then
// show the line count in a box over the picture and wait for a key.
//
// One source, two programs, chosen at build time:
//   ZAN_LAYOUT_MESSAGE      zanc: one stream cut into lines of 56 to 72
//                           characters, each closed by "_" and CR LF
//   ZAN_LAYOUT_COLOUR_TEXT  zanclong: one line per screen row, columns 0-78
// Cells are numbered 0-1999 row by row; rows 0-24, columns 0-79. The
// layouts themselves are converter/layout.h's.
//
// Exit code 0 after a good run or a refused command tail; 1 when nothing
// was saved (the box says so).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/layout.h"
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

constexpr int kExitSaved = 0;
constexpr int kExitNothingSaved = 1;

// Program-wide state.
Text tail_text;
bool tail_cut = false;
Text output_path;
std::uint8_t screen_image[kScreenImageBytes];
LayoutLines layout;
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

// Video memory into the image, the image laid out, and the lines written
// in pieces of up to 80 characters.
void ScanScreen() {
  for (int cell = 0; cell < kScreenCells; ++cell) {
    ReadScreenCell(cell / kScreenColumns, cell % kScreenColumns, screen_image[2 * cell], screen_image[2 * cell + 1]);
  }
  if (kMessageLayout) {
    LayOutMessage(screen_image, layout);
  } else {
    LayOutColourText(screen_image, layout);
  }
  line_count = static_cast<std::int16_t>(layout.count);
  for (std::size_t at = 0; at < layout.size; at += Text::kCapacity) {
    const std::size_t piece = layout.size - at < Text::kCapacity ? layout.size - at : Text::kCapacity;
    WriteOutput(Text(layout.text + at, piece));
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
  RequireTerminalFromShell(kProgram);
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
