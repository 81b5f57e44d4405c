// QUARL.CFG: the board's name on its first line, then one exclusion text a line.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "line_reader.h"
#include "text_search.h"

namespace quarl {

inline constexpr std::string_view kConfigFileName = "QUARL.CFG";

struct Configuration {
  std::string bbs_name;
  TextList exclusions;            // in file order; blank lines are entries too
  bool exclusion_active = false;  // set when the file has a second line
};

// The exclusion test of a configuration, for the many lines of a log: the
// entries are made into one set once, however many there are.
class ExclusionTest {
 public:
  explicit ExclusionTest(const Configuration& config);
  // True when some entry occurs in the line (an empty entry occurs in any line
  // but an empty one). Always false while exclusion_active is not set.
  bool Excludes(std::string_view line) const { return entries_.In(line); }

 private:
  TextSet entries_;  // empty while no exclusion is active
};

// Reads the open configuration file, echoing on the console as it goes: the
// banner, then the board, log and bulletin lines, then the areas. A UTF-8
// byte order mark first in the file, as Windows editors write one, is no
// part of the board's name. An entry that is empty or only blanks is kept,
// and `warn` gets a warning line for it as it is read, which names the file
// as `name` says. An empty file, and a line too long, fail with the words
// of what was found.
Configuration ReadConfiguration(LineReader& file, Console& console, std::string_view log_path,
                                std::span<const std::string> bulletin_files,
                                const std::function<void(std::string_view line)>& warn = {},
                                std::string_view name = kConfigFileName);

}  // namespace quarl
