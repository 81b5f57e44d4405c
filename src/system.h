// The operating system as the program uses it: standard input, output and
// error, the clock, the key press, the calendar, the signals and the disk.
// Each system implements it once (posix/system.cc, win32/system.cc), and its
// main hands that one to the program; the portable modules reach the system
// through nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "disk.h"

namespace quarl {

class System {
 public:
  virtual ~System() = default;

  virtual FileSystem& Disk() = 0;

  virtual bool InputIsTerminal() = 0;
  virtual bool OutputIsTerminal() = 0;
  virtual bool ErrorIsTerminal() = 0;
  // Whether standard output is the device that throws its bytes away, so
  // that the console's progress lines need not be made at all.
  virtual bool OutputIsDiscarded() { return false; }

  // Standard output as a stream, and standard error: what cannot be written
  // is lost, as the console's output is.
  virtual void WriteOutput(std::string_view bytes) = 0;
  virtual void WriteError(std::string_view bytes) = 0;
  // Standard output for a text that must arrive whole (the help, the
  // version): 0, or the system's code for why it did not.
  virtual int WriteOutputWhole(std::string_view bytes) = 0;
  // Appends the bytes to the file of that name, made when it is missing and
  // never emptied: 0, or the system's code for why it could not.
  virtual int AppendToFile(const std::string& name, std::string_view bytes) = 0;
  // Standard output as a terminal: a frame of UTF-8 glyphs and cursor
  // placements; its size, false where the system cannot tell.
  virtual void WriteTerminal(std::string_view frame) = 0;
  virtual bool TerminalSize(int* rows, int* columns) = 0;
  // Waits for one key press on the terminal of standard input.
  virtual void WaitForKey() = 0;

  // A clock that only goes forward, for the console's redraw rate.
  virtual int64_t NowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  // Today in the local calendar.
  virtual std::chrono::year_month_day Today() = 0;
  // The local date and time, "YYYY-MM-DD HH:MM:SS".
  virtual std::string LocalTime() = 0;

  // The break keys off for the whole run; a request to terminate or a
  // hang-up still ends it, removing the bulletins being written first.
  virtual void InstallSignalHandlers() = 0;
  // The system's own text for an error code it gave, for standard error.
  virtual std::string Message(int code) = 0;
  // Whether "/?" alone asks for the help, as programs do on DOS and Windows,
  // which have no manual page.
  virtual bool WindowsWays() { return false; }
  // What ends a line of a text file here: LF, or CR LF on DOS and Windows.
  virtual std::string_view TextFileLineEnd() { return "\n"; }
  // Whether the program's own texts (the help, the version, the lines of
  // standard error) end their lines as text files do, and keep within the
  // screen's 80 columns themselves: so on DOS, whose TYPE and screen show a
  // lone LF as a step down, and where nothing wraps a long line for them.
  virtual bool TextsAsOnTheScreen() { return false; }
  // What standard error's line says where a run found too little memory and
  // the system knows what is missing; empty: "out of memory".
  virtual std::string OutOfMemoryReason() { return {}; }
};

}  // namespace quarl
