// The installer's screens: the title screen with its pseudo-random colours,
// the shaded box, the closing screen, and the abort that ends the program.
#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"

namespace {

// Single-line box characters of code page 437.
constexpr std::uint8_t kTopLeft = 0xDA;
constexpr std::uint8_t kTopRight = 0xBF;
constexpr std::uint8_t kBottomLeft = 0xC0;
constexpr std::uint8_t kBottomRight = 0xD9;
constexpr std::uint8_t kHorizontal = 0xC4;
constexpr std::uint8_t kVertical = 0xB3;

constexpr int kTitleTexts = 200;

void PrintLine(int row, const Text& text) {
  MoveCursor(row, 6);
  PrintText(text);
  NewLine();
}

}  // namespace

// A 32-bit linear congruential generator; its high 16 bits are used, the low
// bits of such a generator repeat with short periods.
void SeedRandom(std::uint32_t ticks) { random_state = ticks; }

int RandomOneToSix() {
  // 65536 is not a multiple of 6: the top 4 values are drawn again so that
  // every face is equally likely.
  constexpr std::uint32_t kFair = 65536 - 65536 % 6;
  std::uint32_t value = 0;
  do {
    random_state = random_state * 1664525u + 1013904223u;
    value = random_state >> 16;
  } while (value >= kFair);
  return static_cast<int>(value % 6) + 1;
}

void DrawTitleScreen() {
  // 2,400 characters from wherever DOS left the cursor: PrintText wraps and
  // scrolls, so whatever was on the screen is pushed off the top.
  for (int k = 0; k < kTitleTexts; ++k) {
    UseColour(RandomOneToSix() == 1 ? kYellowOnCyan : kLightCyanOnCyan);
    PrintText("ZANPro v2.6 ");
  }
  DrawShadedBox(5, 5, 70, 10);
  MoveCursor(6, 22);
  UseColour(kWhiteOnCyan);
  PrintText("ZANPro v2.6  Installation Setup");
  NewLine();
}

// Light top and left edges, dark right and bottom edges: a raised frame of
// width + 2 columns and height + 2 rows.
void DrawShadedBox(int row, int column, int width, int height) {
  MoveCursor(row, column);
  UseColour(kLightCyanOnCyan);
  PrintText(Text::OfChar(kTopLeft) + Repeated(kHorizontal, width));
  UseColour(kDarkGreyOnCyan);
  PrintText(Text::OfChar(kTopRight));
  NewLine();
  for (int k = 1; k <= height; ++k) {
    MoveCursor(row + k, column);
    UseColour(kLightCyanOnCyan);
    PrintText(Text::OfChar(kVertical) + Repeated(' ', width));
    UseColour(kDarkGreyOnCyan);
    PrintText(Text::OfChar(kVertical));
  }
  MoveCursor(row + height + 1, column);
  UseColour(kLightCyanOnCyan);
  PrintText(Text::OfChar(kBottomLeft));
  UseColour(kDarkGreyOnCyan);
  PrintText(Repeated(kHorizontal, width) + Text::OfChar(kBottomRight));
  NewLine();
}

void DrawClosingScreen() {
  DrawShadedBox(4, 4, 71, 12);
  UseColour(kWhiteOnCyan);
  if (failed_copies == 0) {
    PrintLine(6, "ZANPRO v2.6 is now installed onto your system. Please read");
    PrintLine(7, "the included documentation files for complete instructions");
    PrintLine(8, "on how to use ZANPro.");
  } else {
    // A copy that did not arrive must not be reported as an installation.
    PrintLine(6, Text("ZANPRO v2.6 could not be fully installed: ") +
                     FormatNumber(static_cast<std::int16_t>(failed_copies)).Trimmed() +
                     " file(s) could not be");
    PrintLine(7, "copied. Please check the destination (free space, write access)");
    PrintLine(8, "and run the installation again.");
  }
  PrintLine(13, "Newer versions of ZANPro come with each new release of the ZAN");
  PrintLine(14, "suite; WHATS.NEW in the installed folder tells where to get it.");
  MoveCursor(16, 6);
  PrintText("                    Press [Enter]");
}

void AbortInstallation() {
  ClearScreen();
  UseColour(kGreyOnBlack);
  // None there is fine; one an earlier run left is removed too when it holds
  // only an installer's lines, but never the user's own file of that name,
  // a link, someone else's file or another installer's batch in use.
  error_value = 0;
  DeleteWorkFile("TEMP.BAT");
  if (error_value > 0 && OldBatchIsOurs()) DeleteWorkFile("TEMP.BAT", true);
  PrintText("ZANPRO Installation Aborted.");
  NewLine();
  EndProgram(0);
}

void StopForForeignBatch() {
  ClearScreen();
  UseColour(kGreyOnBlack);
  PrintText("TEMP.BAT in this folder is not the installer's own; it was left as it is.");
  NewLine();
  PrintText("Move it away and run the installation again.");
  NewLine();
  EndProgram(1);
}
