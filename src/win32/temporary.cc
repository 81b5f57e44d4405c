// The temporary files of the bulletins being written on Windows: their
// names, which tell the run that made them, the list the close handler
// removes, and the removal of those that killed runs left behind.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "win32/seam.h"

namespace quarl::win32 {
namespace {

// --- the temporaries that the close handler removes --------------------------

std::mutex temporaries_mutex;
std::vector<std::wstring>& Temporaries() {
  static std::vector<std::wstring> names;
  return names;
}

}  // namespace

void RememberTemporary(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(temporaries_mutex);
  Temporaries().push_back(name);
}

void ForgetTemporary(const std::wstring& name) noexcept {
  std::lock_guard<std::mutex> lock(temporaries_mutex);
  std::vector<std::wstring>& names = Temporaries();
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

namespace {

// --- temporary names ---------------------------------------------------------

constexpr std::wstring_view kPrefix = L".quarl-";
constexpr std::wstring_view kSuffix = L".tmp";

// The time this process was made, which tells it from a later one that got
// the same number.
unsigned long long CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// ".quarl-PID-TIME-N.tmp": the run that made it is still going while a
// process of that number and that creation time is.
}  // namespace

std::wstring RunTag() {
  static const unsigned long long created = CreationTime(::GetCurrentProcess());
  wchar_t tag[64];
  std::swprintf(tag, std::size(tag), L"%lu-%llu",
                static_cast<unsigned long>(::GetCurrentProcessId()), created);
  return tag;
}

std::wstring TemporaryName() {
  static unsigned counter = 0;
  return L".quarl-" + RunTag() + L"-" + std::to_wstring(counter++) + L".tmp";
}

namespace {

// Whether the run that made a temporary of that name has ended; false for
// any other name.
bool MakerEnded(std::wstring_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  // PID-TIME-N, each a decimal number below 10^19.
  std::string fields;
  for (wchar_t c : name) {
    if (c != L'-' && (c < L'0' || c > L'9')) return false;
    fields += static_cast<char>(c);
  }
  unsigned long long numbers[3] = {0, 0, 0};
  const char* at = fields.data();
  const char* const end = at + fields.size();
  for (int field = 0; field < 3; ++field) {
    const auto [next, error] = std::from_chars(at, end, numbers[field]);
    if (error != std::errc() || numbers[field] >= 10'000'000'000'000'000'000ull) return false;
    if (field == 2) {
      if (next != end) return false;
    } else {
      if (next == end || *next != '-') return false;
      at = next + 1;
    }
  }
  if (numbers[0] > 0xFFFFFFFFull) return false;
  const auto pid = static_cast<DWORD>(numbers[0]);
  const unsigned long long created = numbers[1];
  if (pid == ::GetCurrentProcessId()) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD status = 0;
  const bool ended = CreationTime(process) != created ||
                     (::GetExitCodeProcess(process, &status) && status != STILL_ACTIVE);
  ::CloseHandle(process);
  return ended;
}

}  // namespace

// Removes the temporaries that killed runs left in the directory.
void RemoveDeadTemporaries(const std::wstring& directory) noexcept {
  WIN32_FIND_DATAW found;
  const std::wstring pattern =
      directory + L"\\" + std::wstring(kPrefix) + L"*" + std::wstring(kSuffix);
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (MakerEnded(found.cFileName)) {
      ::DeleteFileW((directory + L"\\" + found.cFileName).c_str());
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

void RemoveTemporaries() noexcept {
  std::lock_guard<std::mutex> lock(temporaries_mutex);
  for (const std::wstring& name : Temporaries()) ::DeleteFileW(name.c_str());
}

}  // namespace quarl::win32
