#include "config.h"

#include "report.h"

namespace quarl {

namespace {
const TextList kNoEntries;
}  // namespace

ExclusionTest::ExclusionTest(const Configuration& config)
    : entries_(config.exclusion_active ? config.exclusions : kNoEntries) {}

Configuration ReadConfiguration(LineReader& file, Console& console, std::string_view log_path,
                                std::span<const std::string> bulletin_files,
                                const std::function<void(std::string_view line)>& warn) {
  Configuration config;
  ShowBanner(console);
  // The name line is read before any end test, so an empty file fails here,
  // after the banner.
  config.bbs_name.assign(file.ReadLine());
  ShowRunInfo(console, config.bbs_name, log_path, bulletin_files);
  if (file.AtEnd()) {
    ShowAllAreas(console);
    return config;
  }
  config.exclusion_active = true;
  // The board's name is line 1.
  for (int64_t line_number = 2; !file.AtEnd(); ++line_number) {
    const std::string_view entry = file.ReadLine();
    config.exclusions.push_back(entry);
    ShowAreaLine(console, entry);
    // A blank is byte 32 alone, a tab is not.
    if (warn && entry.find_first_not_of(' ') == std::string::npos) {
      warn(BlankEntryWarning(line_number));
    }
  }
  return config;
}

}  // namespace quarl
