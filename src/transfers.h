// The table of transfers: what the scan of the log finds and the bulletins list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Takes the records of a scan one at a time, in log order, each one whole
// (an upload with the description it got). A record taken is not kept: the
// taker copies what it needs.
class TransferSink {
 public:
  virtual ~TransferSink() = default;
  virtual void Take(const TransferRecord& record) = 0;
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

}  // namespace quarl
