#include "config.h"

#include "report.h"

namespace quarl {

namespace {
const TextList kNoEntries;
}  // namespace

ExclusionTest::ExclusionTest(const Configuration& config)
    : entries_(config.exclusion_active ? config.exclusions : kNoEntries) {}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The line numbered `number`; a failure of the line rules says which line.
std::string_view ReadNumberedLine(LineReader& file, int64_t number) {
  try {
    return file.ReadLine();
  } catch (const Error& failure) {
    if (failure.number() == err::kIllegalCall) throw failure.WithReason(err::LineTooLong(number));
    if (failure.number() == err::kInputPastEnd && number == 1) {
      throw failure.WithReason("the file is empty; its first line must name the board");
    }
    throw;
  }
}

}  // namespace

Configuration ReadConfiguration(LineReader& file, Console& console, std::string_view log_path,
                                std::span<const std::string> bulletin_files,
                                const std::function<void(std::string_view line)>& warn,
                                std::string_view name) {
  Configuration config;
  ShowBanner(console);
  // The name line is read before any end test, so an empty file fails here,
  // after the banner.
  std::string_view board = ReadNumberedLine(file, 1);
  if (board.starts_with(kByteOrderMark)) board.remove_prefix(kByteOrderMark.size());
  config.bbs_name.assign(board);
  ShowRunInfo(console, config.bbs_name, log_path, bulletin_files);
  if (file.AtEnd()) {
    ShowAllAreas(console);
    return config;
  }
  config.exclusion_active = true;
  // The board's name is line 1.
  for (int64_t line_number = 2; !file.AtEnd(); ++line_number) {
    const std::string_view entry = ReadNumberedLine(file, line_number);
    config.exclusions.push_back(entry);
    ShowAreaLine(console, entry);
    // A blank is byte 32 alone, a tab is not.
    if (warn && entry.find_first_not_of(' ') == std::string::npos) {
      warn(BlankEntryWarning(name, line_number));
    }
  }
  return config;
}

}  // namespace quarl
