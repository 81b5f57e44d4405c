/*
 * Turns the arguments into one Options value in a single pass, and date texts into days.
 * ReadOptions asks ValueOf for the options that carry a value, which moves the shared index past a
 * value taken from the next argument. An option that decides returns a fresh Options, without what
 * was gathered before it. "today" and "yesterday" stay words until DayOf is given the local day.
 */
#include "options.h"

#include "print.h"

namespace quarl {

namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

// The number that the `count` digits at `at` spell; none unless all of them
// are the ASCII digits 0 to 9.
std::optional<int> Digits(std::string_view text, size_t at, size_t count) {
  // The caller must have checked the length, as the indexing does not. At most four digits are
  // asked for here, so the int cannot overflow.
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The fields come from two digits, 0 to 99, which chrono's month and day can hold as they are;
// ok() then refuses month 0, month 13 or 02-29-25.
std::optional<DateChoice> CalendarDay(int y, int m, int d) {
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)},
                            day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return DateChoice{DateChoice::Kind::kDay, date};
}

// MM-DD-YY, as the bulletin shows the date.
std::optional<DateChoice> ShortForm(std::string_view text) {
  // Needs exactly 8 characters, which ParseDate has made sure of; LongForm needs its 10 in the
  // same way.
  if (text[2] != '-' || text[5] != '-') return std::nullopt;
  const std::optional<int> m = Digits(text, 0, 2), d = Digits(text, 3, 2), yy = Digits(text, 6, 2);
  if (!m || !d || !yy) return std::nullopt;
  return CalendarDay(*yy >= 80 ? 1900 + *yy : 2000 + *yy, *m, *d);
}

// YYYY-MM-DD.
std::optional<DateChoice> LongForm(std::string_view text) {
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  const std::optional<int> y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
  // Year 0 is refused by hand because chrono counts it as a valid year.
  if (!y || !m || !d || *y == 0) return std::nullopt;
  return CalendarDay(*y, *m, *d);
}

Options Decided(Options::Ask ask) {
  Options options;
  options.ask = ask;
  return options;
}

Options UsageError(Options::Fault fault, std::string_view culprit) {
  Options options = Decided(Options::Ask::kUsageError);
  options.fault = fault;
  // Copied into the Options, so `culprit` may view an argument or a temporary string.
  options.culprit = culprit;
  return options;
}

bool IsOption(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-'; }

// The value of an option that takes one, as "--name VALUE" or "--name=VALUE";
// false when `arg` is another option. `value` stays unset when the argument
// that should give it is missing.
bool ValueOf(std::string_view name, const std::vector<std::string>& args, size_t* i,
             std::optional<std::string_view>* value) {
  const std::string_view arg = args[*i];
  if (arg == name) {
    // Stepping the index here keeps the caller's loop from reading the value as an argument of its
    // own. With nothing left, the option still matches and the unset value tells the caller.
    if (*i + 1 < args.size()) *value = args[++*i];
    return true;
  }
  // The "=" must follow the name directly, so "--configs" is not taken for "--config". "--config="
  // gives a value that is set but empty, which differs from a missing one.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

std::optional<DateChoice> ParseDate(std::string_view text) {
  if (text == "today") return DateChoice{DateChoice::Kind::kToday, {}};
  if (text == "yesterday") return DateChoice{DateChoice::Kind::kYesterday, {}};
  // The length alone picks the form, and the form then checks the dashes: "tomorrow" also has 8
  // characters and fails on its third.
  if (text.size() == 8) return ShortForm(text);
  if (text.size() == 10) return LongForm(text);
  return std::nullopt;
}

year_month_day DayOf(const DateChoice& choice, year_month_day today) {
  switch (choice.kind) {
    case DateChoice::Kind::kDay:
      return choice.day;
    case DateChoice::Kind::kYesterday:
      // Goes through a plain count of days, which carries over month and year ends: 2024-03-01
      // gives 2024-02-29.
      return year_month_day{std::chrono::sys_days{today} - std::chrono::days{1}};
    case DateChoice::Kind::kToday:
      break;
  }
  return today;
}

std::string ReportDateOf(year_month_day date) {
  return ReportDate(static_cast<int>(date.year()), static_cast<int>(unsigned{date.month()}),
                    static_cast<int>(unsigned{date.day()}));
}

Options ReadOptions(const std::vector<std::string>& args, bool slash_question_is_help) {
  // Tested before the loop, where "/?" would be an operand because it does not begin with "-".
  if (slash_question_is_help && args.size() == 1 && args[0] == "/?") {
    return Decided(Options::Ask::kHelp);
  }
  Options options;
  bool ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (ended || !IsOption(arg)) {
      options.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      ended = true;
    } else if (arg == "-h" || arg == "--help") {
      return Decided(Options::Ask::kHelp);
    } else if (arg == "--version") {
      return Decided(Options::Ask::kVersion);
    } else if (std::optional<std::string_view> value; ValueOf("--date", args, &i, &value)) {
      // `arg` was bound before ValueOf moved the index, so it still names the option. `value`
      // stays in scope for the branches below, and is still unset there because ValueOf leaves it
      // alone when it returns false.
      if (!value) return UsageError(Options::Fault::kDateMissing, arg);
      options.date = ParseDate(*value);
      // Judged as soon as it is read, so a bad date wins over a later --help.
      if (!options.date) return UsageError(Options::Fault::kInvalidDate, *value);
    } else if (ValueOf("--config", args, &i, &value)) {
      if (!value) return UsageError(Options::Fault::kFileMissing, arg);
      options.config = *value;
    } else if (ValueOf("--log", args, &i, &value)) {
      if (!value) return UsageError(Options::Fault::kFileMissing, arg);
      options.log_file = *value;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else {
      return UsageError(Options::Fault::kUnknownOption, arg);
    }
  }
  // The log and the bulletin, or neither: the empty command line.
  if (!options.operands.empty() && options.operands.size() != 2) {
    // Reached only if no option decided earlier: "A" with "--help" has already returned the help,
    // though one name is too few.
    return UsageError(Options::Fault::kNameCount, std::to_string(options.operands.size()));
  }
  return options;
}

}  // namespace quarl
