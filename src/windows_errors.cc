#include "windows_errors.h"

#include "error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quarl {

namespace {

// The codes are written as numbers so that every build holds the same table;
// a Windows build checks each against the system's own name for it.
struct Entry {
  std::uint32_t code;
  int number;
};
constexpr Entry kTable[] = {
    {2, err::kFileNotFound},        // ERROR_FILE_NOT_FOUND
    {3, err::kPathNotFound},        // ERROR_PATH_NOT_FOUND
    {267, err::kPathNotFound},      // ERROR_DIRECTORY
    {5, err::kPathFileAccess},      // ERROR_ACCESS_DENIED
    {32, err::kPermissionDenied},   // ERROR_SHARING_VIOLATION
    {33, err::kPermissionDenied},   // ERROR_LOCK_VIOLATION
    {19, err::kPermissionDenied},   // ERROR_WRITE_PROTECT
    {21, err::kDriveNotReady},      // ERROR_NOT_READY
    {112, err::kDiskFull},          // ERROR_DISK_FULL
    {39, err::kDiskFull},           // ERROR_HANDLE_DISK_FULL
    {123, err::kBadFileNameForm},   // ERROR_INVALID_NAME
    {206, err::kBadFileNameForm},   // ERROR_FILENAME_EXCED_RANGE
    {161, err::kBadFileNameForm},   // ERROR_BAD_PATHNAME
    {15, err::kDeviceUnavailable},  // ERROR_INVALID_DRIVE
    {53, err::kDeviceUnavailable},  // ERROR_BAD_NETPATH
    {67, err::kDeviceUnavailable},  // ERROR_BAD_NET_NAME
    {4, err::kTooManyFiles},        // ERROR_TOO_MANY_OPEN_FILES
    {8, err::kOutOfMemory},         // ERROR_NOT_ENOUGH_MEMORY
    {14, err::kOutOfMemory},        // ERROR_OUTOFMEMORY
};

#ifdef _WIN32
static_assert(ERROR_FILE_NOT_FOUND == 2);
static_assert(ERROR_PATH_NOT_FOUND == 3);
static_assert(ERROR_DIRECTORY == 267);
static_assert(ERROR_ACCESS_DENIED == 5);
static_assert(ERROR_SHARING_VIOLATION == 32);
static_assert(ERROR_LOCK_VIOLATION == 33);
static_assert(ERROR_WRITE_PROTECT == 19);
static_assert(ERROR_NOT_READY == 21);
static_assert(ERROR_DISK_FULL == 112);
static_assert(ERROR_HANDLE_DISK_FULL == 39);
static_assert(ERROR_INVALID_NAME == 123);
static_assert(ERROR_FILENAME_EXCED_RANGE == 206);
static_assert(ERROR_BAD_PATHNAME == 161);
static_assert(ERROR_INVALID_DRIVE == 15);
static_assert(ERROR_BAD_NETPATH == 53);
static_assert(ERROR_BAD_NET_NAME == 67);
static_assert(ERROR_TOO_MANY_OPEN_FILES == 4);
static_assert(ERROR_NOT_ENOUGH_MEMORY == 8);
static_assert(ERROR_OUTOFMEMORY == 14);
#endif

}  // namespace

int WindowsErrorNumber(std::uint32_t code, Operation operation) {
  for (const Entry& entry : kTable) {
    if (entry.code == code) return entry.number;
  }
  return err::NumberFor(operation);
}

}  // namespace quarl
