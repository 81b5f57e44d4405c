// The disk through Win32 calls: names checked by the DOS rules and by
// Windows' own, then looked up by the system, which ignores case itself.
#include "disk.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"
#include "error.h"
#include "names.h"
#include "win32/seam.h"
#include "windows_names.h"

namespace quarl::win32 {
namespace {

// The longest name Windows takes through its "\\?\" form.
constexpr size_t kLongestName = 32767;

// GetFullPathNameW and its kin, which say how much room they need.
template <typename Call>
std::wstring AskForName(Call&& call, Operation operation, std::string_view shown) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) Fail(::GetLastError(), operation, shown);
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (n > kLongestName + 8) throw Error(err::kBadFileNameForm, shown);
    buffer.resize(n);
  }
}

std::wstring FullName(const std::wstring& name, Operation operation, std::string_view shown) {
  return AskForName(
      [&](wchar_t* buffer, DWORD size) {
        return ::GetFullPathNameW(name.c_str(), size, buffer, nullptr);
      },
      operation, shown);
}

// A full name as the calls take it at any length: "\\?\C:\..." or
// "\\?\UNC\SERVER\SHARE\..." beyond the old limit of 260.
std::wstring Callable(const std::wstring& full, std::string_view shown) {
  if (full.size() > kLongestName - 8) throw Error(err::kBadFileNameForm, shown);
  if (full.size() < MAX_PATH - 12 || full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// "serial:id" of a file that exists, which tells one file from another
// whatever its names; empty when the system does not say.
std::string FileIdentity(const std::wstring& path) {
  HANDLE file =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string identity;
  FILE_ID_INFO id{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    identity = std::to_string(id.VolumeSerialNumber) + ":";
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char byte : id.FileId.Identifier) {
      identity += kHex[byte >> 4];
      identity += kHex[byte & 15];
    }
  } else if (::GetFileInformationByHandle(file, &info)) {
    identity = std::to_string(info.dwVolumeSerialNumber) + ":" +
               std::to_string((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                              info.nFileIndexLow);
  }
  ::CloseHandle(file);
  return identity;
}

// A name in one form whatever its case: Windows ignores case in names.
std::string CaselessIdentity(const std::wstring& full) { return Narrow(Upper(full)); }

// Where a relative name starts, for its climb: the current directory, or
// that of the drive it names ("C:..\LOG").
int StartDepth(const WindowsName& name, std::string_view shown) {
  if (name.root == WindowsName::Root::kDriveRelative) {
    const std::wstring drive = Wide(name.path.substr(0, 2), shown);
    return Depth(Narrow(FullName(drive, Operation::kInputOpen, shown)));
  }
  const std::wstring current =
      AskForName([](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); },
                 Operation::kInputOpen, shown);
  return Depth(Narrow(current));
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The name's start that no look-up changes: a drive, a share, a root.
size_t PrefixOf(std::string_view name) {
  size_t at = 0;
  if (name.size() >= 2 && name[1] == ':') at = 2;
  if (at == 0 && name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    // \\server\share\ as typed
    at = 2;
    for (int parts = 0; parts < 2 && at < name.size(); ++parts) {
      while (at < name.size() && !IsSeparator(name[at])) ++at;
      if (at < name.size()) ++at;
    }
    return at;
  }
  if (at < name.size() && IsSeparator(name[at])) ++at;
  return at;
}

// Each part as the system has it: its long name, in its case. Nothing here
// fails: a part that cannot be looked at is taken as not there.
std::string NameOnDisk(std::string shown, bool for_output) {
  return NameOnDiskBy(
      shown, PrefixOf(shown), for_output,
      [&](const std::string& directory, const std::string& part) -> std::optional<std::string> {
        if (part.find_first_of("*?") != std::string::npos) return std::nullopt;
        WIN32_FIND_DATAW data{};
        HANDLE find = INVALID_HANDLE_VALUE;
        try {
          find = ::FindFirstFileW(Wide(directory + part, shown).c_str(), &data);
        } catch (const Error&) {
        }
        if (find == INVALID_HANDLE_VALUE) return std::nullopt;
        ::FindClose(find);
        return Narrow(data.cFileName);
      });
}

Location LocateShown(const std::string& shown, bool for_output) {
  const WindowsName name = ClassifyWindowsName(shown);
  Location where;
  if (name.device) {
    where.path = name.path;
    where.identity = "device:" + name.path;
    where.exists = true;
    where.device = true;
    return where;
  }
  if ((name.root == WindowsName::Root::kRelative ||
       name.root == WindowsName::Root::kDriveRelative) &&
      name.climb > 0 && name.climb > StartDepth(name, shown)) {
    throw Error(err::kBadFileNameForm, shown, 0, kClimbsAboveRoot);
  }
  if (name.root == WindowsName::Root::kDrive || name.root == WindowsName::Root::kDriveRelative) {
    // A letter without a drive: the system would only say that the path is missing.
    const wchar_t root[] = {static_cast<wchar_t>(name.path[0]), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) {
      throw Error(err::kDeviceUnavailable, shown, ERROR_INVALID_DRIVE);
    }
  }
  const Operation open = for_output ? Operation::kOutputOpen : Operation::kInputOpen;
  const std::wstring path = Callable(FullName(Wide(name.path, shown), open, shown), shown);
  where.path = Narrow(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      throw Error(err::kPathFileAccess, shown, ERROR_ACCESS_DENIED);
    }
    // Read-only binds everyone, as DOS's mark did.
    if (for_output && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      throw Error(err::kPathFileAccess, shown, ERROR_ACCESS_DENIED);
    }
    where.exists = true;
    where.identity = FileIdentity(path);
    if (where.identity.empty()) where.identity = CaselessIdentity(path);
    return where;
  }
  const DWORD code = ::GetLastError();
  // A bulletin not there yet is made; its directory must be.
  if (code != ERROR_FILE_NOT_FOUND || !for_output) Fail(code, open, shown);
  where.identity = CaselessIdentity(path);
  return where;
}

std::unique_ptr<ByteSource> OpenForReading(const Location& where) {
  const std::wstring path = Wide(where.path, where.name);
  // The board goes on writing its log while it is read.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail(::GetLastError(), Operation::kInputOpen, where.name);
  const bool device = where.device || ::GetFileType(file) != FILE_TYPE_DISK;
  return MakeHandleSource(file, device, where.name);
}

}  // namespace

FileSystem& Disk() {
  static SystemDisk disk(LocateShown, OpenForReading, win32::OpenOutput, NameOnDisk);
  return disk;
}

}  // namespace quarl::win32
