#include "config.h"

namespace quarl {
// Placeholder: the configuration reader is being written.
bool Configuration::Excludes(std::string_view) const { return false; }
Configuration ReadConfiguration(LineReader&, Console&, std::string_view, std::string_view) {
  return {};
}
}  // namespace quarl
