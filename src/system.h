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

  // Standard output as a stream, and standard error: what cannot be written
  // is lost, as the console's output is.
  virtual void WriteOutput(std::string_view bytes) = 0;
  virtual void WriteError(std::string_view bytes) = 0;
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

  // The break keys off for the whole run; a request to terminate or a
  // hang-up still ends it, removing the bulletins being written first.
  virtual void InstallSignalHandlers() = 0;
  // The system's own text for an error code it gave, for standard error.
  virtual std::string Message(int code) = 0;
  // Whether "/?" alone asks for the help, as programs do on DOS and Windows,
  // which have no manual page.
  virtual bool WindowsWays() { return false; }
};

}  // namespace quarl
