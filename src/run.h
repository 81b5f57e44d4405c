// The run from start to end: the command line, today's date, the order of the
// steps and the single trap that turns a failure into the error report.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "disk.h"
#include "error.h"

namespace quarl {

// The arguments joined with one blank each, leading blanks skipped, cut at the
// first CR or zero byte, a..z made upper case.
std::string PrepareCommandLine(const std::vector<std::string>& args);

struct CommandLineParts {
  std::string log_path;       // up to and including the first blank; empty without one
  std::string bulletin_base;  // the rest
  // The names as they were typed, before upper-casing: for the lines that
  // name a file as it stands on the disk. Empty: as above.
  std::string log_typed = {};
  std::string bulletin_typed = {};
  // The configuration file, as the console shows it and as typed.
  std::string config_path = "QUARL.CFG";
  std::string config_typed = {};
};
CommandLineParts SplitCommandLine(std::string_view command_line);

// One argument as a name: a..z made upper case, cut at the first CR or zero
// byte; blanks stay where they are.
std::string PrepareArgument(std::string_view arg);

// The log and the bulletin the arguments name: exactly two name one each,
// whole (the log's shown with the blank that divides them, as a command line
// would have it); any other number is one command line. None for the empty
// command line.
std::optional<CommandLineParts> PartsOfArguments(const std::vector<std::string>& args);

// The line on standard error for a run that ended with error `number`:
// "quarl: WHAT: REASON (error N)", WHAT left out when no file is known. The
// bytes of WHAT below 32 and 127 are written as \xHH, so that the line stays
// one line without a control code. The reason is `reason` where one is
// given, else `message(system_error)` where given, else the C library's.
std::string StandardErrorLine(int number, std::string_view file, int system_error,
                              const std::function<std::string(int)>& message = {},
                              std::string_view reason = {});
inline constexpr std::string_view kOutOfMemoryLine = "quarl: out of memory (error 7)\n";

struct RunEnvironment {
  FileSystem& fs;
  Console& console;
  std::string report_date;
  // Waits for one key press; empty when the keyboard or the screen is not a terminal.
  std::function<void()> wait_for_key;
  // Standard error: where a failed run says what failed in one line, a
  // warning is written and a usage error is told; none: nowhere.
  ByteSink* error_stream = nullptr;
  // Standard output as it is, for the version line; none: it is not written.
  ByteSink* output_stream = nullptr;
  // Writes the help or the version to standard output and returns an empty
  // text, or the system's reason why they could not all be written; none:
  // they go to output_stream as the console's bytes do.
  std::function<std::string(std::string_view bytes)> write_output = {};
  // The system's message for the error code it gave; none: the C library's.
  std::function<std::string(int code)> system_message = {};
  // Standard output and standard error are both terminals, one screen: the
  // warnings and the failed run's line are shown on the console below the
  // trailer, and the empty command line's line is left out.
  bool errors_on_screen = false;
  // Today in the local calendar, for the dates counted from it.
  std::chrono::year_month_day today{};
  // Windows' ways: "/?" alone asks for the help, whose manual is QUARL.TXT.
  bool windows_ways = false;
  // What ends a line of the texts the program makes itself (the help, the
  // version, the lines on standard error, the run log), and whether a usage
  // line keeps within 80 columns by giving the usage a line of its own: on
  // DOS, whose screen and TYPE want CR LF, and where nothing wraps for it.
  std::string_view text_line_end = "\n";
  bool usage_on_own_line = false;
  // The run log of --log: appends its bytes to the named file; returns an
  // empty text, or the system's reason why it could not. And the local date
  // and time, "YYYY-MM-DD HH:MM:SS", that begins each of its lines. The run
  // log ends its lines as `log_line_end` says. None: no run log can be kept.
  std::function<std::string(const std::string& name, std::string_view bytes)> append_to_file = {};
  std::function<std::string()> local_time = {};
  std::string_view log_line_end = "\n";
  // Standard error's reason for running out of memory, where the system
  // names what is missing; empty: "out of memory".
  std::string out_of_memory_reason = {};
};

// The reason standard error's line gives for a failure: its own, or for
// running out of memory with no reason of the system's, what the
// environment names as missing.
inline std::string_view ReasonOf(const Error& failure, const RunEnvironment& env) {
  const bool bare = failure.reason().empty() && failure.system_error() == 0;
  return failure.number() == err::kOutOfMemory && bare ? env.out_of_memory_reason
                                                       : failure.reason();
}

// Exit status: 0 for a complete run, 2 after the usage screen of an empty
// command line, the error number after an error report, 255 when closing fails.
int RunSequence(std::string_view command_line, RunEnvironment& env);

// The program's arguments: the options first, wherever they stand. The help
// and the version line are written to standard output with status 0; an
// option that is not known, or a --date that gives no date, is one line on
// standard error and status 2, with nothing read or shown, and so is any
// number of names but two or none. --date sets the report date; the two
// names are the log and the bulletin, each prepared alone. Returns the exit
// status.
int RunProgram(const std::vector<std::string>& args, RunEnvironment& env);

}  // namespace quarl
