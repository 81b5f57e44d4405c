#include "scan.h"

namespace quarl {
// Placeholder: the scanner is being written.
TransferTable::TransferTable() : slots_(1) {}
TransferRecord& TransferTable::Add(std::string_view user, std::string_view file_name,
                                   std::string_view kind) {
  slots_.push_back({std::string(user), std::string(file_name), kind, {}});
  return slots_.back();
}
TransferTable ScanActivityLog(LineReader&, std::string_view, const Configuration&, Console&) {
  return {};
}
}  // namespace quarl
