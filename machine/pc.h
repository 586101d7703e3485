// The PC of one running program: its console session (segment, terminal,
// clock, keyboard), its drives and files, and the loader. The BIOS and DOS
// services the platform layer calls are members here.
//
// Waiting costs nothing: programs poll the keyboard in a tight loop, so after
// a run of empty polls with nothing between them but polls and clock reads,
// a poll sleeps until a key arrives or the next clock tick is due.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/session/clock.h"
#include "machine/console/console_device.h"
#include "machine/session/console_segment.h"
#include "machine/disk/dos_files.h"
#include "machine/disk/drives.h"
#include "machine/session/fd.h"
#include "machine/session/pc_idle.h"
#include "machine/keyboard/pc_key_sources.h"
#include "machine/session/pc_signals.h"
#include "machine/session/session.h"
#include "machine/session/terminal.h"

namespace machine {

struct Suite;

class Pc {
 public:
  // Joins the session named by the environment, or starts a new one with
  // this program as its owner. argv[0] helps the loader find the suite.
  Pc(int argc, char** argv);
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;
  ~Pc();

  bool owner() const { return owner_; }
  SegmentData& segment() { return *segment_; }
  Drives& drives() { return *drives_; }
  DosFiles& files() { return *files_; }
  Clock& clock() { return clock_; }
  const std::string& command_tail() const { return tail_; }
  // The environment as DOS programs see it (the session's own variables left out).
  const std::vector<std::string>& environment() const { return environment_; }

  // INT 10h
  void SetCursor(int row, int column);
  void ScrollWholeScreen();                      // AH 06h, AL 0, attribute 07h
  void WriteCharacter(std::uint8_t character, std::uint8_t attribute);  // AH 09h, count 1
  void Teletype(std::uint8_t character);        // AH 0Eh: CR and LF (others as glyphs)
  // The cell at (row, column) of video memory; outside the screen a blank
  // in 07h (the cursor may stand anywhere: it is stored as given).
  void ReadCell(int row, int column, std::uint8_t& character, std::uint8_t& attribute) const;
  // A whole screen image stored into video memory at once.
  void PutVideo(const std::uint8_t* image);
  // The console device: bytes through the ANSI driver.
  void ConsoleWrite(const std::uint8_t* bytes, std::size_t n);

  // INT 16h 01h: the waiting key, left in the buffer; false when none.
  bool KeyWaiting(BiosKey& key);
  // INT 16h 00h: takes the waiting key, waiting for one if need be.
  BiosKey ReadKey();
  // INT 21h 0Ch: the type-ahead goes, the queue behind the buffer with it.
  void FlushKeyboard();

  // INT 1Ah 00h
  std::uint32_t ReadClockTicks();

  // The terminal's title while the session has the full screen.
  void SetTitle(std::string_view title) { terminal_->SetTitle(title); }

  // INT 21h 4B00h: the child's exit code, or 255.
  int RunProgram(const std::string& program, const std::string& tail, const Suite& suite);
  // A host command of words with a file's host path last (RunHostCommand).
  int RunHostCommand(const std::vector<std::string>& words, const std::string& dos_file);

  // Called when the user breaks off; the program's handler or a clean end.
  void SetBreakHandler(void (*handler)()) { break_handler_ = handler; }
  // Ends the program: presents, restores the terminal if this program owns
  // the session, prints the rows above the cursor, exits.
  [[noreturn]] void End(int exit_code);

  // A pending break (Ctrl-C, a termination signal) ends the program here,
  // through its handler: for work that runs long without a screen update.
  void CheckBreak();

  // Hooks around a child (the loader calls them).
  void BeforeChild(bool foreign);
  void AfterChild(bool foreign);

 private:
  // After a call that did work (not a poll or a clock read): the idle run
  // starts again, a pending signal is handled, the screen shown when due.
  void AfterWork();
  void HandleSignals();
  void Suspend();
  void Resume();
  void PresentForKeys();
  [[noreturn]] void RefuseFullScreen();
  void HoldWhileTooSmall();
  void WaitForInput(bool with_clock);
  void TakeInput(int timeout_ms);
  void TakeKeys(short revents);
  void Shutdown();

  bool owner_ = false;
  bool ended_ = false;
  bool keyboard_missing_ = false;  // standard input was closed and no terminal is at hand
  std::string name_;               // the program's name, for its own messages
  ConsoleSegment segment_;
  Clock clock_;
  Fd tty_;                          // the terminal to draw on when standard output is not one
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<PcSignals> signals_;
  std::unique_ptr<KeySource> keys_;
  bool keys_ended_ = false;
  bool screen_before_stop_ = false;
  PcIdle idle_;
  std::unique_ptr<ConsoleDevice> console_;
  std::unique_ptr<Drives> drives_;
  std::unique_ptr<DosFiles> files_;
  std::string tail_;
  std::vector<std::string> environment_;
  std::uint32_t video_calls_ = 0;
  void (*break_handler_)() = nullptr;
};

}  // namespace machine
