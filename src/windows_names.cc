#include "windows_names.h"

#include <algorithm>
#include <vector>

#include "ascii.h"
#include "error.h"
#include "names.h"

namespace quarl {

namespace {

// The part of a full or given name after its root, and the kind of root;
// `name` has "\" as its only separator. Throws 64 for a UNC name that lacks
// its server or share, and for the "\\.\" and "\\?\" prefixes, which reach
// past the file system's names to devices and raw paths.
std::string_view SplitRoot(std::string_view name, WindowsName::Root* root, std::string_view shown) {
  if (name.starts_with("\\\\")) {
    *root = WindowsName::Root::kUnc;
    const size_t server_end = name.find('\\', 2);
    const std::string_view server = name.substr(2, server_end - 2);
    if (server_end == std::string_view::npos || server.empty() || server == "." || server == "?") {
      throw Error(err::kBadFileNameForm, shown);
    }
    const size_t share_end = std::min(name.find('\\', server_end + 1), name.size());
    if (share_end == server_end + 1) throw Error(err::kBadFileNameForm, shown);
    return name.substr(share_end);
  }
  int drive;  // the system resolves the drive itself
  return SplitDrive(name, root, &drive);
}

}  // namespace

std::string ReservedDevice(std::string_view component) {
  // Windows ignores an extension, and blanks before it, on these names.
  std::string_view base = component.substr(0, component.find_first_of(".:"));
  base = base.substr(0, base.find_last_not_of(' ') + 1);  // npos + 1 == 0
  const std::string upper = AsciiUpper(base);
  static constexpr std::string_view kNames[] = {"NUL", "CON", "PRN", "AUX"};
  if (std::find(std::begin(kNames), std::end(kNames), upper) != std::end(kNames)) return upper;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
      upper[3] >= '1' && upper[3] <= '9') {
    return upper;
  }
  return {};
}

namespace {

// The program's own device names, "KYBD:" and its kin in any case as the
// first five characters, as the devices of Windows; false for other names.
bool ProgramDevice(std::string_view shown, WindowsName* result) {
  const Device* device = DeviceNamed(shown);
  if (device == nullptr) return false;
  switch (device->kind) {
    case Device::Kind::kKeyboard:
      result->path = "CONIN$";
      break;
    case Device::Kind::kScreen:
      result->path = "CONOUT$";
      break;
    case Device::Kind::kSerialPort:
      result->path = "COM" + std::to_string(device->unit);
      break;
    case Device::Kind::kPrinter:
      result->path = "LPT" + std::to_string(device->unit);
      break;
    case Device::Kind::kPipe:
      throw Error(err::kDeviceUnavailable, shown);  // none on this system
  }
  result->device = true;
  return true;
}

// The device a name names wherever it stands: Windows opens its own devices
// under their reserved names in any part of a path, so no file can be made
// there; and the console by its own names, which only the whole name can give.
std::string DeviceInPath(const std::vector<std::string>& parts, const std::string& name) {
  for (std::string_view part : parts) {
    if (std::string device = ReservedDevice(part); !device.empty()) return device;
  }
  if (std::string upper = AsciiUpper(name); upper == "CONIN$" || upper == "CONOUT$") return upper;
  return {};
}

}  // namespace

WindowsName ClassifyWindowsName(std::string_view given) {
  std::string_view shown;
  std::string name = BackslashName(given, &shown);
  WindowsName result;
  if (ProgramDevice(shown, &result)) return result;

  const std::string_view rest = SplitRoot(name, &result.root, shown);
  const std::vector<std::string> parts = SplitPath(rest, '\\');
  // The rules of DOS names hold for the file's own name; the directories are
  // used as the system has them.
  if (const std::string fault = FileNameFault(parts.back()); !fault.empty()) {
    throw Error(err::kBadFileNameForm, shown, 0, fault);
  }
  result.climb = ClimbOf(parts, FromRoot(result.root), shown);
  if (std::string device = DeviceInPath(parts, name); !device.empty()) {
    result.path = std::move(device);
    result.device = true;
    return result;
  }
  result.path = std::move(name);
  return result;
}

int Depth(std::string_view directory) {
  std::string name(directory);
  std::replace(name.begin(), name.end(), '/', '\\');
  WindowsName::Root root;
  int depth = 0;
  for (std::string_view part : SplitPath(SplitRoot(name, &root, directory), '\\')) {
    if (part == "..") {
      depth = std::max(depth - 1, 0);
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return depth;
}

}  // namespace quarl
