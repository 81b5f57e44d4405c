#include "config.h"

#include <cstring>

namespace quarl {

bool LineContains(std::string_view line, std::string_view text) {
  if (text.empty()) return !line.empty();
  if (text.size() > line.size()) return false;
  // Most places where the first byte matches fail on the second; only the
  // rest goes to a full compare.
  const char* at = line.data();
  const char* const last = line.data() + (line.size() - text.size());
  while (at <= last) {
    at = static_cast<const char*>(std::memchr(at, text[0], last - at + 1));
    if (at == nullptr) return false;
    if (text.size() == 1 ||
        (at[1] == text[1] && std::memcmp(at + 2, text.data() + 2, text.size() - 2) == 0)) {
      return true;
    }
    ++at;
  }
  return false;
}

bool Configuration::Excludes(std::string_view line) const {
  if (!exclusion_active) return false;
  for (const std::string& entry : exclusions) {
    if (LineContains(line, entry)) return true;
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
