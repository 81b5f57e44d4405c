// Putting a pair of bulletins in place on Windows as one step, whatever ends
// the run.
//
// Under the named mutex of the pair's first target (waited for at most 30
// seconds), with the close handler held off:
//  1. each new file gets its trace name ("new") beside its target;
//  2. the commit mark is made beside the first target: from here on the new
//     pair is meant;
//  3. each new file takes its target's place by one rename, once the old
//     file has a second name under its trace name ("old"), or by a move
//     where there was none, after a mark that says so ("none");
//  4. the old files go, the commit mark last.
// A failure in 3 first turns the commit mark into one that leads back, then
// puts the old files back. Each mark holds a line naming what it means, the
// run and the target, with a checksum: the next run acts only on a run whose
// mark it can read back as this program writes it, and only on plain files
// (no directory, link or junction); anything else named like a trace (one
// planted by anyone who may create a file there) is left alone, and named
// once in a warning. A run ended at any instant (TerminateProcess, a power cut) thus
// leaves the old pair, the new pair, or traces that the next run on the same
// pair, under the same mutex and before anything else, turns into the new
// pair (with the mark: every new file still waiting is put in place) or into
// the old one (without it: every old file kept is put back), and says so in
// a warning.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "error.h"
#include "win32/seam.h"

namespace quarl::win32 {
namespace {

// Held while the bulletins are put in place. The close handler takes it and
// never lets go, so that the run ends either before the pair is touched or
// after it is whole.
std::mutex placing;
// Set by the close handler: the waits give up at once.
std::atomic<bool> ending{false};
std::atomic<unsigned long> lock_wait_ms{30000};
// The traces left alone that a warning has named (under `placing`): a run
// looks before it writes and again when it puts the pair in place.
std::vector<std::wstring> named;

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A move over the target, waited for while a node holds it open; 0 or the
// Win32 error.
std::uint32_t MoveOver(const std::wstring& from, const std::wstring& to) {
  SystemRetryClock clock;
  return RetryWhileHeld(
             [&]() -> std::uint32_t {
               return ::MoveFileExW(from.c_str(), to.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                          ? 0
                          : ::GetLastError();
             },
             clock)
      .code;
}

// A directory as a sysop writes it: without the "\\?\" of a final path.
std::string Shown(std::wstring_view directory) {
  if (directory.starts_with(L"\\\\?\\UNC\\")) {
    return "\\\\" + Narrow(directory.substr(8));
  }
  if (directory.starts_with(L"\\\\?\\")) return Narrow(directory.substr(4));
  return Narrow(directory);
}

std::string NamesOf(const std::vector<Placement>& pair) {
  std::string names;
  for (size_t i = 0; i < pair.size(); ++i) {
    if (i > 0) names += i + 1 == pair.size() ? " and " : ", ";
    names += pair[i].shown;
  }
  return names;
}

class MutexHold : public ReplacementHold {
 public:
  explicit MutexHold(std::span<const Placement> pair) : pair_(pair.begin(), pair.end()) {}
  ~MutexHold() override {
    // After a failure the mark leads back until the old files are back.
    if (backing_) DropMark();
    if (placing_held_) placing.unlock();
    if (owned_) ::ReleaseMutex(mutex_);
    CloseQuietly(mutex_);
  }

  // The mutex, then the close handler held off; then what an ended run left.
  std::optional<Error> Take(const Warn& warn);

  int Begin() noexcept override {
    mark_ =
        std::wstring(pair_[0].directory) + L"\\" + TraceName(TraceKind::kCommit, pair_[0].target);
    const std::string contents = MarkContents("commit", RunTag(), TraceKey(pair_[0].target));
    if (const DWORD e = WriteMark(mark_, contents, CREATE_NEW); e != 0) {
      if (e != ERROR_FILE_EXISTS) ::DeleteFileW(mark_.c_str());
      return Refuse(e, e == ERROR_FILE_EXISTS ? Operation::kOutputOpen : Operation::kDiskTransfer);
    }
    marked_ = true;
    return 0;
  }
  void Abandon() noexcept override {
    if (!marked_) return;
    // A mark torn by an end in the middle of this is no longer one this
    // program wrote: the next run leaves the pair as it finds it, and says so.
    try {
      if (WriteMark(mark_, MarkContents("back", RunTag(), TraceKey(pair_[0].target)),
                    TRUNCATE_EXISTING) == 0) {
        backing_ = true;
        return;
      }
    } catch (const std::bad_alloc&) {
    }
    ::DeleteFileW(mark_.c_str());
    marked_ = false;
  }
  void Finish() noexcept override { DropMark(); }
  Error failure() const override { return failure_; }

 private:
  void DropMark() noexcept {
    // A trace that could not go keeps the mark, for the next run to remove both.
    const bool left = std::any_of(pair_.begin(), pair_.end(), [](const Placement& p) {
      for (const std::wstring_view trace : {p.waiting, p.old, p.none}) {
        if (!trace.empty() && Exists(std::wstring(trace))) return true;
      }
      return false;
    });
    if (marked_ && !left) ::DeleteFileW(mark_.c_str());
    marked_ = false;
    backing_ = false;
  }
  int Refuse(DWORD code, Operation operation) noexcept {
    const int number = WindowsErrorNumber(code, operation);
    try {
      failure_ = Error(number, Shown(pair_[0].directory), static_cast<int>(code));
    } catch (const std::bad_alloc&) {
      failure_ = Error(number);
    }
    return number;
  }
  std::optional<Error> Recover(const Warn& warn);
  enum MarkState { kUnproven, kCommitted, kBacking };
  // What the commit mark `mark` of the pair's first target says, where this
  // program wrote it.
  MarkState State(const FoundTrace& mark) const {
    if (!mark.plain) return kUnproven;
    const std::wstring path = std::wstring(pair_[mark.file].directory) + L"\\" + mark.name;
    const std::wstring key = TraceKey(pair_[0].target);
    if (MarkHolds(path, MarkContents("commit", mark.run, key))) return kCommitted;
    if (MarkHolds(path, MarkContents("back", mark.run, key))) return kBacking;
    return kUnproven;
  }
  // What the run's commit mark beside the pair's first target says.
  MarkState StateOfRun(const std::vector<FoundTrace>& found, const std::wstring& run) const {
    const std::wstring first_key = TraceKey(pair_[0].target);
    const std::wstring first_directory = Upper(std::wstring(pair_[0].directory));
    for (const FoundTrace& mark : found) {
      if (mark.kind == TraceKind::kCommit && mark.run == run && mark.key == first_key &&
          Upper(std::wstring(pair_[mark.file].directory)) == first_directory) {
        return State(mark);
      }
    }
    return kUnproven;
  }
  void Ignore(FoundTrace& trace) {
    trace.gone = trace.ignored = true;
    const std::wstring path = std::wstring(pair_[trace.file].directory) + L"\\" + trace.name;
    if (std::find(ignored_.begin(), ignored_.end(), path) == ignored_.end()) {
      ignored_.push_back(path);
    }
  }
  std::optional<Error> Settle(size_t file, std::vector<FoundTrace>& found, bool* forward,
                              bool* back);

  std::vector<Placement> pair_;
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
  bool placing_held_ = false;
  bool marked_ = false;
  bool backing_ = false;
  std::wstring mark_;
  // Whole paths of traces of no run this program can prove it made.
  std::vector<std::wstring> ignored_;
  Error failure_{0};
};

std::optional<Error> MutexHold::Take(const Warn& warn) {
  const std::wstring key(pair_[0].key);
  mutex_ = ::CreateMutexW(nullptr, FALSE, (L"Global\\" + key).c_str());
  if (mutex_ == nullptr) mutex_ = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + key).c_str());
  const std::string directory = Shown(pair_[0].directory);
  if (mutex_ == nullptr) {
    const DWORD e = ::GetLastError();
    return Error(WindowsErrorNumber(e, Operation::kOutputOpen), directory, static_cast<int>(e));
  }
  // A run that died holding it has let go of it too. Waiting, the close
  // handler still ends the run.
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    const DWORD waited = ::WaitForSingleObject(mutex_, 100);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) break;
    if (waited == WAIT_FAILED) {
      const DWORD e = ::GetLastError();
      return Error(WindowsErrorNumber(e, Operation::kOutputOpen), directory, static_cast<int>(e));
    }
    if (ending || ::GetTickCount64() - start >= lock_wait_ms) {
      char reason[96];
      std::snprintf(reason, sizeof reason,
                    "locked by another run, which did not let go within %g seconds",
                    static_cast<double>(lock_wait_ms) / 1000);
      return Error(err::kPermissionDenied, directory, 0, reason);
    }
  }
  owned_ = true;
  placing.lock();
  placing_held_ = true;
  return Recover(warn);
}

std::optional<Error> MutexHold::Recover(const Warn& warn) {
  std::vector<FoundTrace> found;
  std::vector<std::wstring> seen;  // the directories read, in upper case
  for (size_t file = 0; file < pair_.size(); ++file) {
    const std::wstring directory = Upper(std::wstring(pair_[file].directory));
    if (std::find(seen.begin(), seen.end(), directory) != seen.end()) continue;
    seen.push_back(directory);
    ReadTraces(std::wstring(pair_[file].directory), file, &found);
  }
  if (found.empty()) return std::nullopt;
  bool forward = false, back = false;
  for (size_t file = 0; file < pair_.size(); ++file) {
    if (auto failure = Settle(file, found, &forward, &back)) return failure;
  }
  const std::wstring first_key = TraceKey(pair_[0].target);
  const std::wstring first_directory = Upper(std::wstring(pair_[0].directory));
  for (FoundTrace& mark : found) {
    if (mark.kind != TraceKind::kCommit || mark.key != first_key ||
        Upper(std::wstring(pair_[mark.file].directory)) != first_directory) {
      continue;
    }
    const std::wstring path = std::wstring(pair_[0].directory) + L"\\" + mark.name;
    if (State(mark) == kUnproven) {
      Ignore(mark);
      continue;
    }
    const bool more = std::any_of(found.begin(), found.end(), [&](const FoundTrace& other) {
      return other.run == mark.run && other.kind != TraceKind::kCommit &&
             (!other.gone || other.ignored);
    });
    if (!more) ::DeleteFileW(path.c_str());
  }
  if (warn && (forward || back)) {
    warn("quarl: warning: " + NamesOf(pair_) +
         (forward ? ": put in place the new pair of a run that was ended while it replaced them\n"
                  : ": put back the old pair, as a run that was ended had begun to\n"));
  }
  std::string names;
  for (const std::wstring& name : ignored_) {
    if (std::find(named.begin(), named.end(), name) != named.end()) continue;
    named.push_back(name);
    if (!names.empty()) names += ", ";
    names += Narrow(std::wstring_view(name).substr(name.find_last_of(L'\\') + 1));
  }
  if (warn && !names.empty()) {
    warn("quarl: warning: " + NamesOf(pair_) + ": left alone " + names +
         ", which this program did not leave\n");
  }
  return std::nullopt;
}

// The traces of one file of the pair, run by run.
std::optional<Error> MutexHold::Settle(size_t file, std::vector<FoundTrace>& found, bool* forward,
                                       bool* back) {
  const Placement& place = pair_[file];
  const std::wstring directory = Upper(std::wstring(place.directory));
  const std::wstring key = TraceKey(place.target);
  const std::wstring target = std::wstring(place.directory) + L"\\" + std::wstring(place.target);
  auto in = [&](const FoundTrace& trace) {
    return Upper(std::wstring(pair_[trace.file].directory)) == directory;
  };
  auto fail = [&](std::uint32_t code) {
    return Error(WindowsErrorNumber(code, Operation::kDiskTransfer), place.shown,
                 static_cast<int>(code));
  };
  for (FoundTrace& trace : found) {
    if (trace.gone || trace.kind == TraceKind::kCommit || !in(trace) || trace.key != key) continue;
    const std::wstring run = trace.run;
    FoundTrace* of_run[3] = {nullptr, nullptr, nullptr};  // new, old, none
    for (FoundTrace& other : found) {
      if (!other.gone && other.run == run && in(other) && other.key == key &&
          other.kind != TraceKind::kCommit) {
        of_run[static_cast<int>(other.kind)] = &other;
      }
    }
    MarkState state = StateOfRun(found, run);
    auto full = [&](const FoundTrace* trace) {
      return std::wstring(place.directory) + L"\\" + trace->name;
    };
    FoundTrace* waiting = of_run[0];
    FoundTrace* old = of_run[1];
    FoundTrace* none = of_run[2];
    const bool untrusted =
        std::any_of(std::begin(of_run), std::end(of_run),
                    [](const FoundTrace* t) { return t != nullptr && !t->plain; });
    // Going back removes the target only on a none mark this program wrote.
    if (state == kBacking && none != nullptr &&
        !MarkHolds(full(none), MarkContents("none", none->run, TraceKey(place.target)))) {
      state = kUnproven;
    }
    if (state == kUnproven || untrusted) {
      for (FoundTrace* left : of_run) {
        if (left != nullptr && !left->gone) Ignore(*left);
      }
      continue;
    }
    if (state == kCommitted) {
      if (waiting != nullptr) {  // forward: the new file still waiting takes its place
        if (const std::uint32_t e = MoveOver(full(waiting), target); e != 0) return fail(e);
        waiting->gone = *forward = true;
      }
    } else if (old != nullptr) {  // back: the old file kept takes its place again
      if (const std::uint32_t e = MoveOver(full(old), target); e != 0) return fail(e);
      old->gone = *back = true;
    } else if (none != nullptr && waiting == nullptr && Exists(target)) {
      // back: there was no file before
      if (!::DeleteFileW(target.c_str())) return fail(::GetLastError());
      *back = true;
    }
    for (FoundTrace* left : of_run) {
      if (left != nullptr && !left->gone) ::DeleteFileW(full(left).c_str());
      if (left != nullptr) left->gone = true;
    }
  }
  return std::nullopt;
}

}  // namespace

void SetLockWait(std::chrono::milliseconds wait) {
  lock_wait_ms = static_cast<unsigned long>(wait.count());
}

std::unique_ptr<ReplacementHold> HoldBulletins(std::span<const Placement> pair, const Warn& warn,
                                               std::optional<Error>* failure) noexcept {
  if (pair.empty()) return nullptr;
  try {
    auto hold = std::make_unique<MutexHold>(pair);
    if (auto refused = hold->Take(warn)) {
      *failure = std::move(refused);
      return nullptr;
    }
    return hold;
  } catch (const std::bad_alloc&) {
    *failure = Error(err::kOutOfMemory);
    return nullptr;
  }
}

void CompleteInterruptedReplacement(std::span<const Placement> pair, const Warn& warn) {
  bool traces = false;
  for (const Placement& place : pair) {
    std::vector<FoundTrace> found;
    ReadTraces(std::wstring(place.directory), 0, &found);
    traces = traces || !found.empty();
  }
  if (!traces) return;
  std::optional<Error> failure;
  const std::unique_ptr<ReplacementHold> hold = HoldBulletins(pair, warn, &failure);
  if (failure) throw *failure;
}

bool RunEnding() noexcept { return ending; }

void EndRunFromHandler() noexcept {
  ending = true;
  placing.lock();  // for good: the process ends holding it
  RemoveTemporaries();
}

}  // namespace quarl::win32
