/*
 * Turns a DOS error code into the program's error number and into words for the user. Both lookups
 * search one constant table, so a code's number and its message stay side by side. The number
 * depends on the operation only where the table leaves it open, while the message depends on the
 * code alone. A code missing from the table still gets an answer from both.
 */
#include "dos_errors.h"

#include "error.h"

namespace quarl {

namespace {

struct Entry {
  int code;
  int number;  // 0: by the operation
  const char* message;
};
// A row with number 0 is there for its message alone. Codes must stay unique, since the search
// stops at the first match.
constexpr Entry kTable[] = {
    {1, 0, "Invalid function"},
    {2, err::kFileNotFound, "File not found"},
    {3, err::kPathNotFound, "Path not found"},
    {4, err::kTooManyFiles, "Too many open files"},
    {5, err::kPathFileAccess, "Access denied"},
    {6, 0, "Invalid handle"},
    {8, err::kOutOfMemory, "Insufficient memory"},
    {12, 0, "Invalid access code"},
    {15, err::kDeviceUnavailable, "Invalid drive"},
    {16, 0, "Attempt to remove the current directory"},
    {17, 0, "Not same device"},
    {18, 0, "No more files"},
    {19, err::kPermissionDenied, "Write protect error"},
    {20, err::kDeviceUnavailable, "Invalid unit"},
    {21, err::kDriveNotReady, "Drive not ready"},
    {22, err::kDeviceIo, "Invalid device request"},
    {23, err::kUnreadableMedium, "Data error (CRC)"},
    {24, err::kDeviceIo, "Invalid device request parameters"},
    {25, err::kUnreadableMedium, "Seek error"},
    {26, err::kUnreadableMedium, "Invalid media type"},
    {27, err::kUnreadableMedium, "Sector not found"},
    {28, err::kDeviceIo, "Printer out of paper"},
    {29, err::kDeviceIo, "Write fault"},
    {30, err::kDeviceIo, "Read fault"},
    {31, err::kDeviceIo, "General failure"},
    {32, err::kPermissionDenied, "Sharing violation"},
    {33, err::kPermissionDenied, "Lock violation"},
    {34, err::kDriveNotReady, "Invalid disk change"},
    {36, err::kPermissionDenied, "Sharing buffer overflow"},
    {39, err::kDiskFull, "Insufficient disk space"},
    {50, err::kDeviceUnavailable, "Network request not supported"},
    {53, err::kDeviceUnavailable, "Network path not found"},
    {65, err::kPathFileAccess, "Network access denied"},
    {67, err::kDeviceUnavailable, "Network name not found"},
    {80, 0, "File exists"},
    {82, err::kTooManyFiles, "Cannot make directory entry"},
    {83, err::kDeviceIo, "Fail on INT 24"},
    {87, 0, "Invalid parameter"},
};

// Returns null for an unlisted code, so callers must test the result before using it. The pointer
// stays valid for the whole run because the table is constant.
const Entry* Find(int code) {
  for (const Entry& entry : kTable) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

int DosErrorNumber(int code, Operation operation) {
  // A missing file is a failure of reading; a bulletin that DOS will not
  // make for that reason (a drive that holds no files of its own) is any
  // other refusal of an output open.
  if (code == 2 && operation == Operation::kOutputOpen) return err::NumberFor(operation);
  // Code 5 gives 75 whatever the operation. Code 80 is listed with 0 and code 99 is not listed, so
  // both fall through to the operation's number, 67 for an output open.
  if (const Entry* entry = Find(code); entry != nullptr && entry->number != 0) {
    return entry->number;
  }
  return err::NumberFor(operation);
}

std::string DosMessage(int code) {
  // The entry's number is not looked at here: code 80 still reads "File exists", while 99 becomes
  // "DOS error 99".
  if (const Entry* entry = Find(code); entry != nullptr) return entry->message;
  return "DOS error " + std::to_string(code);
}

}  // namespace quarl
