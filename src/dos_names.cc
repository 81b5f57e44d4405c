#include "dos_names.h"

#include <algorithm>
#include <vector>

#include "error.h"
#include "names.h"

namespace quarl {

namespace {

// DOS keeps a whole name, its drive and its zero byte in 128 bytes.
constexpr size_t kLongestName = 127;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The program's device names as DOS's devices.
DosName ProgramDevice(const Device& device, std::string_view shown) {
  DosName name;
  name.device = &device;
  switch (device.kind) {
    case Device::Kind::kKeyboard:
    case Device::Kind::kScreen:
      name.path = "CON";
      break;
    case Device::Kind::kSerialPort:
      name.path = "COM" + std::to_string(device.unit);
      break;
    case Device::Kind::kPrinter:
      name.path = "LPT" + std::to_string(device.unit);
      break;
    case Device::Kind::kPipe:
      throw Error(err::kDeviceUnavailable, shown);  // none on DOS
  }
  return name;
}

}  // namespace

DosName ClassifyDosName(std::string_view given) {
  const std::string_view shown = given.substr(0, given.find_last_not_of(' ') + 1);
  if (shown.empty()) throw Error(err::kBadFileName, {}, 0, kNoFileName);
  if (const Device* device = DeviceNamed(shown)) return ProgramDevice(*device, shown);

  DosName name;
  name.path = shown;
  std::replace(name.path.begin(), name.path.end(), '/', '\\');
  std::string_view rest = name.path;
  if (rest.size() >= 2 && rest[1] == ':' && IsLetter(rest[0])) {
    name.drive = (rest[0] & ~0x20) - 'A' + 1;
    rest.remove_prefix(2);
    name.root = rest.starts_with('\\') ? DosName::Root::kDrive : DosName::Root::kDriveRelative;
  } else {
    name.root = rest.starts_with('\\') ? DosName::Root::kRooted : DosName::Root::kRelative;
  }
  const std::vector<std::string> parts = SplitPath(rest, '\\');
  // The file's own name: the bytes DOS forbids, a leading dot, and the one
  // dot of 8.3 at most. The directories are used as DOS has them.
  const std::string& own = parts.back();
  if (const std::string fault = FileNameFault(own); !fault.empty()) {
    throw Error(err::kBadFileNameForm, shown, 0, fault);
  }
  if (std::count(own.begin(), own.end(), '.') > 1) {
    throw Error(err::kBadFileNameForm, shown, 0, kOneDotOnly);
  }
  if (name.path.size() > kLongestName) throw Error(err::kBadFileNameForm, shown);
  const bool from_root = name.root == DosName::Root::kDrive || name.root == DosName::Root::kRooted;
  name.climb = ClimbOf(parts, from_root, shown);
  return name;
}

}  // namespace quarl
