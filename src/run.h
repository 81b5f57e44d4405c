// The run from start to end: the command line, today's date, the order of the
// steps and the single trap that turns a failure into the error report.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "files.h"

namespace quarl {

// The arguments joined with one blank each, leading blanks skipped, cut at the
// first CR or zero byte, a..z made upper case.
std::string PrepareCommandLine(const std::vector<std::string>& args);

struct CommandLineParts {
  std::string log_path;       // up to and including the first blank; empty without one
  std::string bulletin_base;  // the rest
};
CommandLineParts SplitCommandLine(std::string_view command_line);

// mm-dd-yy.
std::string ReportDate(int year, int month, int day);

struct RunEnvironment {
  FileSystem& fs;
  Console& console;
  std::string report_date;
  // Waits for one key press; empty when the keyboard or the screen is not a terminal.
  std::function<void()> wait_for_key;
};

// Exit status: 0 for a complete run, 2 after the usage screen of an empty
// command line, the error number after an error report, 255 when closing fails.
int RunSequence(std::string_view command_line, RunEnvironment& env);

}  // namespace quarl
