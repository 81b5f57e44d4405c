// The small calls every file of the Windows seam uses.
#include "win32/seam.h"

#include <algorithm>

#include "error.h"
#include "utf16.h"

namespace quarl::win32 {

std::wstring Wide(std::string_view name, std::string_view shown) {
  std::wstring wide;
  if (!Utf8ToUtf16(name, &wide)) throw Error(err::kBadFileNameForm, shown);
  return wide;
}

std::string Narrow(std::wstring_view name) { return Utf16ToUtf8(name); }

std::wstring Upper(const std::wstring& name) {
  std::wstring upper(name.size(), L'\0');
  // The invariant locale keeps the result independent of the user's language, so runs under
  // different locales hash a target to the same LockName.
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(),
                                static_cast<int>(name.size()), upper.data(),
                                static_cast<int>(upper.size()), nullptr, nullptr, 0);
  // An empty name also ends here, as the call refuses a length of 0.
  if (n <= 0) return name;
  upper.resize(static_cast<size_t>(n));
  return upper;
}

void Fail(DWORD code, Operation operation, std::string_view shown) {
  throw Error(WindowsErrorNumber(code, operation), shown, static_cast<int>(code));
}

DWORD WriteAll(HANDLE handle, const char* data, size_t size) {
  while (size > 0) {
    // WriteFile counts in a DWORD, so the cap keeps the cast from cutting a larger size: 2.5 GiB
    // goes as 1, 1 and 0.5.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, data, chunk, &written, nullptr)) return ::GetLastError();
    // Without this return, size would never shrink and the loop would not end.
    if (written == 0) return ERROR_DISK_FULL;
    data += written;
    size -= written;
  }
  return 0;
}

void CloseQuietly(HANDLE handle) noexcept {
  // Handle::Release leaves INVALID_HANDLE_VALUE behind, so the destructor's later call closes
  // nothing twice.
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) ::CloseHandle(handle);
}

}  // namespace quarl::win32
