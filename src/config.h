// QUARL.CFG: the board's name on its first line, then one exclusion text a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "files.h"

namespace quarl {

inline constexpr std::string_view kConfigFileName = "QUARL.CFG";

struct Configuration {
  std::string bbs_name;
  std::vector<std::string> exclusions;  // in file order; blank lines are entries too
  bool exclusion_active = false;        // set when the file has a second line

  // True when some entry occurs in the line (an empty entry occurs in any line).
  bool Excludes(std::string_view line) const;
};

// Reads the open configuration file, echoing on the console as it goes: the
// banner, then the board, log and bulletin lines, then the areas.
Configuration ReadConfiguration(LineReader& file, Console& console, std::string_view log_path,
                                std::string_view bulletin_base);

}  // namespace quarl
