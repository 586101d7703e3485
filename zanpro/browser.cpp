// The browser: three framed panels (the key legend, the list column, the
// display-key legend), the highlight bar, and the key loop that ends only
// through the exit routine.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "zanpro/zanpro.h"

namespace {

// Panel colour: yellow on cyan; the bar: bright white on blue.
constexpr int kPanelForeground = 14;
constexpr int kPanelBackground = 3;
constexpr int kBarForeground = 15;
constexpr int kBarBackground = 1;

struct Legend {
  int row;
  int column;
  const char* text;
};

//                         row column text
constexpr Legend kLegends[] = {
    {1, 3, "      ZAN Pro v2.60"},
    {2, 3, "  an ANSI art browser"},
    {3, 3, "  by the ZAN Suite team"},
    {3, 55, "  Display Keys"},
    {4, 55, "  ------------"},
    {6, 47, "F1  = Export to KW Message"},
    {7, 47, "F2  = Shell to Ansi Editor"},
    {8, 47, "F5  = Export to KW Color Text"},
    {10, 3, "        KEYS"},
    {11, 3, "        ----"},
    {13, 3, "ALT-K   = Kill File"},
    {14, 3, "ENTER   = View File"},
    {15, 3, "HOME    = Top of List"},
    {16, 3, "END     = End of List"},
    {17, 3, "PGUP    = Page Up"},
    {18, 3, "PGDN    = Page Down"},
    {19, 3, "ALT-S   = Sort File List"},
    {20, 3, "A-Z     = File Jump"},
    {21, 3, "ESC     = Quit Program"},
};

Text WaitForKey() {
  Text key;
  do {
    key = PollKey();
  } while (key.empty());
  return key;
}

void GoHome() {
  page_start = 1;
  selected_row = 1;
  FillPage();
  DrawPage();
  DrawBar();
}

// Shows the last full page with the bar on its bottom row: 45 entries in pages of 20 start at 45 -
// 20 + 1 = 26.
void GoEnd() {
  page_start = static_cast<std::int16_t>(list_count - page_size + 1);
  selected_row = page_size;
  FillPage();
  DrawPage();
  DrawBar();
}

void MoveUp() {
  // Must come before selected_row changes, since ClearBar repaints whichever row that names.
  ClearBar();
  --selected_row;
  // Row 0 lies above the page, so the list scrolls back one entry and the bar returns to row 1. On
  // the first entry page_start stays 1, yet the page is still drawn again.
  if (selected_row < 1) {
    if (page_start > 1) --page_start;
    FillPage();
    selected_row = 1;
    DrawPage();
  }
  DrawBar();
}

void MoveDown() {
  ClearBar();
  ++selected_row;
  if (selected_row > page_size) {
    selected_row = page_size;
    // The left side is the entry on the bottom row. With 45 entries and a page starting at 26 it
    // is 45, so nothing scrolls and just the bar is redrawn.
    if (page_start + page_size - 1 < list_count) {
      ++page_start;
      FillPage();
      DrawPage();
    }
  }
  DrawBar();
}

// Moves a whole page and keeps the bar's row, as from 26 to 6. With less than a page above, as
// from 5, it goes to the first entry and row 1 instead.
void PageUp() {
  int new_start = page_start - page_size;
  if (new_start < 1) {
    GoHome();
    return;
  }
  page_start = static_cast<std::int16_t>(new_start);
  FillPage();
  DrawPage();
  DrawBar();
}

void PageDown() {
  int new_start = page_start + page_size;
  // A page that would end exactly on the last entry also goes to GoEnd, which moves the bar to the
  // bottom row. With 45 entries in pages of 20, start 6 leads to 26, and 26 + 20 = 46 is past 45;
  // start 1 leads to 21, where 41 still fits and the row is kept.
  if (new_start + page_size > list_count) {
    GoEnd();
    return;
  }
  page_start = static_cast<std::int16_t>(new_start);
  FillPage();
  DrawPage();
  DrawBar();
}

void ExtendedKey(std::uint8_t scan_code) {
  switch (scan_code) {
    case kScanUp: MoveUp(); break;
    case kScanDown: MoveDown(); break;
    case kScanHome: GoHome(); break;
    case kScanEnd: GoEnd(); break;
    case kScanPageUp: PageUp(); break;
    case kScanPageDown: PageDown(); break;
    case kScanAltS:
      // The sort changes which entries belong on the page, so GoHome must follow to refill
      // page_buffer before drawing.
      SortList();
      GoHome();
      break;
    case kScanAltK:
      KillEntry();
      DrawPage();
      DrawBar();
      break;
    default: break;  // the display keys and the rest mean nothing here
  }
}

}  // namespace

void DrawBrowserScreen() {
  DrawBox(0, 0, 29, 22, kPanelForeground, kPanelBackground);
  DrawBox(0, 45, 35, 22, kPanelForeground, kPanelBackground);
  DrawBox(0, 29, 16, page_size, kPanelForeground, kPanelBackground);
  SetColour(kPanelForeground, kPanelBackground);
  for (const Legend& legend : kLegends) {
    MoveCursor(legend.row, legend.column);
    PrintText(legend.text);
  }
  // The page and the bar as start-up left them: the top, or the picture
  // named from a shell.
  FillPage();
  DrawPage();
  DrawBar();
}

void DrawPage() {
  SetColour(kPanelForeground, kPanelBackground);
  // page_buffer is used from index 1, so entry j of the page lands on screen row j, just below the
  // box's top border.
  for (int j = 1; j <= page_size; ++j) {
    MoveCursor(j, 30);
    PrintText(page_buffer[j]);
  }
}

// The hardware cursor rests on the first letter of the file name.
void DrawBar() {
  MoveCursor(selected_row, 30);
  SetColour(kBarForeground, kBarBackground);
  PrintText(page_buffer[selected_row]);
  MoveCursor(selected_row, 31);
  ShowTitle(page_buffer[selected_row].Trimmed(), 0);
}

void ClearBar() {
  MoveCursor(selected_row, 30);
  SetColour(kPanelForeground, kPanelBackground);
  PrintText(page_buffer[selected_row]);
}

void BrowserMainLoop() {
  for (;;) {
    Text key = WaitForKey();
    if (key[0] == kEnter) {
      // The viewer puts the browser screen back itself; nothing is drawn.
      Viewer(page_buffer[selected_row]);
    } else if (extended_key_flag == 1) {
      // Here key[0] is a scan code, not a character, so this test must precede the letter jump, or
      // a scan code equal to a letter would be taken for one.
      ExtendedKey(key[0]);
    } else if (key[0] == kEscape) {
      ExitRoutine();
    } else if (JumpToLetter(key)) {
      // Drawn again just when the jump found an entry; a letter that matches none leaves the
      // screen and cursor untouched.
      DrawPage();
      DrawBar();
    }
  }
}
