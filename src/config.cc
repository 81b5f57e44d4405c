#include "config.h"

#include "report.h"

namespace quarl {

namespace {
const TextList kNoEntries;
}  // namespace

ExclusionTest::ExclusionTest(const Configuration& config)
    : entries_(config.exclusion_active ? config.exclusions : kNoEntries) {}

bool Configuration::Excludes(std::string_view line) const {
  if (kept_.test == nullptr) kept_.test = std::make_shared<const ExclusionTest>(*this);
  return kept_.test->Excludes(line);
}

Configuration ReadConfiguration(LineReader& file, Console& console, std::string_view log_path,
                                std::string_view bulletin_base) {
  Configuration config;
  ShowBanner(console);
  // The name line is read before any end test, so an empty file fails here,
  // after the banner.
  config.bbs_name.assign(file.ReadLine());
  ShowRunInfo(console, config.bbs_name, log_path, bulletin_base);
  if (file.AtEnd()) {
    ShowAllAreas(console);
    return config;
  }
  config.exclusion_active = true;
  while (!file.AtEnd()) {
    const std::string_view entry = file.ReadLine();
    config.exclusions.push_back(entry);
    ShowAreaLine(console, entry);
  }
  return config;
}

}  // namespace quarl
