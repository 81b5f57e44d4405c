// quarl <activity log> <bulletin>: the day's transfers as a bulletin.
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "files.h"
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

  RunEnvironment env{PosixFileSystem(), *console, TodaysReportDate(), nullptr};
  if (StandardInputIsTerminal() && StandardOutputIsTerminal()) env.wait_for_key = WaitForKey;

  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunSequence(PrepareCommandLine(args), env);
}
