// The operating system at the program's edge: standard output as a stream or
// as a terminal, standard error, the clock, the keyboard, the calendar and the signals.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "byte_io.h"
#include "console.h"

namespace quarl {

bool StandardOutputIsTerminal();
bool StandardInputIsTerminal();
bool StandardErrorIsTerminal();

// Standard output as a stream; failed writes are ignored, as the console's are.
class StandardOutputSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override;
};

// Standard error, for the one line that says why a run failed; failed
// writes are ignored there too.
class StandardErrorSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override;
};

// Standard output as a terminal.
class StandardOutputTerminal : public Terminal {
 public:
  void Write(std::string_view bytes) override;
  void Size(int* rows, int* columns) override;
};

class SteadyClock : public Clock {
 public:
  int64_t NowMillis() override;
};

// Reads one key from standard input with the terminal in non-canonical mode,
// and puts the terminal's mode back.
void WaitForKey();

// Today in the local calendar.
std::chrono::year_month_day TodaysLocalDate();

// The break keys are off for the whole run; a request to terminate or a hang-up
// still ends it, removing the bulletins being written first.
void InstallSignalHandlers();

}  // namespace quarl
