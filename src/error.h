// The one way a step of the run fails: an Error carrying its DOS error number,
// the file it concerns and the system's own reason, where there are such. It
// travels up to the single trap in the run sequence, which shows the report.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace quarl {

// Error numbers the program raises, with the condition each names.
namespace err {
constexpr int kIllegalCall = 5;         // a bad count or a line that is too long
constexpr int kOutOfMemory = 7;         // an allocation failed
constexpr int kBadFileName = 52;        // empty name; channel not open or out of range
constexpr int kFileNotFound = 53;       // input file missing, or an input open refused
constexpr int kBadFileMode = 54;        // writing a channel opened for reading
constexpr int kFileAlreadyOpen = 55;    // channel in use, or the same file open twice
constexpr int kDeviceIo = 57;           // a device refused a read or write
constexpr int kDiskFull = 61;           // the disk filled while writing
constexpr int kInputPastEnd = 62;       // a line read when no byte remains
constexpr int kBadFileNameForm = 64;    // a name the file layer does not accept
constexpr int kTooManyFiles = 67;       // no handle, or another refusal of an output open
constexpr int kDeviceUnavailable = 68;  // no such drive or device
constexpr int kPermissionDenied = 70;   // read-only file system, busy file
constexpr int kDriveNotReady = 71;
constexpr int kUnreadableMedium = 72;  // a disk whose data cannot be read
constexpr int kPathFileAccess = 75;    // access refused; a directory where a file should be
constexpr int kPathNotFound = 76;      // a directory of the path does not exist

// The words for a line longer than the reader takes; `number` counts the
// file's lines from 1.
inline std::string LineTooLong(int64_t number) {
  return "line " + std::to_string(number) + " is longer than 32,766 bytes";
}

// What the program was doing when a system refused it, for a code of the
// system's own that has no number of its own.
enum class Operation {
  kInputOpen,       // opening the log or QUARL.CFG
  kOutputOpen,      // creating a bulletin, its temporary or its copy
  kDiskTransfer,    // reading, writing, flushing or renaming a disk file
  kDeviceTransfer,  // reading or writing a device
};

// The number for that kind of failure.
constexpr int NumberFor(Operation operation) {
  switch (operation) {
    case Operation::kInputOpen:
      return kFileNotFound;
    case Operation::kOutputOpen:
      return kTooManyFiles;
    case Operation::kDiskTransfer:
      return kPathFileAccess;
    case Operation::kDeviceTransfer:
      return kDeviceIo;
  }
  return kDeviceIo;
}
}  // namespace err

class Error : public std::exception {
 public:
  // `file` is the name as the console shows it, empty when no file is
  // concerned or none is known; `system_error` is the errno that the system
  // gave for the failure, 0 when the program found it by its own rules;
  // `reason` says in words what the program's own rule refused, where the
  // error's text would not say it.
  explicit Error(int number, std::string_view file = {}, int system_error = 0,
                 std::string_view reason = {})
      : number_(number), file_(file), system_error_(system_error), reason_(reason) {}
  int number() const { return number_; }
  const std::string& file() const { return file_; }
  int system_error() const { return system_error_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return "quarl: run abandoned"; }
  // The same failure, told in the words of what the program found.
  Error WithReason(std::string_view reason) const {
    return Error(number_, file_, system_error_, reason);
  }

 private:
  int number_;
  std::string file_;
  int system_error_;
  std::string reason_;
};

}  // namespace quarl
