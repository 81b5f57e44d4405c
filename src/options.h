// The options of the command line, taken out before the rest names the log
// and the bulletin; and the report date that --date gives.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarl {

// A date as --date takes it: a day of the calendar, or today or yesterday
// of the local calendar, which only the run knows.
struct DateChoice {
  enum class Kind { kDay, kToday, kYesterday };
  Kind kind = Kind::kToday;
  std::chrono::year_month_day day{};  // for kDay
};

// "MM-DD-YY" (YY 80 to 99 in the 1900s, 00 to 79 in the 2000s),
// "YYYY-MM-DD" (0001 to 9999), "today" or "yesterday"; each field with
// exactly its digits, and the day one of the calendar. None for anything else.
std::optional<DateChoice> ParseDate(std::string_view text);

// The day that `choice` names when the local calendar says `today`.
std::chrono::year_month_day DayOf(const DateChoice& choice, std::chrono::year_month_day today);

// The day as a bulletin shows it: mm-dd-yy.
std::string ReportDateOf(std::chrono::year_month_day day);

// What the options ask for.
struct Options {
  enum class Ask { kRun, kHelp, kVersion, kUsageError };
  enum class Fault {
    kNone,
    kUnknownOption,
    kInvalidDate,
    kDateMissing,
    kFileMissing,  // --config or --log without its file
    kNameCount,    // names other than the log and the bulletin, or none
  };

  Ask ask = Ask::kRun;
  // The arguments that are not options, in order: the log and the bulletin.
  std::vector<std::string> operands;
  std::optional<DateChoice> date;       // none: today
  std::optional<std::string> config;    // --config: none, QUARL.CFG here
  bool quiet = false;                   // -q: nothing on standard output
  std::optional<std::string> log_file;  // --log: none, no run log
  // For a usage error: what is wrong, and the argument it is about (the
  // option itself, the value given for --date, or the count of names).
  Fault fault = Fault::kNone;
  std::string culprit;
};

// Reads the options left to right, as getopt would, and the first that
// decides wins: the help, the version or a usage error. An argument that
// begins with "-" (not "-" alone) is an option up to "--", which ends them
// and is dropped. Options are compared as given, never bundled and never
// shortened; --date takes the next argument, whatever it is, or the text
// after "--date=", and a later one replaces an earlier one; so do --config
// and --log with their files. Then there must be two names, or none at all
// (the empty command line). With
// `slash_question_is_help`, "/?" as the only argument is the help, as it is
// on Windows.
Options ReadOptions(const std::vector<std::string>& args, bool slash_question_is_help = false);

}  // namespace quarl
