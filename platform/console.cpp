// Console primitives on the BIOS video and keyboard services.
#include "platform/console.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos.h"
#include "platform/pc_instance.h"
#include "platform/screen.h"

// The attribute PrintText gives each character: foreground in the low four bits, background in the
// high four. It stays in effect until SetColour or DrawBox changes it.
std::uint8_t current_colour = 0x07;
// Tells what the last PollKey returned: 1 for a scan code, 0 for a character or no key.
std::uint8_t extended_key_flag = 0;


void ClearScreen() {
  // The programs' own screens are 80 by 25, whatever mode TYPE left.
  machine::BiosVideo& video = ThePc().video();
  if (video.columns() != kScreenColumns) {
    video.SetTextMode(kScreenColumns);
  } else {
    video.ScrollWholeScreen();
  }
  MoveCursor(0, 0);
}

int ScreenColumns() { return ThePc().video().columns(); }

int ShownColumns() { return ThePc().ShownColumns(); }

void ShowFromColumn(int column) {
  ThePc().ShowFromColumn(column);
  ServeBreak();
}

void MoveCursor(int row, int column) {
  ThePc().video().SetCursor(row, column);
  ServeBreak();
}

// Draws nothing; it affects later PrintText calls. Colours 14 on 1 give 14 + 16 = 1Eh, and values
// outside 0 to 15 keep only their low four bits.
void SetColour(int foreground, int background) {
  current_colour = static_cast<std::uint8_t>((foreground & 15) + 16 * (background & 15));
}

void PrintText(const Text& text) {
  // The one cursor is the BIOS's: whatever moved it last (a child, the
  // console device, the teletype), text goes on from there.
  machine::BiosVideo& video = ThePc().video();
  for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) {
    video.WriteCharacter(text[i], current_colour);
    int cursor_row = video.cursor_row();
    int cursor_column = video.cursor_column() + 1;
    // After column 79 the text goes on at column 0 of the next row.
    if (cursor_column >= kScreenColumns) {
      cursor_column = 0;
      ++cursor_row;
      // Filling the last cell of the bottom row scrolls at once, before any further character: row
      // 24 becomes 25, the line feed on row 24 moves the screen up, and the row is set back to 24.
      if (cursor_row >= kScreenRows) {
        // The BIOS teletype scrolls the whole screen up one line.
        video.SetCursor(kScreenRows - 1, 0);
        video.Teletype('\r');
        video.Teletype('\n');
        cursor_row = kScreenRows - 1;
      }
    }
    video.SetCursor(cursor_row, cursor_column);
  }
  ServeBreak();
}

void NewLine() {
  machine::BiosVideo& video = ThePc().video();
  video.Teletype('\r');
  video.Teletype('\n');
  ServeBreak();
}

// Never waits: ReadKey is called only when KeyWaiting has found a key. An empty Text means no key.
Text PollKey() {
  extended_key_flag = 0;
  machine::BiosKey key = 0;
  machine::BiosKeyboard& keyboard = ThePc().keyboard();
  const bool waiting = keyboard.KeyWaiting(key) && keyboard.ReadKey(key);
  ServeBreak();
  if (!waiting) return Text();
  // A key without a character comes back as its scan code. F1 (scan code 3Bh) therefore looks like
  // a typed semicolon, and only extended_key_flag tells them apart, so read it before the next
  // poll.
  if (machine::KeyChar(key) == 0) {
    extended_key_flag = 1;
    return Text::OfChar(machine::KeyScan(key));
  }
  return Text::OfChar(machine::KeyChar(key));
}

// Polls until a key comes, so ServeBreak keeps running during the wait. extended_key_flag then
// belongs to the key returned.
Text WaitKey() {
  Text key;
  do {
    key = PollKey();
  } while (key.empty());
  return key.Upper();
}

// Right-aligns the number in six characters, with a minus or a blank before the digits: -42 has
// two digits and a sign, so three blanks go in front. Widening to int first lets -32768 be
// negated; its five digits and sign fill the field exactly.
Text FormatNumber(std::int16_t value) {
  int v = value;
  unsigned magnitude = static_cast<unsigned>(v < 0 ? -v : v);
  char digits[8];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  char out[7];
  int length = n + 1;
  int pad = 6 - length;
  int k = 0;
  for (int i = 0; i < pad; ++i) out[k++] = ' ';
  out[k++] = v < 0 ? '-' : ' ';
  while (n > 0) out[k++] = digits[--n];
  return Text(out, static_cast<std::size_t>(k));
}

// The width includes both borders, while inner_rows does not: top row 5 with 3 inner rows covers
// rows 5 to 9. The inside is overwritten with blanks.
void DrawBox(std::int16_t top_row, std::int16_t left_column, std::int16_t width, std::int16_t inner_rows,
             std::int16_t foreground, std::int16_t background) {
  SetColour(foreground, background);
  Text top = Text::OfChar(201), middle = Text::OfChar(186), bottom = Text::OfChar(200);
  for (int i = 0; i < width - 2; ++i) {
    top += 205;
    middle += ' ';
    bottom += 205;
  }
  top += 187;
  middle += 186;
  bottom += 188;
  MoveCursor(top_row, left_column);
  PrintText(top);
  for (int r = 1; r <= inner_rows; ++r) {
    MoveCursor(top_row + r, left_column);
    PrintText(middle);
  }
  MoveCursor(top_row + inner_rows + 1, left_column);
  PrintText(bottom);
  // The box's colours do not outlast it: text printed next is bright white on black unless
  // SetColour is called first.
  current_colour = 0x0F;
}

bool PictureHasDeepColours() { return ThePc().deep_colours(); }

namespace {
// Said at exit, after the picture's rows have gone to the terminal: one
// line for each picture, at most kDeepNotes of them.
constexpr int kDeepNotes = 8;
// Complete lines are kept in static storage because an exit handler takes no arguments and the
// callers' names may be gone by then.
char deep_notes[kDeepNotes][Text::kCapacity * 2 + 80];
int deep_note_count = 0;

void SayDeepNotes() {
  for (int i = 0; i < deep_note_count; ++i) std::fputs(deep_notes[i], stderr);
}
}  // namespace

void ColoursNotShown(const char* program, const Text& name) {
  // A session without a terminal is zanrun's, which says it itself.
  if (!PictureHasDeepColours() || ThePc().full_screen() || !ThePc().has_terminal()) return;
  if (deep_note_count == kDeepNotes) return;
  // Registered with the first note only, so the notes are printed once however many there are.
  if (deep_note_count == 0) std::atexit(SayDeepNotes);
  std::snprintf(deep_notes[deep_note_count++], sizeof deep_notes[0], "%s: %.*s: %s: drawn in its 16\n", program,
                static_cast<int>(name.view().size()), name.view().data(), kDeepColoursNote);
}

void TitleOfFile(const Text& program, const Text& file_name, const Text& note) {
  std::string host_path;
  std::string name(file_name.view());
  // The title shows the last part of the host path, /a/b/pic.ans giving pic.ans, and falls back to
  // the name as given when the lookup fails.
  if (!file_name.empty() && ThePc().drives().HostPathOf(file_name.view(), host_path) == machine::DosError::kNone) {
    name = host_path.substr(host_path.rfind('/') + 1);
  }
  std::string title(program.view());
  title += ": " + name;
  title += note.view();
  ThePc().SetTitle(title);
}
