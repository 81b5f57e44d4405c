#include "program.h"

#include <memory>

#include "console.h"
#include "options.h"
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
  const std::chrono::year_month_day today = TodaysLocalDate();
  RunEnvironment env{disk, *console, ReportDateOf(today), nullptr};
  env.today = today;
  if (StandardInputIsTerminal() && StandardOutputIsTerminal()) env.wait_for_key = WaitForKey;
  env.error_stream = &error_stream;
  // Standard error on the console's screen: its lines go below the trailer.
  env.errors_on_screen = StandardOutputIsTerminal() && StandardErrorIsTerminal();
#ifdef _WIN32
  env.windows_ways = true;
#endif
  env.output_stream = &stream;
  env.system_message = system_message;
  return RunProgram(args, env);
}

}  // namespace quarl
