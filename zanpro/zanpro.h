// ZAN Pro: the program-wide state and the routines the parts of the program
// call on one another.
//
// Conventions: the file list, the page buffer and the list rows count from 1
// (slot 0 of each table is unused), as the rows of the list column do on the
// screen; screen positions are (row, column) from 0 at the top-left cell.
#pragma once

#include <cstdint>

#include "platform/screen.h"
#include "platform/text.h"

inline constexpr int kMaxEntries = 680;     // pictures listed at most
inline constexpr int kPageRows = 20;        // list rows on the screen at most
inline constexpr int kEntryWidth = 14;      // a blank, the 8.3 name, blanks

inline const Text kKilledMarker = " **KILLED**   ";
inline const Text kMenuFile = "ZANMENU.DAT";
inline const Text kSaveFile = "ZANSAVE.DAT";
inline const Text kCommandInterpreter = "C:\\COMMAND.COM";
inline const Text kTypeCommand = " /C TYPE ";

// Start-up options, set once before the list is built.
inline std::int16_t slide_delay = 0;     // > 0: slide show, in units of 18 ticks
inline bool sort_switch = false;         // the command text was exactly "S"
inline const char* start_picture = nullptr;  // from a shell: the host name the bar starts on
inline Text program_directory;           // the value of ZAN, ending in a backslash

// The file list and the window of it that is on the screen.
inline Text file_list[kMaxEntries + 1];
inline std::int16_t list_count = 0;
inline std::int32_t pictures_found = 0;  // in the folder; more than list_count when some did not fit
inline std::int16_t page_size = 0;
inline Text page_buffer[kPageRows + 1];
inline std::int16_t page_start = 1;
inline std::int16_t selected_row = 1;

// The picture on the screen while the display keys are offered, and the
// screen as TYPE left it when the picture is taller than the screen.
inline Text viewed_name;
inline std::uint8_t typed_image[kScreenBytes];

// The work files' screen images, kept in memory too: the screen always comes
// back from here, never from a file another session may have written.
inline std::uint8_t menu_image[kScreenBytes];
inline std::uint8_t save_image[kScreenBytes];
// The whole screen under the export's boxes, a wide picture's too, and its width.
inline std::uint8_t whole_image[kWholeScreenBytes];
inline int whole_columns = kScreenColumns;

// start_up.cpp
std::int16_t NumberRule(const Text& text);

// file_list.cpp
void ScanFiles();
void SortList();
void KillEntry();
bool JumpToLetter(const Text& key);
void PutBarOn(const Text& name);
void FillPage();

// title.cpp
void ShowTitle(const Text& name, std::int64_t dropped_rows, int first_column = 0, bool viewing = false);
void ReportUnlistedPictures();

// browser.cpp
void DrawBrowserScreen();
void DrawPage();
void DrawBar();
void ClearBar();
[[noreturn]] void BrowserMainLoop();

// screen_copies.cpp
void KeepScreen(const Text& file_name, std::uint8_t* image);
void PutBackScreen(const std::uint8_t* image);

// viewer.cpp, export.cpp, editor_shell.cpp
void Viewer(const Text& entry);
void Export(const Text& converter_path);
void EditorShell();
void ReportEditorFailure();

// error_box.cpp
void ShowErrorBox(const Text& message);

// slide_show.cpp
[[noreturn]] void SlideShow();
void SlideWait();

// exit_routine.cpp
[[noreturn]] void ExitRoutine();
