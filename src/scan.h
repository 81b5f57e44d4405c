// The activity log scanner and the table of transfers it fills.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "console.h"
#include "line_reader.h"

namespace quarl {

inline constexpr std::string_view kDownloaded = "Downloaded";
inline constexpr std::string_view kUploaded = "Uploaded";

// A caller's name as the table keeps it: every record of a session shares
// one copy, so a long name listed with many transfers is held once.
class UserName {
 public:
  UserName() = default;
  explicit UserName(std::string_view name)
      : text_(name.empty() ? nullptr : std::make_shared<const std::string>(name)) {}
  const std::string& text() const { return text_ ? *text_ : Nobody(); }
  operator const std::string&() const { return text(); }
  operator std::string_view() const { return text(); }
  bool empty() const { return text_ == nullptr; }
  friend bool operator==(const UserName& a, const UserName& b) {
    return a.text_ == b.text_ || a.text() == b.text();
  }
  friend bool operator==(const UserName& a, std::string_view b) { return a.text() == b; }

 private:
  static const std::string& Nobody() {
    static const std::string nobody;
    return nobody;
  }
  std::shared_ptr<const std::string> text_;
};

struct TransferRecord {
  UserName user;
  std::string file_name;
  std::string_view kind;  // kDownloaded or kUploaded
  std::string description;
};

// Slot 0 is always empty; records follow in log order, in slots 1 to
// TransferCount. A record with an empty user is never listed, and all the
// listing asks of it is that its user is empty; so it is kept without file
// name or description, and a run of such records shares one slot. A log that
// is never purged then costs memory only for the transfers that are listed.
class TransferTable {
 public:
  TransferTable();
  // Appends a record and returns it, for the description to be filled in.
  // For an empty user the slot returned may be shared: leave it as it is.
  TransferRecord& Add(const UserName& user, std::string_view file_name, std::string_view kind);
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

// One pass over the log from its first line to its end. Each line read by the
// pass (a skipped sysop session aside) redraws the ProgressLine with its
// count, except the two lines read after an upload's first follow-up line.
TransferTable ScanActivityLog(LineReader& log, std::string_view report_date,
                              const Configuration& config, Console& console);

}  // namespace quarl
