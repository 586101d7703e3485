// Console primitives: the screen and keyboard routines every program calls,
// on the BIOS video and keyboard services. Text is placed cell by cell in the
// current colour; control bytes show as their glyphs. Rows 0-24, columns
// 0-79 from the top-left cell.
#pragma once

#include <cstdint>

#include "platform/text.h"

// Program-wide console state.
extern std::uint8_t current_colour;     // attribute used by PrintText, 07h at start
extern std::uint8_t extended_key_flag;  // 1 when the last PollKey read an extended key

void ClearScreen();
void MoveCursor(int row, int column);
void SetColour(int foreground, int background);
void PrintText(const Text& text);
void NewLine();
Text PollKey();
Text WaitKey();
Text FormatNumber(std::int16_t value);
void DrawBox(std::int16_t top_row, std::int16_t left_column, std::int16_t width,
             std::int16_t inner_rows, std::int16_t foreground, std::int16_t background);

// The text mode's width: 80, or the width TYPE set for a wide picture. A
// terminal narrower than it shows ShownColumns() of them, from the column
// ShowFromColumn was given (0 at each mode set); the others show all.
int ScreenColumns();
int ShownColumns();
void ShowFromColumn(int column);

// The picture TYPE typed last has 24-bit colours, which no VGA text mode
// holds: what the title says while the full screen shows it, and the line
// ColoursNotShown puts on standard error from a shell.
bool PictureHasDeepColours();
inline constexpr const char* kDeepColoursNote = "24-bit colours a VGA text mode cannot show";
// That line for the picture `name`, said at exit, when it has them and no
// full screen shows it; a session with no terminal (zanrun's) leaves it to
// its runner.
void ColoursNotShown(const char* program, const Text& name);

// The terminal's title while the program has the full screen: the program's
// name, the real host name of the file a DOS name gives (the name itself
// when it gives none), then the note.
void TitleOfFile(const Text& program, const Text& file_name, const Text& note);
