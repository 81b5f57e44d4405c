// QUARL.CFG: the board's name on its first line, then one exclusion text a line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "line_reader.h"
#include "text_search.h"

namespace quarl {

inline constexpr std::string_view kConfigFileName = "QUARL.CFG";

class ExclusionTest;

struct Configuration {
  std::string bbs_name;
  TextList exclusions;            // in file order; blank lines are entries too
  bool exclusion_active = false;  // set when the file has a second line

  // True when some entry occurs in the line (an empty entry occurs in any line
  // but an empty one). Always false while exclusion_active is not set. The
  // test is made on the first call and kept: the entries are not to change
  // after that.
  bool Excludes(std::string_view line) const;

 private:
  // A copy makes its own test again, from what it holds by then.
  struct KeptTest {
    KeptTest() = default;
    KeptTest(const KeptTest&) {}
    KeptTest& operator=(const KeptTest&) {
      test.reset();
      return *this;
    }
    std::shared_ptr<const ExclusionTest> test;
  };
  mutable KeptTest kept_;
};

// The exclusion test of a configuration, for the many lines of a log: the
// entries are made into one set once, however many there are.
class ExclusionTest {
 public:
  explicit ExclusionTest(const Configuration& config);
  bool Excludes(std::string_view line) const { return entries_.In(line); }

 private:
  TextSet entries_;  // empty while no exclusion is active
};

// Reads the open configuration file, echoing on the console as it goes: the
// banner, then the board, log and bulletin lines, then the areas. An entry
// that is empty or only blanks is kept, and `warn` gets a warning line for it
// as it is read.
Configuration ReadConfiguration(LineReader& file, Console& console, std::string_view log_path,
                                std::string_view bulletin_base,
                                const std::function<void(std::string_view line)>& warn = {});

}  // namespace quarl
