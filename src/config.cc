#include "config.h"

namespace quarl {

bool Configuration::Excludes(std::string_view line) const {
  if (!exclusion_active) return false;
  for (const std::string& entry : exclusions) {
    // An empty entry occurs in every line that is not empty itself.
    if (entry.empty() ? !line.empty() : line.find(entry) != std::string_view::npos) return true;
  }
  return false;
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
    const std::string& entry = config.exclusions.emplace_back(file.ReadLine());
    ShowAreaLine(console, entry);
  }
  return config;
}

}  // namespace quarl
