#include "program.h"

#include <memory>

#include "console.h"
#include "run.h"
#include "system.h"

namespace quarl {

int RunOnThisSystem(FileSystem& disk, const std::vector<std::string>& args,
                    std::string (*system_message)(int code)) {
  InstallSignalHandlers();

  StandardOutputSink stream;
  StandardOutputTerminal terminal;
  SteadyClock clock;
  std::unique_ptr<Console> console = StandardOutputIsTerminal()
                                         ? Console::ForTerminal(terminal, clock)
                                         : Console::ForStream(stream);

  StandardErrorSink error_stream;
  RunEnvironment env{disk, *console, TodaysReportDate(), nullptr};
  if (StandardInputIsTerminal() && StandardOutputIsTerminal()) env.wait_for_key = WaitForKey;
  // On one screen the report is already there to read; a second copy would
  // only scroll it away.
  if (!(StandardOutputIsTerminal() && StandardErrorIsTerminal())) env.error_stream = &error_stream;
  env.output_stream = &stream;
  env.system_message = system_message;
  return RunProgram(args, env);
}

}  // namespace quarl
