// The real disk through DOS calls: names checked by the program's DOS rules,
// then resolved by DOS itself (its drives, "." and "..", the 8.3 cut, upper
// case, its devices), which also tells one file from another.
#include "disk_dos.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "calls_dos.h"
#include "disk.h"
#include "dos.h"
#include "error.h"
#include "names_win32.h"

namespace quarl {
namespace dos {

void Fail(int code, DosOperation operation, std::string_view shown) {
  throw Error(ErrorNumberForDos(code, operation), shown, code);
}

}  // namespace dos

namespace {

using dos::Fail;

// DOS's longest name, the drive and the zero byte included.
constexpr size_t kLongestName = 128;

// How many directories below its root the current directory of a drive
// lies (0 for the default drive); -1 when DOS does not say.
int CurrentDepth(int drive) {
  dos::Registers r;
  r.eax = 0x4700;
  r.edx = static_cast<uint32_t>(drive);
  r.ds = dos::TransferSegment();
  r.esi = 0;
  dos::Interrupt(0x21, r);
  if (r.carry()) return -1;
  const std::string_view path(dos::Transfer(), strnlen(dos::Transfer(), 64));
  if (path.empty()) return 0;
  return static_cast<int>(std::count(path.begin(), path.end(), '\\')) + 1;
}

// Whether DOS has the drive (1 for A:): asked of the drive's driver, which
// needs no disk in it.
bool DriveExists(int drive) {
  dos::Registers r;
  r.eax = 0x4408;
  r.ebx = static_cast<uint32_t>(drive);
  dos::Interrupt(0x21, r);
  return !(r.carry() && (r.eax & 0xFFFF) == 15);
}

// The rules DOS's names keep that the shared classification leaves out: a
// file's own name has one dot at most, and a name fits DOS's buffers.
void CheckDosName(const std::string& path, std::string_view shown) {
  const size_t slash = path.find_last_of("\\:");
  const std::string_view own =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (std::count(own.begin(), own.end(), '.') > 1 || path.size() >= kLongestName) {
    throw Error(err::kBadFileNameForm, shown);
  }
}

class DosDisk : public FileSystem {
 public:
  Location Locate(std::string_view given, bool for_output) override;
  std::unique_ptr<ByteSource> OpenInput(const Location& where) override;
  std::unique_ptr<OutputFile> OpenOutput(const Location& where) override {
    return dos::OpenDosOutput(where);
  }
};

Location DosDisk::Locate(std::string_view given, bool for_output) {
  const std::string shown(ShownName(given));
  const WindowsName name = ClassifyWindowsName(shown);
  Location where;
  if (name.device && (name.path == "CONIN$" || name.path == "CONOUT$")) {
    // The console by the program's own names: standard input or output.
    // The screen is always written raw; the keyboard is read by the disk
    // rules when it was redirected from a file.
    where.descriptor = name.path == "CONIN$" ? 0 : 1;
    uint16_t info = 0;
    where.path = "CON";
    where.identity = "standard:" + name.path;
    where.exists = true;
    where.device = where.descriptor == 1 || dos::DeviceInfo(0, &info) != 0 || (info & 0x80) != 0;
    return where;
  }
  // Every other name goes to DOS as it is: DOS knows its own devices.
  std::string path(shown);
  std::replace(path.begin(), path.end(), '/', '\\');
  CheckDosName(path, shown);
  const bool relative =
      name.root == WindowsName::Root::kRelative || name.root == WindowsName::Root::kDriveRelative;
  if (relative && name.climb > 0) {
    const int drive =
        name.root == WindowsName::Root::kDriveRelative ? (path[0] & ~0x20) - 'A' + 1 : 0;
    const int depth = CurrentDepth(drive);
    if (depth >= 0 && name.climb > depth) throw Error(err::kBadFileNameForm, shown);
  }
  const DosOperation open = for_output ? DosOperation::kOutputOpen : DosOperation::kInputOpen;
  if (name.root == WindowsName::Root::kDrive || name.root == WindowsName::Root::kDriveRelative) {
    if (!DriveExists((path[0] & ~0x20) - 'A' + 1)) Fail(15, open, shown);
  }
  std::string full;
  if (const int e = dos::Truename(path, &full); e != 0) Fail(e, open, shown);
  where.path = full;
  where.identity = full;
  // Opening tells a device (which opens whatever its name), a missing file
  // from a missing directory, and a directory (which does not open).
  uint16_t handle = 0;
  if (const int e = dos::Open(full, dos::kRead | dos::kDenyNone, &handle); e != 0) {
    // A bulletin not there yet is made; its directory must be.
    if (e == 2 && for_output) return where;
    uint16_t attributes = 0;
    if (e == 5 && dos::GetAttributes(full, &attributes) == 0 &&
        (attributes & dos::kDirectory) != 0) {
      Fail(5, open, shown);  // a directory where a file should be: access denied
    }
    Fail(e, open, shown);
  }
  uint16_t info = 0;
  const bool device = dos::DeviceInfo(handle, &info) == 0 && (info & 0x80) != 0;
  dos::Close(handle);
  where.exists = true;
  if (device) {
    where.identity = "device:" + full;
    where.device = true;
    return where;
  }
  uint16_t attributes = 0;
  if (const int e = dos::GetAttributes(full, &attributes); e != 0) Fail(e, open, shown);
  // A read-only bulletin binds everyone: access denied.
  if (for_output && (attributes & dos::kReadOnly) != 0) Fail(5, open, shown);
  return where;
}

std::unique_ptr<ByteSource> DosDisk::OpenInput(const Location& where) {
  if (where.descriptor >= 0) {
    return dos::MakeHandleSource(static_cast<uint16_t>(where.descriptor), false, true, where.name);
  }
  uint16_t handle = 0;
  // The board goes on writing its log while it is read.
  if (const int e = dos::Open(where.path, dos::kRead | dos::kDenyNone, &handle); e != 0) {
    Fail(e, DosOperation::kInputOpen, where.name);
  }
  uint16_t info = 0;
  const bool device = where.device || (dos::DeviceInfo(handle, &info) == 0 && (info & 0x80) != 0);
  return dos::MakeHandleSource(handle, true, device, where.name);
}

}  // namespace

FileSystem& DosFileSystem() {
  static DosDisk disk;
  return disk;
}

}  // namespace quarl
