// Writing a bulletin on Windows: in place on a device, else into a new file
// beside the target that takes the target's place only when the run
// succeeded. The new file is marked for deletion while it is written, so that
// a run that is killed leaves nothing; the mark is lifted just before the
// file is put in place.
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
#include "replace_win32.h"
#include "win32.h"

namespace quarl::win32 {
namespace {

// Held while the bulletins are put in place. The close handler takes it
// and never lets go, so that the run ends either before the pair is touched
// or after it is whole.
std::mutex placing;
// Set by the close handler: the wait for a node gives up at once.
std::atomic<bool> ending{false};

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
  std::uint32_t Replace(const std::wstring& target, const std::wstring& replacement,
                        const std::wstring& backup) override {
    return ::ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(),
                          REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                          nullptr)
               ? 0
               : ::GetLastError();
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
class DeviceOutput : public OutputFile {
 public:
  DeviceOutput(HANDLE handle, std::string_view name) : handle_(handle), name_(name) {}
  ~DeviceOutput() override { Close(); }
  void Write(std::string_view bytes) override {
    if (handle_ == INVALID_HANDLE_VALUE) throw Error(err::kBadFileName, name_);
    if (const DWORD e = WriteAll(handle_, bytes.data(), bytes.size()); e != 0) {
      Close();
      Fail(e, Operation::kDeviceTransfer, name_);
    }
  }
  int Commit() override {
    Close();
    return 0;
  }
  void Discard() noexcept override { Close(); }

 private:
  void Close() noexcept {
    CloseQuietly(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE handle_;
  std::string name_;
};

// Held while the bulletins are put in place: a named mutex of the target
// that every run replacing the same bulletins takes too, so that their pairs
// are never mixed, and which leaves no file; and the close handler held off.
class MutexHold : public ReplacementHold {
 public:
  explicit MutexHold(const std::wstring& name) {
    mutex_ = ::CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
    if (mutex_ == nullptr) mutex_ = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    // A run that died holding it has let go of it too.
    if (mutex_ != nullptr) {
      const DWORD waited = ::WaitForSingleObject(mutex_, INFINITE);
      owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    placing.lock();
  }
  ~MutexHold() override {
    placing.unlock();
    if (owned_) ::ReleaseMutex(mutex_);
    CloseQuietly(mutex_);
  }

 private:
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
};

// A disk file: the bytes go through a large buffer into the new file, which
// Commit puts in place of the target.
class ReplacingOutput final : public BufferedOutput {
 public:
  ReplacingOutput(HANDLE handle, std::wstring target, std::wstring temporary, std::wstring backup,
                  bool exists, std::wstring key, std::string_view name)
      : BufferedOutput(name),
        handle_(handle),
        temporary_(temporary),
        backup_(backup),
        key_(std::move(key)),
        replacement_(system_calls, retry_clock, std::move(target), std::move(temporary),
                     std::move(backup), exists) {}
  ~ReplacingOutput() override { Discard(); }

  int Flush() noexcept override {
    if (state_ == State::kFlushed) return 0;
    if (state_ != State::kWriting || handle_ == INVALID_HANDLE_VALUE) return err::kBadFileName;
    DWORD e = static_cast<DWORD>(WriteGathered());
    if (e == 0 && !::FlushFileBuffers(handle_)) e = ::GetLastError();
    if (e != 0) return Failed(e);
    state_ = State::kFlushed;
    return 0;
  }

  int Commit() override {
    if (const int number = Flush(); number != 0) return number;
    // From here a killed run leaves the named file, which a later run removes.
    DWORD e = SetDeletion(handle_, false) ? 0 : ::GetLastError();
    if (!::CloseHandle(handle_) && e == 0) e = ::GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    if (e != 0) return Failed(e);
    std::uint32_t code = 0;
    if (const int number = replacement_.PutInPlace(&code); number != 0) {
      Discard();
      system_error_ = static_cast<int>(code);
      return number;
    }
    ForgetTemporary(temporary_);  // the name is the target's now
    state_ = State::kInPlace;
    return 0;
  }

  void TakeBack() noexcept override {
    if (state_ != State::kInPlace) return;
    replacement_.TakeBack();
    state_ = State::kDone;
    ForgetTemporary(backup_);
  }

  void Release() noexcept override {
    if (state_ != State::kInPlace) return;
    replacement_.Release();
    state_ = State::kDone;
    ForgetTemporary(backup_);
  }

  void Discard() noexcept override {
    if (state_ == State::kInPlace || state_ == State::kDone) return;
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseQuietly(handle_);  // the deletion mark removes it
      handle_ = INVALID_HANDLE_VALUE;
    }
    ::DeleteFileW(temporary_.c_str());
    ForgetTemporary(temporary_);
    ForgetTemporary(backup_);
    state_ = State::kDone;
  }

  std::unique_ptr<ReplacementHold> Hold() noexcept override {
    try {
      return std::make_unique<MutexHold>(key_);
    } catch (...) {
      return nullptr;  // short of memory: the pair is still put in place, unlocked
    }
  }
  int system_error() const noexcept override { return system_error_; }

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
  enum class State { kWriting, kFlushed, kInPlace, kDone };

  int Failed(DWORD e) noexcept {
    Discard();
    system_error_ = static_cast<int>(e);
    return ErrorNumber(e, Operation::kDiskTransfer);
  }

  HANDLE handle_;
  std::wstring temporary_;
  std::wstring backup_;
  std::wstring key_;  // the mutex's name, the same for every run on this target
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
    return std::make_unique<DeviceOutput>(device, where.name);
  }
  std::wstring directory;
  std::wstring base;
  FinalPlace(path, where.exists, where.name, &directory, &base);
  RemoveDeadTemporaries(directory);

  const std::wstring temporary = directory + L"\\" + TemporaryName();
  const std::wstring backup = directory + L"\\" + TemporaryName();
  RememberTemporary(temporary);
  RememberTemporary(backup);
  HANDLE file =
      ::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    ForgetTemporary(temporary);
    ForgetTemporary(backup);
    Fail(e, Operation::kOutputOpen, where.name);
  }
  // Without the mark (a file system that has none), the name tells the run.
  SetDeletion(file, true);
  try {
    return std::make_unique<ReplacingOutput>(file, directory + L"\\" + base, temporary, backup,
                                             where.exists, LockName(directory + L"\\" + base),
                                             where.name);
  } catch (...) {
    ::CloseHandle(file);
    ::DeleteFileW(temporary.c_str());
    ForgetTemporary(temporary);
    ForgetTemporary(backup);
    throw;
  }
}

bool RunEnding() noexcept { return ending; }

void EndRunFromHandler() noexcept {
  ending = true;
  placing.lock();  // for good: the process ends holding it
  RemoveTemporaries();
}

}  // namespace quarl::win32
