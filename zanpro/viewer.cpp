// The viewer: the browser screen goes to ZANMENU.DAT, the command
// interpreter types the picture through its ANSI driver, and the display
// keys act on it until any other key puts the browser back. A picture
// taller than the screen scrolls: its rows above the screen are the ones
// the session's history kept as TYPE scrolled them off. A picture wider than
// the terminal (TYPE set a mode of its width) pans with Left and Right.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "zanpro/zanpro.h"

namespace {

constexpr int kRowBytes = 2 * kScreenColumns;

// The picture's rows: the first_row-th scrolled-off row of the session is
// its row 0, rows_above of them lie above the screen TYPE left, and the
// view shows 25 rows from view_top.
std::uint64_t first_row = 0;
std::int64_t rows_above = 0;
std::int64_t first_kept = 0;
std::int64_t view_top = 0;
// Of a picture wider than the terminal, the first column shown.
int view_left = 0;

void ShowPictureRows() {
  std::uint8_t image[kScreenBytes];
  for (std::int64_t i = 0; i < kScreenRows; ++i) {
    std::int64_t row = view_top + i;
    std::uint8_t* target = image + i * kRowBytes;
    if (row < rows_above) {
      ReadScrolledRow(first_row + static_cast<std::uint64_t>(row), target);
    } else {
      for (int b = 0; b < kRowBytes; ++b) target[b] = typed_image[(row - rows_above) * kRowBytes + b];
    }
  }
  WriteScreenImage(image);
}

// Up, Down, PgUp, PgDn, Home and End on a tall picture; false for any
// other key, and for every key on a picture that fits the screen.
bool ScrollKey(const Text& key) {
  if (rows_above == 0 || extended_key_flag != 1) return false;
  std::int64_t top = view_top;
  if (key[0] == kScanUp) {
    top = top - 1;
  } else if (key[0] == kScanDown) {
    top = top + 1;
  } else if (key[0] == kScanPageUp) {
    top = top - (kScreenRows - 1);
  } else if (key[0] == kScanPageDown) {
    top = top + (kScreenRows - 1);
  } else if (key[0] == kScanHome) {
    top = first_kept;
  } else if (key[0] == kScanEnd) {
    top = rows_above;
  } else {
    return false;
  }
  if (top < first_kept) top = first_kept;
  if (top > rows_above) top = rows_above;
  if (top != view_top) {
    view_top = top;
    ShowPictureRows();
  }
  return true;
}

// Left and Right on a picture wider than the terminal, by half the columns
// it shows; false for any other key, and for every key on a picture that
// fits (Left and Right then go back to the list).
bool PanKey(const Text& key) {
  const int width = ScreenColumns();
  const int shown = ShownColumns();
  if (shown >= width || extended_key_flag != 1) return false;
  int left = view_left;
  if (key[0] == kScanLeft) {
    left = left - (shown + 1) / 2;
  } else if (key[0] == kScanRight) {
    left = left + (shown + 1) / 2;
  } else {
    return false;
  }
  if (left > width - shown) left = width - shown;
  if (left < 0) left = 0;
  if (left != view_left) {
    view_left = left;
    ShowFromColumn(left);
    ShowTitle(viewed_name, first_kept, view_left, true);
  }
  return true;
}

// The exports and the editor see the screen as TYPE left it.
void BackToTypedScreen() {
  if (view_top == rows_above) return;
  view_top = rows_above;
  WriteScreenImage(typed_image);
}

}  // namespace

void Viewer(const Text& entry) {
  KeepScreen(kMenuFile, menu_image);
  viewed_name = entry.Trimmed();
  if (!ListedFileIsThere(viewed_name)) {
    // Renamed, deleted or replaced since it was listed: nothing else is shown under its name.
    DrawBox(10, 25, 25, 2, 14, 4);
    SetColour(12, 4);
    MoveCursor(11, 26);
    PrintText("    *FILE IS GONE*");
    MoveCursor(12, 26);
    PrintText(" renamed or deleted");
    WaitKey();
    PutBackScreen(menu_image);
    return;
  }
  Text tail = kTypeCommand + viewed_name;
  ClearScreen();
  first_row = ScrolledRowCount();
  RunProgram(kCommandInterpreter, tail);
  // The history's rows of a wide mode are no 80-column screen's: such a
  // picture shows as TYPE left it.
  rows_above = ScreenColumns() == kScreenColumns ? static_cast<std::int64_t>(ScrolledRowCount() - first_row) : 0;
  view_left = 0;
  first_kept = OldestKeptRow() > first_row ? static_cast<std::int64_t>(OldestKeptRow() - first_row) : 0;
  view_top = rows_above;
  if (rows_above > 0) ReadScreenImage(typed_image);
  ShowTitle(viewed_name, first_kept, 0, true);
  for (;;) {
    Text key;
    do {
      key = PollKey();
    } while (key.empty());
    if (ScrollKey(key) || PanKey(key)) continue;
    if (extended_key_flag == 1 && key[0] == kScanF1) {
      BackToTypedScreen();
      Export(program_directory + "ZANC.EXE");
    } else if (extended_key_flag == 1 && key[0] == kScanF5) {
      BackToTypedScreen();
      Export(program_directory + "ZANCLONG.EXE");
    } else if (extended_key_flag == 1 && key[0] == kScanF2) {
      BackToTypedScreen();
      EditorShell();
    } else {
      PutBackScreen(menu_image);
      ShowTitle(viewed_name, 0);
      return;
    }
  }
}
