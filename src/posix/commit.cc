// Putting a pair of bulletins in place as one step, whatever ends the run.
//
// The replacement, under an exclusive lock on the directory of the pair's
// first file and with every signal that would end the run held off:
//  1. each new file gets its trace name ("new") beside its target;
//  2. the commit mark is made in the first directory and the directories are
//     synced: from here on the new pair is meant;
//  3. each new file takes its target's place, by an exchange of the two
//     names (the trace then names the old file), else by a rename once the
//     old file has a second name or a copy ("old"), or a mark that there was
//     none ("none"); its directory is synced;
//  4. the old files go, the commit mark last.
// A failure in 3 takes the commit mark away first, then puts the old files
// back. A run ended at any instant (SIGKILL, a power cut) thus leaves the old
// pair, the new pair, or traces that the next run on the same pair, under the
// same lock and before anything else, turns into the new pair (with the
// mark: every new file still waiting is put in place) or into the old one
// (without it: every old file kept is put back), and says so in a warning.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "error.h"
#include "posix/seam.h"

namespace quarl::posix {
namespace {

std::atomic<long long> lock_wait_ms{30000};

// A trace found in one of the pair's directories.
struct Found {
  size_t directory;  // among the pair's distinct directories
  std::string name;
  TraceKind kind;
  std::string run;
  uint64_t inode;
  std::string key;
  bool gone = false;  // removed or put in place
};

// Takes the lock on `fd`, waiting at most the lock's wait for a run that
// holds it; 0, or the errno (EWOULDBLOCK: the wait was over).
int TakeLock(int fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(lock_wait_ms.load());
  long pause_ns = 1'000'000;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK) return e;
    if (Clock::now() >= deadline) return EWOULDBLOCK;
    const struct timespec pause = {0, pause_ns};
    ::nanosleep(&pause, nullptr);
    pause_ns = std::min(pause_ns * 2, 50'000'000L);
  }
}

std::string LockRefusal() {
  char text[96];
  std::snprintf(text, sizeof text, "locked by another run, which did not let go within %g seconds",
                static_cast<double>(lock_wait_ms.load()) / 1000);
  return text;
}

// The names of the pair's files, for a warning: "A and B", "A, B and C".
std::string NamesOf(std::span<const Placement> pair) {
  std::string names;
  for (size_t i = 0; i < pair.size(); ++i) {
    if (i > 0) names += i + 1 == pair.size() ? " and " : ", ";
    names += pair[i].shown;
  }
  return names;
}

// Made before it is needed (NewHold), so that putting the pair in place
// takes no memory.
class DirectoryHold : public ReplacementHold {
 public:
  ~DirectoryHold() override {
    if (locked_) ::flock(pair_[0].directory, LOCK_UN);
    if (signals_held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);  // a signal held comes now
  }

  // The pair, and its distinct directories by device and inode.
  std::optional<Error> Set(std::span<const Placement> pair);
  // The lock and the signals; then what an ended run left.
  std::optional<Error> Take(const Warn& warn);

  int Begin() noexcept override {
    if (!MakeTraceName(TraceKind::kCommit, 0, pair_[0].target, mark_)) {
      return Refuse(err::kBadFileNameForm, ENAMETOOLONG);
    }
    const int fd = Retrying([&] {
      return ::openat(pair_[0].directory, mark_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    });
    if (fd < 0) return Refuse(OpenError(errno, true), errno);
    int e = ::close(fd) == 0 ? 0 : errno;
    // The new files' names and the mark are on the disk before any target changes.
    for (size_t d = 0; d < directory_count_ && e == 0; ++d) e = SyncToDisk(directories_[d]);
    if (e != 0) {
      ::unlinkat(pair_[0].directory, mark_, 0);
      return Refuse(TransferError(e, false), e);
    }
    marked_ = true;
    return 0;
  }
  void Abandon() noexcept override {
    if (!marked_) return;
    ::unlinkat(pair_[0].directory, mark_, 0);
    SyncToDisk(pair_[0].directory);
    marked_ = false;
  }
  void Finish() noexcept override {
    // A trace that could not go keeps the mark, for the next run to remove both.
    const bool left = std::any_of(
        pair_.begin(), pair_.begin() + static_cast<std::ptrdiff_t>(count_), [](const Placement& p) {
          return p.waiting[0] != '\0' || p.old[0] != '\0' || p.none[0] != '\0';
        });
    if (marked_ && !left) ::unlinkat(pair_[0].directory, mark_, 0);
    marked_ = false;
  }
  Error failure() const override { return failure_; }

 private:
  int Refuse(int number, int e) noexcept {
    try {
      failure_ = Error(number, pair_[0].path, e);
    } catch (const std::bad_alloc&) {
      failure_ = Error(number);
    }
    return number;
  }
  std::optional<Error> AnyTraces(bool* any);
  std::optional<Error> Recover(const Warn& warn);
  std::optional<Error> Settle(size_t file, std::vector<Found>& found, bool* forward, bool* back);

  static constexpr size_t kMost = 256;
  std::array<Placement, kMost> pair_;
  std::span<const Placement> pairs() const { return {pair_.data(), count_}; }
  size_t count_ = 0;
  std::array<int, kMost> directories_;  // the distinct directories of the pair
  size_t directory_count_ = 0;
  std::array<size_t, kMost> directory_of_;  // each file's among them
  bool locked_ = false;
  bool signals_held_ = false;
  bool marked_ = false;
  sigset_t before_;
  char mark_[kTraceNameSize] = {};
  Error failure_{0};
};

std::optional<Error> DirectoryHold::Set(std::span<const Placement> pair) {
  std::array<std::pair<dev_t, ino_t>, kMost> seen;
  count_ = std::min(pair.size(), kMost);
  for (size_t i = 0; i < count_; ++i) {
    pair_[i] = pair[i];
    struct stat st;
    if (::fstat(pair[i].directory, &st) != 0) {
      Refuse(OpenError(errno, true), errno);
      return failure_;
    }
    const auto end = seen.begin() + static_cast<std::ptrdiff_t>(directory_count_);
    const auto it = std::find(seen.begin(), end, std::make_pair(st.st_dev, st.st_ino));
    directory_of_[i] = static_cast<size_t>(it - seen.begin());
    if (it == end) {
      seen[directory_count_] = {st.st_dev, st.st_ino};
      directories_[directory_count_++] = pair[i].directory;
    }
  }
  return std::nullopt;
}

std::optional<Error> DirectoryHold::Take(const Warn& warn) {
  // Waiting for the lock, a signal still ends the run.
  if (const int e = TakeLock(pair_[0].directory); e != 0) {
    if (e == EWOULDBLOCK) return Error(err::kPermissionDenied, pair_[0].path, 0, LockRefusal());
    return Error(OpenError(e, true), pair_[0].path, e);
  }
  locked_ = true;
  HoldEndingSignals(&before_);
  signals_held_ = true;
  return Recover(warn);
}

// The traces in the directory `fd`, the `index`th of the pair's.
void ReadTraces(int fd, size_t index, std::vector<Found>* found) {
  const int copy = Retrying([&] { return ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (copy < 0) return;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return;
  }
  while (const struct dirent* entry = ::readdir(dir)) {
    Trace trace;
    if (!ParseTrace(entry->d_name, &trace)) continue;
    found->push_back(Found{index, entry->d_name, trace.kind, std::string(trace.run), trace.inode,
                           std::string(trace.key)});
  }
  ::closedir(dir);
}

// The inode a name in the directory stands for; 0 when it stands for no
// plain file.
uint64_t InodeOf(int directory, const std::string& name) {
  struct stat st;
  if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return S_ISREG(st.st_mode) ? st.st_ino : 0;
}

// Whether the pair's directories hold any trace; takes no memory. A
// directory that cannot be read is a failure: what is there must be known
// before anything is put in place.
std::optional<Error> DirectoryHold::AnyTraces(bool* any) {
  *any = false;
  for (size_t d = 0; d < directory_count_ && !*any; ++d) {
    const int copy = Retrying(
        [&] { return ::openat(directories_[d], ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (dir == nullptr) {
      const int e = errno;
      CloseQuietly(copy);
      Refuse(OpenError(e, true), e);
      return failure_;
    }
    Trace trace;
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      if ((*any = ParseTrace(entry->d_name, &trace))) break;
    }
    const int e = *any ? 0 : errno;
    ::closedir(dir);
    if (e != 0) {
      Refuse(TransferError(e, false), e);
      return failure_;
    }
  }
  return std::nullopt;
}

std::optional<Error> DirectoryHold::Recover(const Warn& warn) {
  bool any = false;
  if (auto failure = AnyTraces(&any)) return failure;
  if (!any) return std::nullopt;
  std::vector<Found> found;
  for (size_t d = 0; d < directory_count_; ++d) ReadTraces(directories_[d], d, &found);
  if (found.empty()) return std::nullopt;
  const std::string first_key = TraceKey(pair_[0].target);
  bool forward = false, back = false;
  for (size_t file = 0; file < count_; ++file) {
    if (auto failure = Settle(file, found, &forward, &back)) return failure;
  }
  // A commit mark goes once its run has left nothing else here.
  for (Found& mark : found) {
    if (mark.kind != TraceKind::kCommit || mark.directory != directory_of_[0] ||
        mark.key != first_key) {
      continue;
    }
    const bool more = std::any_of(found.begin(), found.end(), [&](const Found& other) {
      return other.run == mark.run && other.kind != TraceKind::kCommit && !other.gone;
    });
    if (!more) ::unlinkat(directories_[mark.directory], mark.name.c_str(), 0);
  }
  for (size_t d = 0; d < directory_count_; ++d) SyncToDisk(directories_[d]);
  if (warn && (forward || back)) {
    warn("quarl: warning: " + NamesOf(pairs()) +
         (forward ? ": put in place the new pair of a run that was ended while it replaced them\n"
                  : ": put back the old pair, as a run that was ended had begun to\n"));
  }
  return std::nullopt;
}

// The traces of one file of the pair, run by run.
std::optional<Error> DirectoryHold::Settle(size_t file, std::vector<Found>& found, bool* forward,
                                           bool* back) {
  const Placement& place = pair_[file];
  const int directory = place.directory;
  const std::string key = TraceKey(place.target);
  const std::string target(place.target);
  const std::string first_key = TraceKey(pair_[0].target);
  auto renamed = [&](const std::string& from) -> std::optional<Error> {
    if (::renameat(directory, from.c_str(), directory, target.c_str()) == 0) return std::nullopt;
    return Error(TransferError(errno, false), place.shown, errno);
  };
  for (Found& trace : found) {
    if (trace.gone || trace.kind == TraceKind::kCommit || trace.directory != directory_of_[file] ||
        trace.key != key) {
      continue;
    }
    const std::string run = trace.run;
    Found* of_run[3] = {nullptr, nullptr, nullptr};  // new, old, none
    for (Found& other : found) {
      if (!other.gone && other.run == run && other.directory == trace.directory &&
          other.key == key && other.kind != TraceKind::kCommit) {
        of_run[static_cast<int>(other.kind)] = &other;
      }
    }
    const bool committed = std::any_of(found.begin(), found.end(), [&](const Found& mark) {
      return mark.kind == TraceKind::kCommit && mark.run == run &&
             mark.directory == directory_of_[0] && mark.key == first_key;
    });
    Found* waiting = of_run[0];
    Found* old = of_run[1];
    Found* none = of_run[2];
    const uint64_t at_target = InodeOf(directory, target);
    if (committed) {
      // Forward: the new file still waiting takes its place.
      if (waiting != nullptr && InodeOf(directory, waiting->name) == waiting->inode) {
        if (auto failure = renamed(waiting->name)) return failure;
        waiting->gone = *forward = true;
      }
    } else if (old != nullptr) {
      // Back: the old file kept takes its place again.
      const bool differs = at_target != InodeOf(directory, old->name);
      if (auto failure = renamed(old->name)) return failure;
      old->gone = true;
      *back = *back || differs;
    } else if (waiting != nullptr && InodeOf(directory, waiting->name) != waiting->inode &&
               InodeOf(directory, waiting->name) != 0) {
      // Back after an exchange: the new file's name holds the old one.
      if (auto failure = renamed(waiting->name)) return failure;
      waiting->gone = *back = true;
    } else if (none != nullptr && at_target == none->inode) {
      // Back: there was no file before.
      if (::unlinkat(directory, target.c_str(), 0) != 0 && errno != ENOENT) {
        return Error(TransferError(errno, false), place.shown, errno);
      }
      *back = true;
    }
    for (Found* left : of_run) {
      if (left != nullptr && !left->gone) ::unlinkat(directory, left->name.c_str(), 0);
      if (left != nullptr) left->gone = true;
    }
  }
  return std::nullopt;
}

}  // namespace

void SetLockWait(std::chrono::milliseconds wait) { lock_wait_ms = wait.count(); }

void HoldEndingSignals(sigset_t* before) noexcept {
  // All but those the processor raises for a fault of the run itself, which
  // cannot wait.
  sigset_t ending;
  sigfillset(&ending);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    sigdelset(&ending, fault);
  }
  pthread_sigmask(SIG_BLOCK, &ending, before);
}

std::unique_ptr<ReplacementHold> NewHold() { return std::make_unique<DirectoryHold>(); }

std::unique_ptr<ReplacementHold> HoldBulletins(std::unique_ptr<ReplacementHold> spare,
                                               std::span<const Placement> pair, const Warn& warn,
                                               std::optional<Error>* failure) noexcept {
  auto* hold = dynamic_cast<DirectoryHold*>(spare.get());
  if (pair.empty() || hold == nullptr) return nullptr;
  try {
    std::optional<Error> refused = hold->Set(pair);
    if (!refused) refused = hold->Take(warn);
    if (!refused) return spare;
    *failure = std::move(refused);
  } catch (const std::bad_alloc&) {  // what an ended run left could not be looked at
    *failure = Error(err::kOutOfMemory);
  }
  return nullptr;
}

void CompleteInterruptedReplacement(std::span<const Placement> pair, const Warn& warn) {
  if (std::none_of(pair.begin(), pair.end(), [](const Placement& p) { return p.traces_seen; })) {
    return;
  }
  std::optional<Error> failure;
  const std::unique_ptr<ReplacementHold> hold = HoldBulletins(NewHold(), pair, warn, &failure);
  if (failure) throw *failure;
}

}  // namespace quarl::posix
