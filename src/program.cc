#include "program.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "console.h"
#include "error.h"
#include "options.h"
#include "run.h"

namespace quarl {
namespace {

class OutputSink : public ByteSink {
 public:
  explicit OutputSink(System& system) : system_(system) {}
  void Write(std::string_view bytes) override { system_.WriteOutput(bytes); }

 private:
  System& system_;
};

class ErrorSink : public ByteSink {
 public:
  explicit ErrorSink(System& system) : system_(system) {}
  void Write(std::string_view bytes) override { system_.WriteError(bytes); }

 private:
  System& system_;
};

// A terminal that does not tell its size is taken for the 25 x 80 screen.
class SystemTerminal : public Terminal {
 public:
  explicit SystemTerminal(System& system) : system_(system) {}
  void Write(std::string_view bytes) override { system_.WriteTerminal(bytes); }
  void Size(int* rows, int* columns) override {
    if (system_.TerminalSize(rows, columns)) return;
    *rows = 25;
    *columns = 80;
  }

 private:
  System& system_;
};

class SystemClock : public Clock {
 public:
  explicit SystemClock(System& system) : system_(system) {}
  int64_t NowMillis() override { return system_.NowMillis(); }

 private:
  System& system_;
};

System* out_of_memory_system = nullptr;

void OutOfMemory() {
  static bool ending = false;  // the line itself may ask for memory
  if (!ending && out_of_memory_system != nullptr) {
    ending = true;
    out_of_memory_system->WriteError(kOutOfMemoryLine);
  }
  std::_Exit(err::kOutOfMemory);
}

}  // namespace

void EndRunOutOfMemory(System& system) {
  out_of_memory_system = &system;
  std::set_new_handler(OutOfMemory);
}

int RunOnSystem(System& system, const std::vector<std::string>& args) {
  system.InstallSignalHandlers();

  OutputSink stream(system);
  SystemTerminal terminal(system);
  SystemClock clock(system);
  const bool on_terminal = system.OutputIsTerminal();
  std::unique_ptr<Console> console = on_terminal ? Console::ForTerminal(terminal, clock)
                                     : system.OutputIsDiscarded()
                                         ? Console::ForDiscardedStream(stream)
                                         : Console::ForStream(stream);

  ErrorSink error_stream(system);
  const std::chrono::year_month_day today = system.Today();
  RunEnvironment env{system.Disk(), *console, ReportDateOf(today), nullptr};
  env.today = today;
  if (system.InputIsTerminal() && on_terminal) env.wait_for_key = [&] { system.WaitForKey(); };
  env.error_stream = &error_stream;
  // Standard error on the console's screen: its lines go below the trailer.
  env.errors_on_screen = on_terminal && system.ErrorIsTerminal();
  env.windows_ways = system.WindowsWays();
  env.output_stream = &stream;
  env.system_message = [&](int code) { return system.Message(code); };
  env.write_output = [&](std::string_view bytes) {
    const int code = system.WriteOutputWhole(bytes);
    return code == 0 ? std::string() : system.Message(code);
  };
  env.append_to_file = [&](const std::string& name, std::string_view bytes) {
    const int code = system.AppendToFile(name, bytes);
    return code == 0 ? std::string() : system.Message(code);
  };
  env.local_time = [&] { return system.LocalTime(); };
  env.log_line_end = system.TextFileLineEnd();
  if (system.TextsAsOnTheScreen()) {
    env.text_line_end = system.TextFileLineEnd();
    env.usage_on_own_line = true;
  }
  return RunProgram(args, env);
}

}  // namespace quarl
