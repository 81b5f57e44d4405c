// Writing a bulletin on Windows: in place on a device, else into a new file
// beside the target that takes the target's place only when the run
// succeeded. The new file is marked for deletion while it is written, so that
// a run that is killed leaves nothing; the mark is lifted when the file is
// staged under its trace name, just before the pair is put in place (the
// steps of the pair are in commit.cc).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "replacement.h"
#include "win32/seam.h"

namespace quarl::win32 {
namespace {

// Marks an open file to go when its last handle closes, or lifts the mark.
bool SetDeletion(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO_EX ex{};
  ex.Flags = remove ? FILE_DISPOSITION_FLAG_DELETE : FILE_DISPOSITION_FLAG_DO_NOT_DELETE;
  // FileDispositionInfoEx, which not every SDK's headers name.
  constexpr auto kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  if (::SetFileInformationByHandle(file, kDispositionEx, &ex, sizeof ex)) return true;
  FILE_DISPOSITION_INFO plain{};
  plain.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &plain, sizeof plain) != 0;
}

// --- the steps of the replacement --------------------------------------------

class SystemCalls : public ReplaceCalls {
 public:
  // The old file first gets its second name, then the new one takes the
  // target's name in one rename: a reader finds the old bulletin or the new
  // one, never none. ReplaceFileW would carry the old file's attributes and
  // rights over, but Wine does it as two renames, the target missing between
  // them; the new file, made in the target's directory, has that
  // directory's rights.
  std::uint32_t Replace(const std::wstring& target, const std::wstring& replacement,
                        const std::wstring& backup) override {
    // A node holding the old file open would let it have a second name but
    // not give up its own: that is waited for before any second name is made.
    HANDLE old = ::CreateFileW(target.c_str(), DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (old == INVALID_HANDLE_VALUE) return ::GetLastError();
    ::CloseHandle(old);
    if (!::CreateHardLinkW(backup.c_str(), target.c_str(), nullptr)) {
      DWORD e = ::GetLastError();
      if (e == ERROR_SHARING_VIOLATION) return e;
      // A file system without links (FAT) keeps a copy.
      if (!::CopyFileW(target.c_str(), backup.c_str(), TRUE)) {
        e = ::GetLastError();
        ::DeleteFileW(backup.c_str());
        return e;
      }
    }
    if (!::MoveFileExW(replacement.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD e = ::GetLastError();
      ::DeleteFileW(backup.c_str());
      return e;
    }
    return 0;
  }
  std::uint32_t Move(const std::wstring& from, const std::wstring& to) override {
    return ::MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : ::GetLastError();
  }
  std::uint32_t Remove(const std::wstring& name) override {
    return ::DeleteFileW(name.c_str()) ? 0 : ::GetLastError();
  }
};

SystemCalls system_calls;
SystemRetryClock retry_clock;

// --- the outputs -------------------------------------------------------------

// A device is written in place, every write passed on before it returns.
class Device final : public DeviceOutput {
 public:
  Device(HANDLE handle, std::string_view name) : DeviceOutput(name), handle_(handle) {}
  ~Device() override { Close(); }

 private:
  int WriteRaw(const char* data, size_t size) noexcept override {
    return static_cast<int>(WriteAll(handle_, data, size));
  }
  void CloseRaw() noexcept override { CloseQuietly(handle_); }
  [[noreturn]] void WriteFailed(int code) override {
    Fail(static_cast<DWORD>(code), Operation::kDeviceTransfer, name());
  }
  HANDLE handle_;
};

// A disk file: the bytes go through a large buffer into the new file, which
// Stage gives its trace name and Commit puts in place of the target.
class ReplacingOutput final : public BufferedOutput {
 public:
  ReplacingOutput(HANDLE handle, std::wstring directory, std::wstring base, std::wstring temporary,
                  bool exists, std::string_view name)
      : BufferedOutput(name),
        handle_(handle),
        directory_(std::move(directory)),
        base_(std::move(base)),
        temporary_(std::move(temporary)),
        waiting_(directory_ + L"\\" + TraceName(TraceKind::kNew, base_)),
        old_(directory_ + L"\\" + TraceName(TraceKind::kOld, base_)),
        none_(directory_ + L"\\" + TraceName(TraceKind::kNone, base_)),
        key_(LockName(directory_ + L"\\" + base_)),
        exists_(exists),
        replacement_(system_calls, retry_clock, directory_ + L"\\" + base_, waiting_, old_,
                     exists) {}
  ~ReplacingOutput() override { Discard(); }

  int Flush() noexcept override {
    if (state_ == State::kFlushed || state_ == State::kStaged) return 0;
    if (state_ != State::kWriting || handle_ == INVALID_HANDLE_VALUE) return err::kBadFileName;
    DWORD e = static_cast<DWORD>(WriteGathered());
    if (e == 0 && !::FlushFileBuffers(handle_)) e = ::GetLastError();
    if (e != 0) return Failed(e);
    state_ = State::kFlushed;
    return 0;
  }

  int Stage() noexcept override {
    if (state_ == State::kStaged) return 0;
    if (const int number = Flush(); number != 0) return number;
    // From here a killed run leaves the file under its trace name, which the
    // next run puts in place or removes.
    DWORD e = SetDeletion(handle_, false) ? 0 : ::GetLastError();
    if (!::CloseHandle(handle_) && e == 0) e = ::GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    if (e == 0 && !::MoveFileExW(temporary_.c_str(), waiting_.c_str(), MOVEFILE_WRITE_THROUGH)) {
      e = ::GetLastError();
    }
    if (e != 0) return Failed(e);
    ForgetTemporary(temporary_);
    state_ = State::kStaged;
    return 0;
  }

  int Commit() override {
    if (const int number = Stage(); number != 0) return number;
    if (!exists_) {
      // The mark that there was no bulletin, for a run that must take this back.
      const std::uint32_t e =
          WriteMark(none_, MarkContents("none", RunTag(), TraceKey(base_)), CREATE_NEW);
      if (e != 0) return Failed(e);
    }
    std::uint32_t code = 0;
    if (const int number = replacement_.PutInPlace(&code); number != 0) {
      Discard();
      system_error_ = static_cast<int>(code);
      return number;
    }
    state_ = State::kInPlace;
    return 0;
  }

  void TakeBack() noexcept override {
    if (state_ != State::kInPlace) return;
    replacement_.TakeBack();
    ::DeleteFileW(none_.c_str());
    state_ = State::kDone;
  }

  void Release() noexcept override {
    if (state_ != State::kInPlace) return;
    replacement_.Release();
    ::DeleteFileW(none_.c_str());
    state_ = State::kDone;
  }

  void Discard() noexcept override {
    if (state_ == State::kInPlace || state_ == State::kDone) return;
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseQuietly(handle_);  // the deletion mark removes it
      handle_ = INVALID_HANDLE_VALUE;
    }
    ::DeleteFileW(temporary_.c_str());
    if (state_ == State::kStaged) ::DeleteFileW(waiting_.c_str());
    ::DeleteFileW(none_.c_str());
    ForgetTemporary(temporary_);
    state_ = State::kDone;
  }

  std::unique_ptr<ReplacementHold> Hold(std::span<OutputFile* const> files, const Warn& warn,
                                        std::optional<Error>* failure) noexcept override {
    std::vector<Placement> pair;
    try {
      pair = PlacementsOf(files);
    } catch (const std::bad_alloc&) {
      *failure = Error(err::kOutOfMemory);
      return nullptr;
    }
    return HoldBulletins(pair, warn, failure);
  }
  void CompleteInterrupted(std::span<OutputFile* const> files, const Warn& warn) override {
    const std::vector<Placement> pair = PlacementsOf(files);
    if (!pair.empty() && pair[0].key.data() == key_.data())
      CompleteInterruptedReplacement(pair, warn);
  }
  int system_error() const noexcept override { return system_error_; }

  Placement Place() const {
    return Placement{directory_, base_, name(), key_, waiting_, old_, none_};
  }

 protected:
  bool Writable() const noexcept override { return handle_ != INVALID_HANDLE_VALUE; }
  int WriteRaw(const char* data, size_t size) noexcept override {
    return static_cast<int>(WriteAll(handle_, data, size));
  }
  [[noreturn]] void WriteFailed(int code) override {
    Discard();
    Fail(static_cast<DWORD>(code), Operation::kDiskTransfer, name());
  }

 private:
  enum class State { kWriting, kFlushed, kStaged, kInPlace, kDone };

  static std::vector<Placement> PlacementsOf(std::span<OutputFile* const> files) {
    std::vector<Placement> pair;
    for (OutputFile* file : files) {
      Placement place;
      if (PlacementOf(file, &place)) pair.push_back(place);
    }
    return pair;
  }

  int Failed(DWORD e) noexcept {
    Discard();
    system_error_ = static_cast<int>(e);
    return WindowsErrorNumber(e, Operation::kDiskTransfer);
  }

  HANDLE handle_;
  std::wstring directory_;
  std::wstring base_;
  std::wstring temporary_;
  std::wstring waiting_;  // the trace name it waits under, once staged
  std::wstring old_;      // the old bulletin's second name while the new one is put in place
  std::wstring none_;     // the mark that there was no bulletin
  std::wstring key_;      // the mutex's name, the same for every run on this target
  bool exists_;
  int system_error_ = 0;
  Replacement replacement_;
  State state_ = State::kWriting;
};

// The directory the name finally leads to, through links and junctions, and
// the target's own name in it.
void FinalPlace(const std::wstring& path, bool exists, std::string_view shown,
                std::wstring* directory, std::wstring* base) {
  std::wstring start = path;
  if (!exists) {
    const size_t slash = path.find_last_of(L"\\/");
    *base = path.substr(slash + 1);
    start = path.substr(0, slash + 1);
  }
  HANDLE handle =
      ::CreateFileW(start.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Fail(::GetLastError(), Operation::kOutputOpen, shown);
  std::wstring final_name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(handle, final_name.data(),
                                                static_cast<DWORD>(final_name.size()), 0);
    if (n == 0) {
      // Where the system cannot say, the name as it is serves.
      final_name = start;
      break;
    }
    if (n < final_name.size()) {
      final_name.resize(n);
      break;
    }
    final_name.resize(n + 1);
  }
  ::CloseHandle(handle);
  while (!final_name.empty() && (final_name.back() == L'\\' || final_name.back() == L'/')) {
    final_name.pop_back();
  }
  if (exists) {
    const size_t slash = final_name.find_last_of(L"\\/");
    *base = final_name.substr(slash + 1);
    final_name.resize(slash);
  }
  *directory = final_name;
}

}  // namespace

// A name for the mutex of a target: a hash of its final name in upper case
// (Windows ignores case), short enough for any path.
std::wstring LockName(const std::wstring& target) {
  const std::wstring upper = Upper(target);
  unsigned long long hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t unit : upper) {
    hash = (hash ^ static_cast<unsigned short>(unit)) * 1099511628211ull;
  }
  wchar_t name[40];
  std::swprintf(name, std::size(name), L"quarl-%016llx", hash);
  return name;
}

std::unique_ptr<OutputFile> OpenOutput(const Location& where) {
  const std::wstring path = Wide(where.path, where.name);
  if (where.device) {
    HANDLE device = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
      Fail(::GetLastError(), Operation::kOutputOpen, where.name);
    }
    return std::make_unique<Device>(device, where.name);
  }
  std::wstring directory;
  std::wstring base;
  FinalPlace(path, where.exists, where.name, &directory, &base);
  RemoveDeadTemporaries(directory);

  const std::wstring temporary = directory + L"\\" + TemporaryName();
  RememberTemporary(temporary);
  HANDLE file =
      ::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    ForgetTemporary(temporary);
    Fail(e, Operation::kOutputOpen, where.name);
  }
  // Without the mark (a file system that has none), the name tells the run.
  SetDeletion(file, true);
  try {
    return std::make_unique<ReplacingOutput>(file, directory, base, temporary, where.exists,
                                             where.name);
  } catch (...) {
    ::CloseHandle(file);
    ::DeleteFileW(temporary.c_str());
    ForgetTemporary(temporary);
    throw;
  }
}

bool PlacementOf(OutputFile* file, Placement* place) {
  const auto* output = dynamic_cast<const ReplacingOutput*>(file);
  if (output == nullptr) return false;
  *place = output->Place();
  return true;
}

}  // namespace quarl::win32
