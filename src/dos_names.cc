#include "dos_names.h"

#include <algorithm>
#include <vector>

#include "error.h"
#include "names.h"

namespace quarl {

namespace {

// DOS keeps a whole name, its drive and its zero byte in 128 bytes.
constexpr size_t kLongestName = 127;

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
  std::string_view shown;
  std::string path = BackslashName(given, &shown);
  if (const Device* device = DeviceNamed(shown)) return ProgramDevice(*device, shown);

  DosName name;
  name.path = std::move(path);
  const std::string_view rest = SplitDrive(name.path, &name.root, &name.drive);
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
  name.climb = ClimbOf(parts, FromRoot(name.root), shown);
  return name;
}

}  // namespace quarl
