// ZANINST: copies the distribution files of the directory it is started in
// to a directory the user types. One straight run over program-wide state.
//
// Screen positions are (row, column) from 0 at the top-left cell, as the BIOS
// counts them. Colours are attribute bytes: background x 16 + foreground.
#pragma once

#include <cstdint>

#include "platform/text.h"

// Attribute bytes of the installer's screens.
inline constexpr std::uint8_t kGreyOnBlack = 0x07;       // aborted message, the screen left at the end
inline constexpr std::uint8_t kWhiteOnBlack = 0x0F;      // "Path does not exist."
inline constexpr std::uint8_t kLightCyanOnCyan = 0x3B;   // title texts, light box edges, file name
inline constexpr std::uint8_t kYellowOnCyan = 0x3E;      // one title text in six, "Status", "Installing "
inline constexpr std::uint8_t kWhiteOnCyan = 0x3F;       // title line, prompt, messages
inline constexpr std::uint8_t kDarkGreyOnCyan = 0x38;    // dark box edges, empty bar cells
inline constexpr std::uint8_t kLightBlueOnCyan = 0x39;   // filled bar cells
inline constexpr std::uint8_t kBlackOnCyan = 0x30;       // percentage
inline constexpr std::uint8_t kWhiteOnRed = 0x4F;        // destination field

// The distribution list has room for this many names.
inline constexpr int kMaxDistributionFiles = 20;

// Program-wide state.
extern Text destination_path;  // as typed, ending in a backslash
extern Text distribution_list[kMaxDistributionFiles];
extern int distribution_count;
extern int failed_copies;           // files whose copy did not arrive whole
extern std::uint32_t random_state;  // title screen colours

// Sets the current colour from an attribute byte.
void UseColour(std::uint8_t attribute);
// n times the byte c.
Text Repeated(std::uint8_t c, int n);

// Screens.
void SeedRandom(std::uint32_t ticks);
int RandomOneToSix();
void DrawTitleScreen();
void DrawShadedBox(int row, int column, int width, int height);
void DrawClosingScreen();
[[noreturn]] void AbortInstallation();
// A TEMP.BAT that is not the installer's own stands in the folder: it is
// left as it is, and the installer ends with a message naming it.
[[noreturn]] void StopForForeignBatch();

// The destination.
Text ReadDestination();
void TestDestination(const Text& path);

// The copy stage.
void InstallDistribution(const Text& path);
void ListDistributionFiles();
Text InstalledExtension(const Text& packed_extension);
void InstallOneFile(int i, int count);
// A TEMP.BAT in the folder holds exactly the lines an installer writes.
bool OldBatchIsOurs();
// No TEMP.BAT stands in the folder, or one of the installer's own that an
// earlier run left has been removed; false when another file has the name.
bool TakeOverOldBatch();
// False when TEMP.BAT could not be written whole.
bool WriteCopyBatch(const Text& name, const Text& destination_name);
bool CopyArrived(const Text& name, const Text& destination_name);
void ShowProgress(int i, int count);
