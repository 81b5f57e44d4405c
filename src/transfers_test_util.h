// The records of a scan kept in a table, for the tests that look at them all
// at once and for the bulletins written from them.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "console.h"
#include "line_reader.h"
#include "scan.h"
#include "transfers.h"

namespace quarl {

// Slot 0 is always empty; records follow in log order, in slots 1 to
// TransferCount. A record with an empty user is never listed, and all the
// listing asks of it is that its user is empty; so it is kept without file
// name or description, and a run of such records shares one slot.
class TransferTable {
 public:
  TransferTable() : slots_(1) {}
  // Appends a record and returns it, for the description to be filled in.
  // For an empty user the slot returned may be shared: leave it as it is.
  TransferRecord& Add(const UserName& user, std::string_view file_name, std::string_view kind) {
    if (user.empty()) {
      // Slot 0 is never written: a run right at the start takes slot 1.
      if (EndsWithUnlistedRecord()) return slots_.back();
      slots_.push_back({{}, {}, kind, {}});
    } else {
      slots_.push_back({user, std::string(file_name), kind, {}});
    }
    return slots_.back();
  }
  TransferRecord& Add(std::string_view user, std::string_view file_name, std::string_view kind) {
    return Add(UserName(user), file_name, kind);
  }
  // Whether the last record has an empty user, so that Add for another empty
  // user would return it again and leave the table as it is.
  bool EndsWithUnlistedRecord() const { return slots_.size() > 1 && slots_.back().user.empty(); }
  int64_t TransferCount() const { return static_cast<int64_t>(slots_.size()) - 1; }
  const TransferRecord& Slot(int64_t index) const { return slots_[index]; }

 private:
  std::vector<TransferRecord> slots_;
};

// The scan of the log with its records kept in a table.
inline TransferTable ScanActivityLog(LineReader& log, std::string_view report_date,
                                     const Configuration& config, Console& console) {
  struct Fill : TransferSink {
    void Take(const TransferRecord& record) override {
      TransferRecord& slot = table.Add(record.user, record.file_name, record.kind);
      if (!record.user.empty()) slot.description = record.description;
    }
    TransferTable table;
  } fill;
  ScanActivityLog(log, report_date, config, console, fill);
  return std::move(fill.table);
}

}  // namespace quarl
