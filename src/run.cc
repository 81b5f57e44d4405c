#include "run.h"

#include <cstring>
#include <new>
#include <optional>

#include "ascii.h"
#include "bulletin.h"
#include "channels.h"
#include "config.h"
#include "error.h"
#include "report.h"
#include "scan.h"

namespace quarl {

namespace {

constexpr int kConfigChannel = 9;
constexpr int kLogChannel = 1;
constexpr int kColourChannel = 2;
constexpr int kPlainChannel = 3;

constexpr int kUsageStatus = 2;
constexpr int kCloseFailureStatus = 255;

void ReportOnStandardError(const RunEnvironment& env, std::string_view line) {
  if (env.error_stream != nullptr) env.error_stream->Write(line);
}

// The bulletins are written while the log is scanned, so that no record is
// kept beyond the one being read. A failure to write them is told only when
// the scan is over, as if they had been written after it: an error of the
// scan itself comes first, and the console has shown every line read. Once
// a write has failed nothing more is written, for the listing stops there.
class BulletinStream : public TransferSink {
 public:
  BulletinStream(PrintTarget& colour, PrintTarget& plain)
      : colour_(colour), plain_(plain), listing_(colour, plain) {}

  void WriteHeader(std::string_view bbs_name, std::string_view report_date) {
    Deferring([&] { quarl::WriteHeader(colour_, plain_, bbs_name, report_date); });
  }
  void Take(const TransferRecord& record) override {
    Deferring([&] { listing_.Add(record); });
  }
  // After the scan: the failure it met, or the totals.
  void Finish() {
    if (failure_) throw *failure_;
    listing_.Finish();
  }

 private:
  // The error is held, not handled: Finish throws it on to the trap.
  template <typename Write>
  void Deferring(Write write) {
    if (failure_) return;
    try {
      write();
    } catch (const Error& failure) {
      failure_.emplace(failure);
    }
  }

  PrintTarget& colour_;
  PrintTarget& plain_;
  ListingWriter listing_;
  std::optional<Error> failure_;
};

// Everything from opening QUARL.CFG to the trailer; any failure leaves by Error.
void RunSteps(const CommandLineParts& parts, Channels& channels, RunEnvironment& env) {
  Console& console = env.console;
  channels.OpenForInput(kConfigFileName, kConfigChannel);
  const Configuration config = ReadConfiguration(channels.Reader(kConfigChannel), console,
                                                 parts.log_path, parts.bulletin_base);
  channels.OpenForInput(parts.log_path, kLogChannel);
  channels.OpenForOutput(parts.bulletin_base + ".SCR", kColourChannel);
  channels.OpenForOutput(parts.bulletin_base + ".BBS", kPlainChannel);
  channels.CompleteInterrupted();
  // A device is read as it is written (a screen, a line): it gets its bytes
  // only once the scan is over, as it always has.
  channels.HoldDeviceOutput();
  BulletinStream bulletins(channels.Target(kColourChannel), channels.Target(kPlainChannel));
  bulletins.WriteHeader(config.bbs_name, env.report_date);
  ScanActivityLog(channels.Reader(kLogChannel), env.report_date, config, console, bulletins);
  channels.ReleaseDeviceOutput();
  bulletins.Finish();
  ShowTrailer(console);
}

}  // namespace

std::string PrepareCommandLine(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) {
    if (&arg != &args.front()) joined += ' ';
    joined += arg;
  }
  std::string line;
  size_t start = joined.find_first_not_of(' ');
  if (start == std::string::npos) return line;
  for (size_t i = start; i < joined.size(); ++i) {
    char c = joined[i];
    if (c == '\r' || c == '\0') break;
    line += AsciiUpper(c);
  }
  return line;
}

std::string PrepareArgument(std::string_view arg) {
  return AsciiUpper(arg.substr(0, arg.find_first_of(std::string_view("\r\0", 2))));
}

std::string StandardErrorLine(int number, std::string_view file, int system_error,
                              const std::function<std::string(int)>& message,
                              std::string_view reason) {
  std::string line = "quarl: ";
  for (const char c : file) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      line += c;
      continue;
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    line += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
  }
  if (!file.empty()) line += ": ";
  if (!reason.empty()) {
    line += reason;
  } else if (number == err::kOutOfMemory) {
    line += "out of memory";
  } else if (system_error != 0) {
    line += message ? message(system_error) : std::strerror(system_error);
  } else {
    line += ErrorText(number);
  }
  return line + " (error " + std::to_string(number) + ")\n";
}

CommandLineParts SplitCommandLine(std::string_view command_line) {
  size_t blank = command_line.find(' ');
  if (blank == std::string_view::npos) return {"", std::string(command_line)};
  return {std::string(command_line.substr(0, blank + 1)),
          std::string(command_line.substr(blank + 1))};
}

namespace {

// The run for a command line already taken apart; none: the empty one.
int RunWith(const CommandLineParts* parts, RunEnvironment& env) {
  Console& console = env.console;
  console.ClearScreen();
  if (parts == nullptr) {
    ShowUsage(console, 0, "No file specified");
    console.Finish();
    ReportOnStandardError(env, kNoFileLine);
    return kUsageStatus;
  }

  Channels channels(env.fs, [&env](std::string_view line) { ReportOnStandardError(env, line); });
  bool complete = false;
  int status = 0;
  // Within the trap, running out of memory is a failure like any other.
  const std::new_handler outside = std::set_new_handler(nullptr);
  try {  // the error trap: the only place a failure is caught
    try {
      RunSteps(*parts, channels, env);
    } catch (const std::bad_alloc&) {
      // Running short of memory abandons the run like any other failure;
      // what the steps held is already given back.
      throw Error(err::kOutOfMemory);
    }
    complete = true;
  } catch (const Error& failure) {
    // Out of the trap, a report that wants memory there is none of ends the
    // run as out of memory.
    std::set_new_handler(outside);
    ShowUsage(console, failure.number(), ErrorText(failure.number()));
    status = failure.number();
    ReportOnStandardError(
        env, StandardErrorLine(failure.number(), failure.file(), failure.system_error(),
                               env.system_message, failure.reason()));
    std::set_new_handler(nullptr);
  }

  const int close_error = channels.CloseAllChannels(complete);
  std::set_new_handler(outside);
  if (close_error != 0) {
    ShowCloseFailure(console, close_error, env.wait_for_key);
    status = kCloseFailureStatus;
    const Error failure = channels.CloseFailure();
    ReportOnStandardError(
        env, StandardErrorLine(failure.number(), failure.file(), failure.system_error(),
                               env.system_message, failure.reason()));
  }
  console.Finish();
  return status;
}

bool OnlyBlanks(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

int RunSequence(std::string_view command_line, RunEnvironment& env) {
  if (command_line.empty()) return RunWith(nullptr, env);
  const CommandLineParts parts = SplitCommandLine(command_line);
  return RunWith(&parts, env);
}

std::optional<CommandLineParts> PartsOfArguments(const std::vector<std::string>& args) {
  if (args.size() == 2) {
    CommandLineParts parts{PrepareArgument(args[0]), PrepareArgument(args[1])};
    if (OnlyBlanks(parts.log_path) && OnlyBlanks(parts.bulletin_base)) return std::nullopt;
    parts.log_path += ' ';
    return parts;
  }
  const std::string command_line = PrepareCommandLine(args);
  if (command_line.empty()) return std::nullopt;
  return SplitCommandLine(command_line);
}

int RunProgram(const std::vector<std::string>& args, RunEnvironment& env) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    env.console.ClearScreen();
    ShowHelp(env.console);
    env.console.Finish();
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    if (env.output_stream != nullptr) env.output_stream->Write("quarl " QUARL_VERSION "\n");
    return 0;
  }
  const std::optional<CommandLineParts> parts = PartsOfArguments(args);
  return RunWith(parts ? &*parts : nullptr, env);
}

}  // namespace quarl
