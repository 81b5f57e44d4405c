// The names the run gives its bulletin files, for the tests of the lines that
// name them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarl::testing_util {

// The colour bulletin, then the plain one, of the base name `base`.
inline std::vector<std::string> BulletinFiles(std::string_view base) {
  return {std::string(base) + ".SCR", std::string(base) + ".BBS"};
}

}  // namespace quarl::testing_util
