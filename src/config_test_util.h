// One line's exclusion test, for the tests that ask it of a single line.
#pragma once

#include <string_view>

#include "config.h"

namespace quarl::testing_util {

inline bool Excludes(const Configuration& config, std::string_view line) {
  return ExclusionTest(config).Excludes(line);
}

}  // namespace quarl::testing_util
