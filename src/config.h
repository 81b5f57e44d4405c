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

  // True when some entry occurs in the line (an empty entry occurs in any line
  // but an empty one). Always false while exclusion_active is not set.
  bool Excludes(std::string_view line) const;
};

// Whether the text occurs in the line, byte for byte and case and all. The
// empty text occurs in every line but an empty one.
bool LineContains(std::string_view line, std::string_view text);

// Reads the open configuration file, echoing on the console as it goes: the
// banner, then the board, log and bulletin lines, then the areas.
Configuration ReadConfiguration(LineReader& file, Console& console, std::string_view log_path,
                                std::string_view bulletin_base);

}  // namespace quarl
