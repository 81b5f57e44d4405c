// The traces a replacement leaves beside its targets: their names, and the
// marks' contents, by which the next run tells them from anything else
// named like them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "win32/seam.h"

namespace quarl::win32 {
namespace {

// The order is a contract with TraceKind: ParseTrace casts an index here to the enum and TraceName
// indexes by the enum, so a new or moved kind must change both, along with the 4 in ParseTrace's
// loop.
constexpr std::wstring_view kKinds[] = {L"new", L"old", L"none", L"commit"};

// Empty text fails too, so a tag such as "12-" or "-34" is refused.
bool Digits(std::wstring_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// ".quarl-PID-TIME.KIND.KEY"; false for any other name.
bool ParseTrace(std::wstring_view name, size_t file, FoundTrace* found) {
  constexpr std::wstring_view kPrefix = L".quarl-";
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  // For ".quarl-12-34.old.A.LOG" the tag is "12-34", the kind "old" and the key "A.LOG": only the
  // first two dots separate, so a key may hold dots of its own.
  const size_t tag_end = name.find(L'.');
  if (tag_end == std::wstring_view::npos) return false;
  const std::wstring_view tag = name.substr(0, tag_end);
  // A temporary such as ".quarl-12-34-0.tmp" stops here, since "34-0" after the first dash is not
  // all digits.
  const size_t dash = tag.find(L'-');
  if (dash == std::wstring_view::npos || !Digits(tag.substr(0, dash)) ||
      !Digits(tag.substr(dash + 1))) {
    return false;
  }
  const size_t kind_end = name.find(L'.', tag_end + 1);
  if (kind_end == std::wstring_view::npos || kind_end + 1 == name.size()) return false;
  const std::wstring_view kind = name.substr(tag_end + 1, kind_end - tag_end - 1);
  for (int k = 0; k < 4; ++k) {
    if (kind != kKinds[k]) continue;
    *found = FoundTrace{file, std::wstring(kPrefix) + std::wstring(name), static_cast<TraceKind>(k),
                        std::wstring(tag), std::wstring(name.substr(kind_end + 1))};
    return true;
  }
  return false;
}

}  // namespace

// The traces in the directory of the pair's `file`th file.
void ReadTraces(const std::wstring& directory, size_t file, std::vector<FoundTrace>* found) {
  WIN32_FIND_DATAW entry;
  // The pattern also matches the temporaries of running bulletins; ParseTrace sorts them out.
  HANDLE search = ::FindFirstFileExW((directory + L"\\.quarl-*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    FoundTrace trace;
    if (ParseTrace(entry.cFileName, file, &trace)) {
      // Set after ParseTrace, which assigns the whole struct. A directory or link named like a
      // trace is still listed, only marked as not plain.
      trace.plain = (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                               FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
      found->push_back(std::move(trace));
    }
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

// Whether the mark at `path` is a plain file that holds exactly `expected`.
bool MarkHolds(const std::wstring& path, const std::string& expected) {
  // The flag opens a link itself rather than its target, so that the attribute check below can see
  // and refuse it.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // One byte more than expected, so that a longer file shows itself: for 40 bytes expected, a file
  // of 41 or more gives `got` 41 and fails.
  std::string bytes(expected.size() + 1, '\0');
  DWORD got = 0;
  const bool plain = ::GetFileInformationByHandle(file, &info) &&
                     (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                               FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                     ::GetFileType(file) == FILE_TYPE_DISK;
  const bool read =
      plain && ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  return read && got == expected.size() && bytes.compare(0, got, expected) == 0;
}
// Makes the mark at `path` hold `contents`, on the disk before it returns;
// 0 or the Win32 error.
std::uint32_t WriteMark(const std::wstring& path, const std::string& contents, DWORD disposition) {
  // `disposition` alone decides whether an existing file is overwritten or makes the call fail.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  DWORD written = 0;
  DWORD e = 0;
  // Each error is fetched before CloseHandle, which could replace it.
  if (!::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr)) {
    e = ::GetLastError();
  } else if (written != contents.size()) {
    // A short write counts as success to the system and sets no error code, so one is supplied.
    e = ERROR_DISK_FULL;
  } else if (!::FlushFileBuffers(file)) {
    e = ::GetLastError();
  }
  ::CloseHandle(file);
  return e;
}

// The same arguments always give the same bytes, which lets MarkHolds compare a mark with a
// rebuilt text. The hash covers everything before it, including the last blank.
std::string MarkContents(std::string_view meaning, std::wstring_view run, std::wstring_view key) {
  std::string line = "QUARL " + std::string(meaning) + " " + Narrow(run) + " " + Narrow(key) + " ";
  unsigned long long hash = 14695981039346656037ull;  // FNV-1a
  // Without the cast, a byte above 0x7F would be sign-extended where char is signed and change the
  // hash.
  for (const char c : line) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char text[24];
  std::snprintf(text, sizeof text, "%016llx\r\n", hash);
  return line + text;
}

// A target of up to 128 units is its own key; a longer one becomes "#" and 16 hex digits, 17
// units, from which the target can't be read back.
std::wstring TraceKey(std::wstring_view target) {
  if (target.size() <= 128) return std::wstring(target);
  unsigned long long hash = 14695981039346656037ull;  // FNV-1a
  // Hashes whole UTF-16 units, not bytes, and tells upper from lower case.
  for (wchar_t unit : target) hash = (hash ^ static_cast<unsigned short>(unit)) * 1099511628211ull;
  wchar_t text[20];
  std::swprintf(text, std::size(text), L"#%016llx", hash);
  return text;
}

// Builds the form that ParseTrace takes apart; RunTag holds no dot, so the first dot after the
// prefix ends the tag.
std::wstring TraceName(TraceKind kind, std::wstring_view target) {
  return L".quarl-" + RunTag() + L"." + std::wstring(kKinds[static_cast<int>(kind)]) + L"." +
         TraceKey(target);
}

}  // namespace quarl::win32
