#include "dos_errors.h"

#include <gtest/gtest.h>

#include "error.h"

namespace quarl {
namespace {

constexpr Operation kOperations[] = {
    Operation::kInputOpen,
    Operation::kOutputOpen,
    Operation::kDiskTransfer,
    Operation::kDeviceTransfer,
};

// Each code with a condition of its own gives its number whatever was being
// done: the file and path, the drive and unit, the medium, the sharing, the
// full disk and the full directory.
TEST(DosErrorsTest, NamedCodesGiveTheirNumberInEveryOperation) {
  struct Case {
    int code;
    int number;
  };
  const Case kCases[] = {
      {3, 76},  {4, 67},  {5, 75},  {8, 7},   {15, 68}, {19, 70}, {20, 68}, {21, 71},
      {22, 57}, {23, 72}, {25, 72}, {27, 72}, {28, 57}, {29, 57}, {30, 57}, {31, 57},
      {32, 70}, {33, 70}, {34, 71}, {39, 61}, {53, 68}, {67, 68}, {82, 67},
  };
  for (const Case& c : kCases) {
    for (Operation operation : kOperations) {
      EXPECT_EQ(DosErrorNumber(c.code, operation), c.number)
          << "code " << c.code << " in operation " << static_cast<int>(operation);
    }
  }
}

// A missing file is 53 where a file is read; DOS's answer to an output open
// that it refuses for that reason is any other refusal there: 67.
TEST(DosErrorsTest, FileNotFoundIsAnyOtherRefusalForAnOutputOpen) {
  EXPECT_EQ(DosErrorNumber(2, Operation::kInputOpen), 53);
  EXPECT_EQ(DosErrorNumber(2, Operation::kOutputOpen), 67);
  EXPECT_EQ(DosErrorNumber(2, Operation::kDiskTransfer), 53);
  EXPECT_EQ(DosErrorNumber(2, Operation::kDeviceTransfer), 53);
}

// Any other code: 53 for an input open, 67 for an output open, 75 for a disk
// file's transfer, 57 for a device's.
TEST(DosErrorsTest, OtherCodesGiveTheNumberOfTheOperation) {
  const int kOthers[] = {0, 1, 6, 12, 17, 18, 80, 87, 255, 65535};
  for (int code : kOthers) {
    EXPECT_EQ(DosErrorNumber(code, Operation::kInputOpen), err::kFileNotFound) << code;
    EXPECT_EQ(DosErrorNumber(code, Operation::kOutputOpen), err::kTooManyFiles) << code;
    EXPECT_EQ(DosErrorNumber(code, Operation::kDiskTransfer), err::kPathFileAccess) << code;
    EXPECT_EQ(DosErrorNumber(code, Operation::kDeviceTransfer), err::kDeviceIo) << code;
  }
}

TEST(DosErrorsTest, MessagesAreDosOwnAndNameUnknownCodesByNumber) {
  EXPECT_EQ(DosMessage(2), "File not found");
  EXPECT_EQ(DosMessage(3), "Path not found");
  EXPECT_EQ(DosMessage(5), "Access denied");
  EXPECT_EQ(DosMessage(21), "Drive not ready");
  EXPECT_EQ(DosMessage(99), "DOS error 99");
}

}  // namespace
}  // namespace quarl
