#include "config.h"

#include "report.h"

namespace quarl {

namespace {
const std::vector<std::string> kNoEntries;
}  // namespace

ExclusionTest::ExclusionTest(const Configuration& config)
    : entries_(config.exclusion_active ? config.exclusions : kNoEntries) {}

Configuration ReadConfiguration(LineReader& file, Console& console, std::string_view log_path,
                                std::span<const std::string> bulletin_files) {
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
  while (!file.AtEnd()) {
    const std::string& entry = config.exclusions.emplace_back(file.ReadLine());
    ShowAreaLine(console, entry);
  }
  return config;
}

}  // namespace quarl
