// What the files of the Windows seam share: names as UTF-16 at the calls, the
// error numbers for what the system reports, whole writes, and the bulletins'
// temporaries that the console's close handler removes. Only the files of
// win32/ include it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk.h"
#include "retry.h"
#include "windows_errors.h"

namespace quarl::win32 {

// The name for the system; a name that is not UTF-8 is refused with 64,
// naming `shown`.
std::wstring Wide(std::string_view name, std::string_view shown);
std::string Narrow(std::wstring_view name);

// A name in one form whatever its case, as Windows compares names; the name
// as it is where the system cannot say.
std::wstring Upper(const std::wstring& name);

// Throws the error for a refused call, naming `shown`.
[[noreturn]] void Fail(DWORD code, Operation operation, std::string_view shown);

// Writes every byte; returns 0 or the Win32 error of the failure. A write
// that stores nothing is a full disk.
DWORD WriteAll(HANDLE handle, const char* data, size_t size);
void CloseQuietly(HANDLE handle) noexcept;

// The disk (disk.cc).
FileSystem& Disk();
// Reading: a file or device already open (see source.cc).
std::unique_ptr<ByteSource> MakeHandleSource(HANDLE handle, bool device, std::string_view name);
// Writing: the output for a located bulletin (see output.cc).
std::unique_ptr<OutputFile> OpenOutput(const Location& where);

// The name of the mutex that runs on the same bulletin share while they put
// their pair in place (see OutputFile::Hold); `target` is its final name.
std::wstring LockName(const std::wstring& target);

// Whether the console's close handler is ending the run.
bool RunEnding() noexcept;

// The system's monotonic clock, for the replacement's retry. Once the run is
// ending, every wait is over: Windows gives a closed console only seconds.
class SystemRetryClock : public RetryClock {
 public:
  SystemRetryClock() : start_(::GetTickCount64()) {}
  std::chrono::milliseconds Elapsed() override {
    if (RunEnding()) return std::chrono::hours(1);
    return std::chrono::milliseconds(::GetTickCount64() - start_);
  }
  void Pause(std::chrono::milliseconds time) override { ::Sleep(static_cast<DWORD>(time.count())); }

 private:
  ULONGLONG start_;
};

// The temporaries of the bulletins being written, which the close handler
// removes: each is remembered before it is made, and forgotten once it is
// put in place or gone.
void RememberTemporary(const std::wstring& name);
void ForgetTemporary(const std::wstring& name) noexcept;

// A new name for a temporary, ".quarl-PID-TIME-N.tmp": the run that made it
// is still going while a process of that number and creation time is.
std::wstring TemporaryName();
// "PID-TIME", which tells this run from every other.
std::wstring RunTag();

// Removes the temporaries that killed runs left in the directory.
void RemoveDeadTemporaries(const std::wstring& directory) noexcept;

// Removes the temporaries of every bulletin still being written.
void RemoveTemporaries() noexcept;

// Called by the console's close handler: the run is ending; waits until the
// bulletins being put in place are whole, then removes every temporary.
void EndRunFromHandler() noexcept;

// --- putting a pair in place (commit.cc) -------------------------------

// The traces a replacement leaves beside its targets while it puts them in
// place, each named ".quarl-PID-TIME.KIND.TARGET" (TARGET the target's name,
// or "#" and a hash of a long one): the new file waiting for its place
// ("new"), the old file kept under a second name ("old"), the mark that there was
// no old file ("none"), and the mark that the replacement is committed
// ("commit"), named after the pair's first target, beside it.
enum class TraceKind { kNew, kOld, kNone, kCommit };
std::wstring TraceName(TraceKind kind, std::wstring_view target);
// A trace found beside one of the pair's targets.
struct FoundTrace {
  size_t file;  // the pair's file whose directory holds it
  std::wstring name;
  TraceKind kind;
  std::wstring run;
  std::wstring key;
  bool gone = false;
  bool plain = false;  // a plain file, not a directory, link or junction
  bool ignored = false;
};
// The traces in the directory of the pair's `file`th file, appended.
void ReadTraces(const std::wstring& directory, size_t file, std::vector<FoundTrace>* found);
// Whether the mark at `path` is a plain file that holds exactly `expected`.
bool MarkHolds(const std::wstring& path, const std::string& expected);
// What a mark holds: its meaning ("commit", "back" or "none"), the run's tag
// and the target's key, with a checksum of the line.
std::string MarkContents(std::string_view meaning, std::wstring_view run, std::wstring_view key);
// Makes the mark at `path` hold `contents`, on the disk before it returns;
// `disposition` is CreateFileW's. 0 or the Win32 error.
std::uint32_t WriteMark(const std::wstring& path, const std::string& contents, DWORD disposition);
std::wstring TraceKey(std::wstring_view target);

// A bulletin written beside its target, as the hold of its pair sees it.
struct Placement {
  std::wstring_view directory;  // the target's final directory
  std::wstring_view target;     // the target's name in it
  std::string_view shown;       // the bulletin as the console shows it
  std::wstring_view key;        // the name of the target's mutex
  // Its traces, whole paths: the commit mark goes only once none of them is
  // there, so that one left behind (an old file a node still reads) is
  // taken for what it is.
  std::wstring_view waiting;
  std::wstring_view old;
  std::wstring_view none;
};
// The placement of an output written beside its target; false for any other
// (output.cc).
bool PlacementOf(OutputFile* file, Placement* place);
// Takes the mutex of the pair's first target, waiting for it at most the
// lock's wait; holds off the close handler; and completes what an ended run
// left unfinished. Null with `failure` set where that cannot be done.
std::unique_ptr<ReplacementHold> HoldBulletins(std::span<const Placement> pair, const Warn& warn,
                                               std::optional<Error>* failure) noexcept;
// Where the pair's directories hold traces: takes the hold, completes what an
// ended run left unfinished, and lets go. Throws Error.
void CompleteInterruptedReplacement(std::span<const Placement> pair, const Warn& warn);
// How long a run waits for the mutex that another run holds (30 seconds);
// the tests make it shorter.
void SetLockWait(std::chrono::milliseconds wait);

}  // namespace quarl::win32
