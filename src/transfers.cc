#include "transfers.h"

namespace quarl {

TransferTable::TransferTable() : slots_(1) {}

TransferRecord& TransferTable::Add(const UserName& user, std::string_view file_name,
                                   std::string_view kind) {
  if (user.empty()) {
    // Slot 0 is never written: a run right at the start takes slot 1.
    if (EndsWithUnlistedRecord()) return slots_.back();
    slots_.push_back({{}, {}, kind, {}});
  } else {
    slots_.push_back({user, std::string(file_name), kind, {}});
  }
  return slots_.back();
}

}  // namespace quarl
