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
#include "run_log.h"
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
constexpr int kTextFailureStatus = 1;

void ReportOnStandardError(const RunEnvironment& env, std::string_view line) {
  if (env.error_stream != nullptr) env.error_stream->Write(line);
}

// What the run found out, for its log.
struct RunTotals {
  int64_t downloads = 0;
  int64_t uploads = 0;
};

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
  RunTotals totals() const { return {listing_.download_total(), listing_.upload_total()}; }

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

// The run's files, in the order NamesOnDisk lists them: the configuration, the log,
// then the bulletins.
constexpr size_t kConfigFile = 0, kFirstBulletinFile = 2;
DiskNames NamesOnDisk(FileSystem& fs, const CommandLineParts& parts) {
  std::vector<RunFile> files = {{parts.config_path, parts.config_typed},
                                {parts.log_path, parts.log_typed}};
  for (const BulletinFile& file : kBulletinFiles) {
    const std::string& typed =
        parts.bulletin_typed.empty() ? parts.bulletin_base : parts.bulletin_typed;
    files.push_back({std::string(parts.bulletin_base).append(file.suffix),
                     std::string(typed).append(file.suffix), true});
  }
  return DiskNames(fs, std::move(files));
}

// Everything from opening QUARL.CFG to the trailer; any failure leaves by Error.
void RunSteps(const CommandLineParts& parts, Channels& channels, RunEnvironment& env,
              Console& console, RunMessages& messages, RunTotals* totals) {
  const std::vector<std::string> bulletins = BulletinNames(parts.bulletin_base);
  channels.OpenForInput(parts.config_path, kConfigChannel);
  const Configuration config = ReadConfiguration(
      channels.Reader(kConfigChannel), console, parts.log_path, bulletins,
      [&](std::string_view line) { messages.Say(line); },
      NamesOnDisk(env.fs, parts).Of(kConfigFile));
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
  *totals = stream.totals();
  channels.FinishWriting();
  ShowTrailer(console);
}

// The run log: each line the run said on standard error, and for a complete
// run what it wrote, each after the local date and time. A log that cannot
// be written is a warning, and changes nothing else.
void WriteRunLog(const std::string& log_file, const std::vector<std::string>& said,
                 RunEnvironment& env) {
  if (!env.append_to_file) return;
  const std::string stamp = env.local_time ? env.local_time() + " " : std::string();
  const std::string reason =
      env.append_to_file(log_file, RunLogText(said, stamp, env.log_line_end));
  if (reason.empty()) return;
  ReportOnStandardError(env, "quarl: warning: " + WithoutControls(log_file) + ": " + reason + "\n");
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
// `log_file`: the run log to append to; none: no run log.
// The console is `console`, the environment's or a silent one.
int RunWith(const CommandLineParts* parts, RunEnvironment& env, Console& console,
            const std::optional<std::string>& log_file = std::nullopt) {
  console.ClearScreen();
  if (parts == nullptr) {
    ShowUsage(console, 0, "No file specified");
    console.Finish();
    // On one screen with the console the usage screen says enough.
    if (!env.errors_on_screen) ReportOnStandardError(env, NoFileLine());
    if (log_file) WriteRunLog(*log_file, {NoFileLine()}, env);
    return kUsageStatus;
  }

  const DiskNames names = NamesOnDisk(env.fs, *parts);
  RunMessages messages(env.error_stream, env.errors_on_screen ? &console : nullptr);
  Channels channels(env.fs, [&messages](std::string_view line) { messages.Say(line); });
  bool complete = false;
  int status = 0;
  RunTotals totals;
  // Within the trap, running out of memory is a failure like any other.
  const std::new_handler outside = std::set_new_handler(nullptr);
  try {  // the error trap: every failure of the steps ends here
    try {
      RunSteps(*parts, channels, env, console, messages, &totals);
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
    messages.Say(StandardErrorLine(failure.number(), names.Named(failure.file()),
                                   failure.system_error(), env.system_message,
                                   ReasonOf(failure, env)));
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
    messages.Say(StandardErrorLine(failure.number(), names.Named(failure.file()),
                                   failure.system_error(), env.system_message,
                                   ReasonOf(failure, env)));
    WaitForKeyPrompt(console, env.wait_for_key);
  }
  console.Finish();
  messages.ScreenFinished();
  if (log_file) {
    std::vector<std::string> said = messages.said();
    if (status == 0) {
      said.push_back(CompleteRunLine(names.Of(kFirstBulletinFile), names.Of(kFirstBulletinFile + 1),
                                     totals.downloads, totals.uploads, env.report_date));
    }
    WriteRunLog(*log_file, said, env);
  }
  return status;
}

// An argument as typed, cut where PrepareArgument cuts it.
std::string Typed(std::string_view arg) {
  return std::string(arg.substr(0, arg.find_first_of(std::string_view("\r\0", 2))));
}

bool OnlyBlanks(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

int RunSequence(std::string_view command_line, RunEnvironment& env) {
  if (command_line.empty()) return RunWith(nullptr, env, env.console);
  const CommandLineParts parts = SplitCommandLine(command_line);
  return RunWith(&parts, env, env.console);
}

std::optional<CommandLineParts> PartsOfArguments(const std::vector<std::string>& args) {
  if (args.size() == 2) {
    CommandLineParts parts{PrepareArgument(args[0]), PrepareArgument(args[1])};
    if (OnlyBlanks(parts.log_path) && OnlyBlanks(parts.bulletin_base)) return std::nullopt;
    parts.log_typed = Typed(args[0]);
    parts.bulletin_typed = Typed(args[1]);
    parts.log_path += ' ';
    return parts;
  }
  const std::string command_line = PrepareCommandLine(args);
  if (command_line.empty()) return std::nullopt;
  return SplitCommandLine(command_line);
}

namespace {

// The help or the version on standard output; a text that could not be
// written is said on standard error, and the run fails.
int WriteText(RunEnvironment& env, std::string_view text) {
  if (env.output_stream == nullptr) return 0;
  const std::string bytes = WithLineEnds(text, env.text_line_end);
  if (env.write_output) {
    const std::string reason = env.write_output(bytes);
    if (reason.empty()) return 0;
    ReportOnStandardError(
        env, WithLineEnds("quarl: standard output: " + reason + "\n", env.text_line_end));
    return kTextFailureStatus;
  }
  env.output_stream->Write(bytes);
  return 0;
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, RunEnvironment& env) {
  const Options options = ReadOptions(args, env.windows_ways);
  switch (options.ask) {
    case Options::Ask::kHelp:
      return WriteText(env, HelpText(env.windows_ways));
    case Options::Ask::kVersion:
      return WriteText(env, "quarl " QUARL_VERSION "\n");
    case Options::Ask::kUsageError: {
      std::string line = UsageErrorLine(options.fault, options.culprit);
      if (env.usage_on_own_line) line = UsageOnItsOwnLine(line);
      ReportOnStandardError(env, WithLineEnds(line, env.text_line_end));
      return kUsageStatus;
    }
    case Options::Ask::kRun:
      break;
  }
  if (options.date) env.report_date = ReportDateOf(DayOf(*options.date, env.today));
  // Standard error gets this system's line ends.
  std::optional<TextSink> error_text;
  if (env.error_stream != nullptr && env.text_line_end != "\n") {
    error_text.emplace(*env.error_stream, env.text_line_end);
    env.error_stream = &*error_text;
  }
  // A quiet run shows nothing: no console, no screen, no key to wait for,
  // and its lines for standard error go there, as to a file.
  std::unique_ptr<Console> silent;
  if (options.quiet) {
    silent = Console::Silent();
    env.wait_for_key = {};
    env.errors_on_screen = false;
  }
  std::optional<CommandLineParts> parts = PartsOfArguments(options.operands);
  if (parts && options.config) {
    parts->config_path = PrepareArgument(*options.config);
    parts->config_typed = Typed(*options.config);
  }
  return RunWith(parts ? &*parts : nullptr, env, silent ? *silent : env.console, options.log_file);
}

}  // namespace quarl
