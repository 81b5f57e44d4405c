// quarl <activity log> <bulletin>: the day's transfers as a bulletin, on
// Windows. The arguments arrive as UTF-16 and go on as UTF-8 bytes.
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "file_system.h"
#include "run.h"
#include "system.h"
#include "win32_system.h"
#include "win32_text.h"

int wmain(int argc, wchar_t** argv) {
  using namespace quarl;
  InstallSignalHandlers();

  StandardOutputSink stream;
  StandardOutputTerminal terminal;
  SteadyClock clock;
  std::unique_ptr<Console> console = StandardOutputIsTerminal()
                                         ? Console::ForTerminal(terminal, clock)
                                         : Console::ForStream(stream);

  StandardErrorSink error_stream;
  RunEnvironment env{WindowsFileSystem(), *console, TodaysReportDate(), nullptr};
  if (StandardInputIsTerminal() && StandardOutputIsTerminal()) env.wait_for_key = WaitForKey;
  // On one screen the report is already there to read; a second copy would
  // only scroll it away.
  if (!(StandardOutputIsTerminal() && StandardErrorIsTerminal())) env.error_stream = &error_stream;
  env.output_stream = &stream;
  env.system_message = WindowsMessage;

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf16ToUtf8(argv[i]));
  return RunProgram(args, env);
}
