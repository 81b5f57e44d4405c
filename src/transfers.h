// A transfer as the scan of the log finds it and the bulletins list it, and
// the sink that takes them in log order.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quarl {

inline constexpr std::string_view kDownloaded = "Downloaded";
inline constexpr std::string_view kUploaded = "Uploaded";

// A caller's name as the records of a session share it: one copy, so that a
// long name listed with many transfers is held once.
class UserName {
 public:
  UserName() = default;
  explicit UserName(std::string_view name)
      : text_(name.empty() ? nullptr : std::make_shared<const std::string>(name)) {}
  const std::string& text() const { return text_ ? *text_ : Nobody(); }
  operator const std::string&() const { return text(); }
  operator std::string_view() const { return text(); }
  bool empty() const { return text_ == nullptr; }
  // Whether both hold the one copy (or both none): then making one the other
  // changes nothing, and need not touch the count of its holders, which
  // threads share.
  bool Shares(const UserName& other) const { return text_ == other.text_; }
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
// taker copies what it needs. A record with an empty user is never listed; it
// only splits the transfers of the caller before it from those after it.
class TransferSink {
 public:
  virtual ~TransferSink() = default;
  virtual void Take(const TransferRecord& record) = 0;
};

}  // namespace quarl
