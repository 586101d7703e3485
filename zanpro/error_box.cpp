// A failure told where the user looks: a box in the middle of the screen
// until a key, then the screen back as it was.
#include "platform/console.h"
#include "platform/dos.h"
#include "zanpro/zanpro.h"

void ShowErrorBox(const Text& message) {
  std::uint8_t screen[kWholeScreenBytes];
  const int columns = ReadWholeScreen(screen);
  const auto width = static_cast<std::int16_t>(message.size() + 2);
  const auto left = static_cast<std::int16_t>((kScreenColumns - width) / 2);
  DrawBox(10, left, width, 1, 14, 4);
  SetColour(15, 4);
  MoveCursor(11, left + 1);
  PrintText(message);
  WaitKey();
  WriteWholeScreen(screen, columns);
}
