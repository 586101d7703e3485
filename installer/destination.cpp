// The destination: the prompt and its field on row 8, and the test that a
// file can be created there.
#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/keys.h"

namespace {

constexpr int kFieldRow = 8;
constexpr int kFieldColumn = 30;
constexpr int kFieldLength = 40;
constexpr std::uint8_t kFileTaken = 80;  // DOS: the file exists

}  // namespace

Text ReadDestination() {
  MoveCursor(kFieldRow, 10);
  UseColour(kWhiteOnCyan);
  PrintText("Destination Path :");
  // 40 places for characters and one for the cursor behind the last.
  UseColour(kWhiteOnRed);
  MoveCursor(kFieldRow, kFieldColumn);
  PrintText(Repeated(' ', kFieldLength + 1));
  MoveCursor(kFieldRow, kFieldColumn);

  Text typed;
  int column = kFieldColumn;
  for (;;) {
    Text key;
    do {
      key = PollKey();
    } while (key.empty());
    // Cursor and function keys have no character: their scan code would
    // type a letter (the left arrow a K) into the path.
    if (extended_key_flag == 1) continue;
    if (key[0] == kEnter) {
      UseColour(kWhiteOnBlack);
      return typed;
    }
    if (key[0] == kBackspace) {
      if (column > kFieldColumn) --column;
      MoveCursor(kFieldRow, column);
      PrintText(" ");
      MoveCursor(kFieldRow, column);
      typed = typed.DropRight(1);
      continue;
    }
    // Every other character is typed in, ESC too.
    if (static_cast<int>(typed.size()) >= kFieldLength) continue;
    MoveCursor(kFieldRow, column);
    PrintText(key);
    ++column;
    typed += key;
  }
}

// The probe is a file that did not exist before: TEST.000, or the next free
// number when a file of the user already has that name.
void TestDestination(const Text& path) {
  Text test_file;
  error_value = 0;
  for (int n = 0; n < 1000; ++n) {
    test_file = path + "TEST.";
    test_file += static_cast<std::uint8_t>('0' + n / 100);
    test_file += static_cast<std::uint8_t>('0' + n / 10 % 10);
    test_file += static_cast<std::uint8_t>('0' + n % 10);
    error_value = 0;
    CreateNewFile(test_file);
    if (error_value != kFileTaken) break;
  }
  if (error_value > 0) {
    // Missing, a file, an invalid name, write-protected or full: all the same here.
    ClearScreen();
    UseColour(kWhiteOnBlack);
    PrintText("Path does not exist.");
    NewLine();
    EndProgram(0);
  }
  CloseFile();
  DeleteWorkFile(test_file);
}
