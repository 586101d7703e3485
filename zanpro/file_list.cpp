// The file list: the *.ANS names of the current directory as 14-character
// list entries, sorted, killed and searched here; the page buffer is the
// window of it that is on the screen.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "zanpro/zanpro.h"

namespace {

// Byte order over the first 15 positions; a position past the end counts as
// 0, so equal entries are never swapped and keep their order.
bool EntryGreater(const Text& a, const Text& b) {
  for (std::size_t position = 0; position < 15; ++position) {
    if (a[position] != b[position]) return a[position] > b[position];
  }
  return false;
}

void ShowSortBox(const Text& message) {
  DrawBox(11, 30, 14, 1, 14, 1);
  SetColour(14, 1);
  MoveCursor(12, 31);
  PrintText(message);
}

}  // namespace

// An empty directory leaves the list count at 0; start-up says so and ends.
void ScanFiles() {
  list_count = 0;
  error_value = 0;
  Text name = FindFirstFile("*.ANS", 0);
  if (error_value == 0 && !name.empty()) {
    list_count = 1;
    file_list[1] = name;
    while (list_count < kMaxEntries) {
      error_value = 0;
      name = FindNextFile();
      if (error_value > 0 || name.empty()) break;
      ++list_count;
      file_list[list_count] = name;
    }
  }
  // The pictures that do not fit are counted, so that the user hears of them.
  pictures_found = list_count;
  while (list_count == kMaxEntries) {
    error_value = 0;
    name = FindNextFile();
    if (error_value > 0 || name.empty()) break;
    ++pictures_found;
  }
  for (int i = 1; i <= list_count; ++i) {
    Text entry = Text(" ") + file_list[i];
    while (entry.size() < static_cast<std::size_t>(kEntryWidth)) entry += ' ';
    file_list[i] = entry;
  }
  page_size = static_cast<std::int16_t>(list_count > kPageRows ? kPageRows : list_count);
}

// A plain bubble sort with every pass made: the list is small and the box
// tells the user why the screen waits.
void SortList() {
  if (list_count == 1) return;
  ShowSortBox(" SORTING...");
  for (int pass = 1; pass <= list_count; ++pass) {
    for (int i = 1; i <= list_count - 1; ++i) {
      if (EntryGreater(file_list[i], file_list[i + 1])) {
        Text held = file_list[i];
        file_list[i] = file_list[i + 1];
        file_list[i + 1] = held;
      }
    }
  }
  page_start = 1;
  selected_row = 1;
  FillPage();
  ShowSortBox(" Complete..");
}

// No question is asked. A delete that fails (read-only, gone, the marker's
// own name) leaves the row as it was: the marker would say a file is gone
// that is still there.
void KillEntry() {
  Text name = page_buffer[selected_row].Trimmed();
  error_value = 0;
  DeleteFile(name);
  if (error_value > 0) return;
  page_buffer[selected_row] = kKilledMarker;
  file_list[page_start + selected_row - 1] = kKilledMarker;
}

namespace {

// The page that shows entry i, with the bar on it: from it on, or the
// last page when it is near the end.
void ShowEntry(int i) {
  int last_start = list_count - page_size + 1;
  page_start = static_cast<std::int16_t>(i < last_start ? i : last_start);
  selected_row = static_cast<std::int16_t>(i - page_start + 1);
  FillPage();
}

}  // namespace

bool JumpToLetter(const Text& key) {
  // Accented letters too: typing ü or Ü finds ÜBER.ANS.
  std::uint8_t letter = key.UpperInCodePage()[0];
  for (int i = 1; i <= list_count; ++i) {
    if (file_list[i][1] == letter) {
      ShowEntry(i);
      return true;
    }
  }
  return false;
}

// A name the list does not hold (not a picture) leaves the bar at the top.
void PutBarOn(const Text& name) {
  for (int i = 1; i <= list_count; ++i) {
    if (file_list[i].Trimmed() == name) return ShowEntry(i);
  }
}

void FillPage() {
  for (int j = 1; j <= page_size; ++j) page_buffer[j] = file_list[page_start + j - 1];
}
