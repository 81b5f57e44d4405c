/*
 * Fits one run of the program to the system it is on. Small adapters turn the run's streams,
 * terminal and clock into calls of one System; RunOnSystem builds them, picks a console, fills a
 * RunEnvironment with values and callbacks, and returns what RunProgram gives back. Apart from
 * that, EndRunOutOfMemory sets a process-wide handler for failed allocations, which reaches its
 * System through a global pointer.
 */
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

// The run's streams, terminal and clock, each a few calls of the System.
template <typename Interface>
class OverSystem : public Interface {
 public:
  explicit OverSystem(System& system) : system_(system) {}

 protected:
  System& system_;
};

// The method is a template argument, so one class serves both standard output and standard error.
template <void (System::*kWrite)(std::string_view)>
class SystemStream final : public OverSystem<ByteSink> {
 public:
  using OverSystem::OverSystem;
  void Write(std::string_view bytes) override { (system_.*kWrite)(bytes); }
};

// A terminal that does not tell its size is taken for the 25 x 80 screen.
class SystemTerminal final : public OverSystem<Terminal> {
 public:
  using OverSystem::OverSystem;
  void Write(std::string_view bytes) override { system_.WriteTerminal(bytes); }
  void Size(int* rows, int* columns) override {
    if (system_.TerminalSize(rows, columns)) return;
    *rows = 25;
    *columns = 80;
  }
};

class SystemClock final : public OverSystem<Clock> {
 public:
  using OverSystem::OverSystem;
  int64_t NowMillis() override { return system_.NowMillis(); }
};

// A new-handler takes no arguments, so the system has to be kept here; it must live as long as the
// handler is set.
System* out_of_memory_system = nullptr;

void OutOfMemory() {
  static bool ending = false;  // the line itself may ask for memory
  if (!ending && out_of_memory_system != nullptr) {
    ending = true;
    out_of_memory_system->WriteError(kOutOfMemoryLine);
  }
  // A handler that returned would make operator new try again without end. _Exit leaves at once,
  // running no destructors or atexit functions.
  std::_Exit(err::kOutOfMemory);
}

}  // namespace

void EndRunOutOfMemory(System& system) {
  out_of_memory_system = &system;
  std::set_new_handler(OutOfMemory);
}

int RunOnSystem(System& system, const std::vector<std::string>& args) {
  system.InstallSignalHandlers();

  SystemStream<&System::WriteOutput> stream(system);
  SystemTerminal terminal(system);
  SystemClock clock(system);
  const bool on_terminal = system.OutputIsTerminal();
  // The adapters above are declared first, so they outlive the console that uses them.
  std::unique_ptr<Console> console = on_terminal ? Console::ForTerminal(terminal, clock)
                                     : system.OutputIsDiscarded()
                                         ? Console::ForDiscardedStream(stream)
                                         : Console::ForStream(stream);

  SystemStream<&System::WriteError> error_stream(system);
  const std::chrono::year_month_day today = system.Today();
  RunEnvironment env{system.Disk(), *console, ReportDateOf(today), nullptr};
  env.today = today;
  // Waiting needs both ends on a terminal: a key to read and a screen to hold.
  if (system.InputIsTerminal() && on_terminal) env.wait_for_key = [&] { system.WaitForKey(); };
  env.error_stream = &error_stream;
  // Standard error on the console's screen: its lines go below the trailer.
  env.errors_on_screen = on_terminal && system.ErrorIsTerminal();
  env.windows_ways = system.WindowsWays();
  env.output_stream = &stream;
  env.system_message = [&](int code) { return system.Message(code); };
  // Code 0 becomes an empty string, which stands for success; a failure becomes the system's
  // message.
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
  env.out_of_memory_reason = system.OutOfMemoryReason();
  return RunProgram(args, env);
}

}  // namespace quarl
