#include "windows_errors.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "error.h"

namespace quarl {
namespace {

constexpr Operation kOperations[] = {
    Operation::kInputOpen,
    Operation::kOutputOpen,
    Operation::kDiskTransfer,
    Operation::kDeviceTransfer,
};

// Each code the table names gives its number whatever was being done.
TEST(Win32ErrorsTest, NamedCodesGiveTheirNumberInEveryOperation) {
  struct Case {
    std::uint32_t code;
    const char* name;
    int number;
  };
  const Case kCases[] = {
      {2, "ERROR_FILE_NOT_FOUND", 53},      {3, "ERROR_PATH_NOT_FOUND", 76},
      {267, "ERROR_DIRECTORY", 76},         {5, "ERROR_ACCESS_DENIED", 75},
      {32, "ERROR_SHARING_VIOLATION", 70},  {33, "ERROR_LOCK_VIOLATION", 70},
      {19, "ERROR_WRITE_PROTECT", 70},      {21, "ERROR_NOT_READY", 71},
      {112, "ERROR_DISK_FULL", 61},         {39, "ERROR_HANDLE_DISK_FULL", 61},
      {123, "ERROR_INVALID_NAME", 64},      {206, "ERROR_FILENAME_EXCED_RANGE", 64},
      {161, "ERROR_BAD_PATHNAME", 64},      {15, "ERROR_INVALID_DRIVE", 68},
      {53, "ERROR_BAD_NETPATH", 68},        {67, "ERROR_BAD_NET_NAME", 68},
      {4, "ERROR_TOO_MANY_OPEN_FILES", 67}, {8, "ERROR_NOT_ENOUGH_MEMORY", 7},
      {14, "ERROR_OUTOFMEMORY", 7},
  };
  for (const Case& c : kCases) {
    for (Operation operation : kOperations) {
      EXPECT_EQ(WindowsErrorNumber(c.code, operation), c.number)
          << c.name << " in operation " << static_cast<int>(operation);
    }
  }
}

// Any other code: 53 for an input open, 67 for an output open, 75 for a disk
// file's transfer, 57 for a device's.
TEST(Win32ErrorsTest, OtherCodesGiveTheNumberOfTheOperation) {
  const std::uint32_t kOthers[] = {
      0,           // ERROR_SUCCESS: a failure reported without a reason
      1,           // ERROR_INVALID_FUNCTION
      6,           // ERROR_INVALID_HANDLE
      23,          // ERROR_CRC
      31,          // ERROR_GEN_FAILURE
      80,          // ERROR_FILE_EXISTS
      87,          // ERROR_INVALID_PARAMETER
      183,         // ERROR_ALREADY_EXISTS
      1117,        // ERROR_IO_DEVICE
      0xFFFFFFFF,  // beyond every code
  };
  for (std::uint32_t code : kOthers) {
    EXPECT_EQ(WindowsErrorNumber(code, Operation::kInputOpen), err::kFileNotFound) << code;
    EXPECT_EQ(WindowsErrorNumber(code, Operation::kOutputOpen), err::kTooManyFiles) << code;
    EXPECT_EQ(WindowsErrorNumber(code, Operation::kDiskTransfer), err::kPathFileAccess) << code;
    EXPECT_EQ(WindowsErrorNumber(code, Operation::kDeviceTransfer), err::kDeviceIo) << code;
  }
}

}  // namespace
}  // namespace quarl
