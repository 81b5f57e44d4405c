// The real disk through DOS calls: names checked by the program's DOS rules,
// then resolved by DOS itself (its drives, "." and "..", the cut to 8.3,
// upper case, its devices), which also tells one file from another.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ascii.h"
#include "dos/calls.h"
#include "dos/runtime/loader.h"
#include "dos/seam.h"
#include "dos_names.h"
#include "error.h"

namespace quarl::dos {

void Fail(int code, Operation operation, std::string_view shown) {
  throw Error(DosErrorNumber(code, operation), shown, code);
}

namespace {

constexpr int kInvalidDrive = 15, kAccessDenied = 5, kFileNotFound = 2;
constexpr uint16_t kDevice = 0x80;

// How many directories below its root the current directory of a drive
// lies (0 for the current drive); -1 when DOS does not say.
int CurrentDepth(int drive) {
  Registers r;
  r.eax = 0x4700;
  r.edx = static_cast<uint32_t>(drive);
  r.ds = TransferSegment();
  r.esi = 0;
  Interrupt(0x21, r);
  if (r.carry()) return -1;
  const std::string_view path(Transfer(), strnlen(Transfer(), 64));
  if (path.empty()) return 0;
  return static_cast<int>(std::count(path.begin(), path.end(), '\\')) + 1;
}

// Whether DOS has the drive (1 for A:), asked of its driver, which needs no
// disk in it.
bool DriveExists(int drive) {
  Registers r;
  r.eax = 0x4408;
  r.ebx = static_cast<uint32_t>(drive);
  Interrupt(0x21, r);
  return !(r.carry() && (r.eax & 0xFFFF) == kInvalidDrive);
}

bool IsDevice(uint16_t handle) {
  uint16_t info = 0;
  return DeviceInfo(handle, &info) == 0 && (info & kDevice) != 0;
}

// KYBD:, SCRN: and CONS: are the program's standard input and output: the
// screen is always written raw; the keyboard is read by the disk rules when
// it was redirected from a file.
Location StandardStream(bool keyboard) {
  Location where;
  where.path = "CON";
  where.stream = keyboard ? Location::Stream::kStandardInput : Location::Stream::kStandardOutput;
  where.identity = keyboard ? "standard input" : "standard output";
  where.exists = true;
  where.device = !keyboard || IsDevice(0);
  return where;
}

// DOS keeps its names in upper case: a part that is there is named so. The
// drive too.
std::string NameOnDisk(std::string shown, bool for_output) {
  size_t prefix = shown.size() >= 2 && shown[1] == ':' ? 2 : 0;
  if (prefix < shown.size() && (shown[prefix] == '\\' || shown[prefix] == '/')) ++prefix;
  shown.replace(0, prefix, AsciiUpper(shown.substr(0, prefix)));
  return NameOnDiskBy(
      shown, prefix, for_output,
      [](const std::string& directory, const std::string& part) -> std::optional<std::string> {
        uint16_t attributes = 0;
        if (GetAttributes(directory + part, &attributes) != 0) return std::nullopt;
        return AsciiUpper(part);
      });
}

Location LocateShown(const std::string& shown, bool for_output) {
  const DosName name = ClassifyDosName(shown);
  if (name.device != nullptr && (name.device->kind == Device::Kind::kKeyboard ||
                                 name.device->kind == Device::Kind::kScreen)) {
    return StandardStream(name.device->kind == Device::Kind::kKeyboard);
  }
  const Operation open = for_output ? Operation::kOutputOpen : Operation::kInputOpen;
  if (name.drive != 0 && !DriveExists(name.drive)) Fail(kInvalidDrive, open, shown);
  if ((name.root == DosName::Root::kRelative || name.root == DosName::Root::kDriveRelative) &&
      name.climb > 0) {
    const int depth = CurrentDepth(name.root == DosName::Root::kDriveRelative ? name.drive : 0);
    if (depth >= 0 && name.climb > depth) {
      throw Error(err::kBadFileNameForm, shown, 0, kClimbsAboveRoot);
    }
  }
  Location where;
  if (const int e = Truename(name.path, &where.path); e != 0) Fail(e, open, shown);
  where.identity = where.path;
  // Opening tells a device (which opens whatever its name), a missing file
  // from a missing directory, and a directory (which does not open).
  uint16_t handle = 0;
  if (const int e = dos::Open(where.path, kRead | kDenyNone, &handle); e != 0) {
    // A bulletin not there yet is made; its directory must be.
    if (e == kFileNotFound && for_output) return where;
    uint16_t attributes = 0;
    if (e == kAccessDenied && GetAttributes(where.path, &attributes) == 0 &&
        (attributes & kDirectory) != 0) {
      Fail(kAccessDenied, open, shown);  // a directory where a file should be
    }
    Fail(e, open, shown);
  }
  where.device = IsDevice(handle);
  Close(handle);
  where.exists = true;
  if (where.device) {
    where.identity = "device " + where.path;
    return where;
  }
  uint16_t attributes = 0;
  if (const int e = GetAttributes(where.path, &attributes); e != 0) Fail(e, open, shown);
  // A read-only bulletin binds everyone: access denied.
  if (for_output && (attributes & kReadOnly) != 0) Fail(kAccessDenied, open, shown);
  return where;
}

std::unique_ptr<ByteSource> OpenForReading(const Location& where) {
  if (where.stream == Location::Stream::kStandardInput) {
    return MakeHandleSource(0, false, where.device, where.name);
  }
  uint16_t handle = 0;
  // The board goes on writing its log while it is read.
  if (const int e = dos::Open(where.path, kRead | kDenyNone, &handle); e != 0) {
    Fail(e, Operation::kInputOpen, where.name);
  }
  return MakeHandleSource(handle, true, where.device || IsDevice(handle), where.name);
}

}  // namespace

FileSystem& Disk() {
  static SystemDisk disk(LocateShown, OpenForReading, dos::OpenOutput, NameOnDisk);
  return disk;
}

}  // namespace quarl::dos
