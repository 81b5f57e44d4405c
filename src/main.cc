// quarl <activity log> <bulletin>: the day's transfers as a bulletin.
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "file_system.h"
#include "run.h"
#include "system.h"

int main(int argc, char** argv) {
  using namespace quarl;
  InstallSignalHandlers();

  StandardOutputSink stream;
  StandardOutputTerminal terminal;
  SteadyClock clock;
  std::unique_ptr<Console> console = StandardOutputIsTerminal()
                                         ? Console::ForTerminal(terminal, clock)
                                         : Console::ForStream(stream);

  StandardErrorSink error_stream;
  RunEnvironment env{PosixFileSystem(), *console, TodaysReportDate(), nullptr};
  if (StandardInputIsTerminal() && StandardOutputIsTerminal()) env.wait_for_key = WaitForKey;
  // On one screen the report is already there to read; a second copy would
  // only scroll it away.
  if (!(StandardOutputIsTerminal() && StandardErrorIsTerminal())) env.error_stream = &error_stream;
  env.output_stream = &stream;

  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunProgram(args, env);
}
