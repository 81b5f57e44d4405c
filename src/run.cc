#include "run.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "ascii.h"
#include "bulletin.h"
#include "channels.h"
#include "colour_bulletin.h"
#include "config.h"
#include "error.h"
#include "messages.h"
#include "options.h"
#include "plain_bulletin.h"
#include "report.h"
#include "scan.h"

namespace quarl {

namespace {

constexpr int kConfigChannel = 9;
constexpr int kLogChannel = 1;

// The bulletins of a run, on the channels from 2 on in this order: every line
// of the listing goes to each of them in turn.
struct BulletinFile {
  std::string_view suffix;
  std::unique_ptr<BulletinFormat> (*make)(PrintTarget& target);
};
template <class Format>
std::unique_ptr<BulletinFormat> Make(PrintTarget& target) {
  return std::make_unique<Format>(target);
}
constexpr BulletinFile kBulletinFiles[] = {
    {".SCR", Make<ColourBulletin>},
    {".BBS", Make<PlainBulletin>},
};
constexpr int kFirstBulletinChannel = 2;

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
  explicit BulletinStream(Channels& channels)
      : owned_(MakeFormats(channels)), formats_(Pointers(owned_)), listing_(formats_) {}

  void WriteHeader(std::string_view bbs_name, std::string_view report_date) {
    Deferring([&] { listing_.Header(bbs_name, report_date); });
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

  using Formats = std::vector<std::unique_ptr<BulletinFormat>>;
  static Formats MakeFormats(Channels& channels) {
    Formats formats;
    for (size_t i = 0; i < std::size(kBulletinFiles); ++i) {
      const int channel = kFirstBulletinChannel + static_cast<int>(i);
      formats.push_back(kBulletinFiles[i].make(channels.Target(channel)));
    }
    return formats;
  }
  static std::vector<BulletinFormat*> Pointers(const Formats& formats) {
    std::vector<BulletinFormat*> pointers;
    for (const std::unique_ptr<BulletinFormat>& format : formats) pointers.push_back(format.get());
    return pointers;
  }

  const Formats owned_;
  const std::vector<BulletinFormat*> formats_;
  ListingWriter listing_;
  std::optional<Error> failure_;
};

std::vector<std::string> BulletinNames(std::string_view base) {
  std::vector<std::string> names;
  for (const BulletinFile& file : kBulletinFiles)
    names.push_back(std::string(base).append(file.suffix));
  return names;
}

// Everything from opening QUARL.CFG to the trailer; any failure leaves by Error.
void RunSteps(const CommandLineParts& parts, Channels& channels, RunEnvironment& env,
              RunMessages& messages) {
  Console& console = env.console;
  const std::vector<std::string> bulletins = BulletinNames(parts.bulletin_base);
  channels.OpenForInput(kConfigFileName, kConfigChannel);
  const Configuration config =
      ReadConfiguration(channels.Reader(kConfigChannel), console, parts.log_path, bulletins,
                        [&](std::string_view line) { messages.Say(line); });
  channels.OpenForInput(parts.log_path, kLogChannel);
  for (size_t i = 0; i < bulletins.size(); ++i) {
    channels.OpenForOutput(bulletins[i], kFirstBulletinChannel + static_cast<int>(i));
  }
  channels.CompleteInterrupted();
  // A device is read as it is written (a screen, a line): it gets its bytes
  // only once the scan is over, as it always has.
  channels.HoldDeviceOutput();
  BulletinStream stream(channels);
  stream.WriteHeader(config.bbs_name, env.report_date);
  ScanActivityLog(channels.Reader(kLogChannel), env.report_date, config, console, stream);
  channels.ReleaseDeviceOutput();
  stream.Finish();
  channels.FinishWriting();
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

std::string_view ReasonOf(const Error& failure, const RunEnvironment& env) {
  if (failure.number() == err::kOutOfMemory && failure.reason().empty() &&
      failure.system_error() == 0) {
    return env.out_of_memory_reason;
  }
  return failure.reason();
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
    // On one screen with the console the usage screen says enough.
    if (!env.errors_on_screen) ReportOnStandardError(env, kNoFileLine);
    return kUsageStatus;
  }

  RunMessages messages(env.error_stream, env.errors_on_screen ? &console : nullptr);
  Channels channels(env.fs, [&messages](std::string_view line) { messages.Say(line); });
  bool complete = false;
  int status = 0;
  // Within the trap, running out of memory is a failure like any other.
  const std::new_handler outside = std::set_new_handler(nullptr);
  try {  // the error trap: every failure of the steps ends here
    try {
      RunSteps(*parts, channels, env, messages);
    } catch (const std::bad_alloc&) {
      // Running short of memory is error 7, and abandons the run like any
      // other failure; what the steps held is already given back.
      throw Error(err::kOutOfMemory);
    }
    complete = true;
  } catch (const Error& failure) {
    // Out of the trap, a report that wants memory there is none of ends the
    // run as out of memory.
    std::set_new_handler(outside);
    ShowUsage(console, failure.number(), ErrorText(failure.number()));
    status = failure.number();
    messages.Say(StandardErrorLine(failure.number(), failure.file(), failure.system_error(),
                                   env.system_message, ReasonOf(failure, env)));
  }
  std::set_new_handler(outside);
  messages.TrailerShown();
  std::set_new_handler(nullptr);

  const int close_error = channels.CloseAllChannels(complete);
  std::set_new_handler(outside);
  if (close_error != 0) {
    ShowCloseFailure(console, close_error);
    status = kCloseFailureStatus;
    const Error failure = channels.CloseFailure();
    messages.Say(StandardErrorLine(failure.number(), failure.file(), failure.system_error(),
                                   env.system_message, ReasonOf(failure, env)));
    WaitForKeyPrompt(console, env.wait_for_key);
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
  const Options options = ReadOptions(args, env.windows_ways);
  switch (options.ask) {
    case Options::Ask::kHelp:
      if (env.output_stream != nullptr) env.output_stream->Write(HelpText(env.windows_ways));
      return 0;
    case Options::Ask::kVersion:
      if (env.output_stream != nullptr) env.output_stream->Write("quarl " QUARL_VERSION "\n");
      return 0;
    case Options::Ask::kUsageError:
      ReportOnStandardError(env, UsageErrorLine(options.fault, options.culprit));
      return kUsageStatus;
    case Options::Ask::kRun:
      break;
  }
  if (options.date) env.report_date = ReportDateOf(DayOf(*options.date, env.today));
  const std::optional<CommandLineParts> parts = PartsOfArguments(options.operands);
  return RunWith(parts ? &*parts : nullptr, env);
}

}  // namespace quarl
