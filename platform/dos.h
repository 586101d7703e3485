// DOS and BIOS services of the program's own PC that the programs call by
// name: program start and end, the command tail and environment, the clock,
// video memory, the directory search, the program loader and the buffered
// line input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

// The error value: 0 success, else a DOS error code, a child's return code
// or one of the file channel's own codes.
extern std::uint8_t error_value;

// The program segment prefix: the command tail's count byte at 80h, its
// bytes from 81h, closed by a carriage return (at most 126 bytes, as DOS
// keeps them).
extern std::uint8_t program_segment_prefix[256];

// Sets up the PC for this program: joins the console session it was started
// in or starts a new one, fills the prefix. Every program calls it before
// any other platform routine; a later call changes nothing. A command line
// from a host shell longer than the prefix holds is refused with a message
// and exit status 1, never cut, unless the program takes the whole of it
// from the PC (`whole_tail`). The program directory (ZAN, else the one an
// installed copy carries), when it names a directory, becomes drive Z: of
// the program (ZanDrive), so that its DOS paths stay short whatever its
// length.
void StartProgram(int argc, char** argv, bool whole_tail = false);
// "Z:\" when the program directory is drive Z: of this program, else empty.
Text ZanDrive();
// INT 21h 4Ch: ends the program with its exit code. Never returns.
[[noreturn]] void EndProgram(int exit_code);
// Called instead of the default clean end when the user breaks off
// (Ctrl-C, a hang-up or a termination signal) while the program waits for a
// key or a child; the handler must end the program.
void SetBreakHandler(void (*handler)());
// A break the PC noted is taken here, outside the PC: the handler runs,
// then the program ends by the break. An end the PC asked for (its output
// lost, a terminal without a full screen) ends the program here too, with
// exit status 1 and no handler. Every routine that calls the PC ends with
// it; work that runs long without one calls it between its steps.
void ServeBreak();

// The n-th string of the environment block (1-based), NAME=value; nullptr
// beyond the end of the block.
const char* EnvironmentString(int n);

// INT 1Ah 00h: ticks since midnight, about 18.2 a second.
std::uint32_t ReadClockTicks();
inline constexpr std::uint32_t kTicksPerDay = 1573040;

// The cell at (row, column) of video memory; outside the 80x25 screen a
// blank in 07h.
void ReadScreenCell(int row, int column, std::uint8_t& character, std::uint8_t& attribute);

// The 4000 bytes of video memory copied out or in, as a program moves the
// screen at B800h; neither moves the cursor nor changes the colour.
void ReadScreenImage(std::uint8_t* image);
void WriteScreenImage(const std::uint8_t* image);
// The whole screen of the current mode (up to kWholeScreenBytes), a wide
// picture's too, copied out with its width, and in again in that mode: what
// a box drawn over a picture covered.
int ReadWholeScreen(std::uint8_t* image);
void WriteWholeScreen(const std::uint8_t* image, int columns);

// The rows scrolled off the top of the screen in this session, the last
// 10,000 of them: how many ever scrolled off, the number of the oldest one
// still kept, and the 160 bytes of row n (n from the oldest kept to the
// count less one).
std::uint64_t ScrolledRowCount();
std::uint64_t OldestKeptRow();
void ReadScrolledRow(std::uint64_t n, std::uint8_t* row);

// INT 21h 4Eh / 4Fh with the disk transfer area at offset 80h of the prefix:
// the name found (DTA offset 1Eh), or an empty text and a nonzero error value.
Text FindFirstFile(const Text& pattern, std::uint8_t attributes);
Text FindNextFile();

// DOS's words for a program it cannot run, the command interpreter's too.
inline constexpr std::string_view kBadCommandOrFileName = "Bad command or file name";

// INT 21h 4B00h: runs the program with the command tail (its text; the count
// byte and carriage return are added), waits for it; error value = the
// child's return code, or 255 when it cannot be started. A program another
// user could have planted is not run: kBadCommandOrFileName on the screen
// (and why on standard error).
void RunProgram(const Text& program, const Text& tail);
// Why the last RunProgram (or RunHostEditor) started nothing, as the host
// words it ("No such file or directory"); empty when the program ran, whatever
// it returned.
Text StartFailure();

// After a program run: DOS's words on the screen when the program was
// refused as one another user could have planted.
void TellRefusedProgram();

// INT 21h 0Ch with 0Ah: flushes the type-ahead, then reads one line of at
// most max_characters from the keyboard with DOS's echo and editing.
Text ReadBufferedLine(int max_characters);

// INT 21h 40h on the console device: the bytes through the ANSI driver, as
// a program's standard output reaches the screen.
void WriteConsole(const std::uint8_t* bytes, std::size_t n);
// TYPE's bytes on the console device: at the session's line speed
// (ZAN_BAUD) when someone watches, else as WriteConsole. Each TYPE starts
// its clock with StartTypedConsole. A key during the arrival draws the rest
// at once and is taken; ESC is left waiting and stops the TYPE (false).
void StartTypedConsole();
bool WriteTypedConsole(const std::uint8_t* bytes, std::size_t n);
