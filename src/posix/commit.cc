// The lock under which a pair of bulletins is put in place, and the hold
// that keeps the signals that would end the run off meanwhile; the steps of
// the commit, and what the next run does after a run ended among them, are
// in pair_commit.h.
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

// Made before it is needed (NewHold) and set to its pair before the files
// are written (SettleBulletins), so that what the commit needs is taken then:
// putting the pair in place takes no memory unless an ended run left
// traces.
class DirectoryHold : public ReplacementHold {
 public:
  ~DirectoryHold() override { Let(); }

  // The pair among `files`, and its distinct directories by device and
  // inode; once.
  std::optional<Error> Set(std::span<OutputFile* const> files);
  // The lock and the signals; then what an ended run left, and the record.
  std::optional<Error> Take(const Warn& warn, bool prepare);
  // Lets go of the lock and lets the signals come.
  void Let() noexcept {
    for (size_t k = 0; k < locked_; ++k) ::flock(directories_[lock_order_[k]], LOCK_UN);
    locked_ = 0;
    if (signals_held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);  // a signal held comes now
    signals_held_ = false;
  }

  bool Places() const noexcept override { return true; }
  int Place(std::span<OutputFile* const> files, size_t* failed) noexcept override {
    const PairFailure put = commit_->Put(said_);
    if (put.code == 0) return 0;
    *failed = put.file < count_ ? index_[put.file] : files.size();
    return Refuse(put);
  }
  Error failure() const override { return failure_; }

 private:
  // The error for a failure of the commit: the file it concerns, else the
  // first file's directory.
  int Refuse(const PairFailure& f) noexcept {
    const int e = f.code > 0 ? f.code : EACCES;
    const int number = f.code == PairDisk::kNotOurs ? err::kPathFileAccess
                       // A handle that the system has none left for is refused as an open is.
                       : e == EMFILE || e == ENFILE ? OpenError(e, true)
                                                    : TransferError(e, false);
    try {
      failure_ =
          f.file < count_ ? Error(number, pair_[f.file].shown, e) : Error(number, pair_[0].path, e);
    } catch (const std::bad_alloc&) {
      failure_ = Error(number);
    }
    return number;
  }
  std::optional<Error> AnyTraces(bool* any) noexcept;

  static constexpr size_t kMost = 256;
  std::array<Placement, kMost> pair_;
  std::array<size_t, kMost> index_;  // each file's among those the channels gave
  size_t count_ = 0;
  std::vector<int> directories_;  // the distinct directories of the pair
  std::vector<std::string_view> paths_;
  std::unique_ptr<PairDisk> disk_;
  std::unique_ptr<PairCommit> commit_;
  // Each warning once in the run, however often the pair is settled.
  const Warn* warn_ = nullptr;
  std::vector<std::string> said_lines_;
  Warn said_ = [this](std::string_view line) {
    if (warn_ == nullptr || !*warn_) return;
    if (std::find(said_lines_.begin(), said_lines_.end(), line) != said_lines_.end()) return;
    said_lines_.emplace_back(line);
    (*warn_)(line);
  };
  // Every directory the run writes in is locked, in the order of their
  // device and inode numbers, so that two runs whose pairs share one wait
  // for each other and never each hold half.
  std::vector<size_t> lock_order_;
  size_t locked_ = 0;  // the first so many of them
  bool signals_held_ = false;
  sigset_t before_;
  Error failure_{0};
};

std::optional<Error> DirectoryHold::Set(std::span<OutputFile* const> files) {
  if (commit_) return std::nullopt;
  std::vector<std::pair<dev_t, ino_t>> seen;
  std::vector<PairFile> pair;
  for (size_t i = 0; i < files.size() && count_ < kMost; ++i) {
    Placement& place = pair_[count_];
    if (!PlacementOf(files[i], &place)) continue;
    index_[count_++] = i;
    struct stat st;
    if (::fstat(place.directory, &st) != 0) {
      Refuse({errno, count_});
      return failure_;
    }
    const auto it = std::find(seen.begin(), seen.end(), std::make_pair(st.st_dev, st.st_ino));
    const size_t directory = static_cast<size_t>(it - seen.begin());
    if (it == seen.end()) {
      seen.emplace_back(st.st_dev, st.st_ino);
      directories_.push_back(place.directory);
      paths_.push_back(place.path);
    }
    pair.push_back(PairFile{directory, std::string(place.target)});
  }
  if (count_ == 0) return Error(err::kBadFileName);
  for (size_t d = 0; d < seen.size(); ++d) lock_order_.push_back(d);
  std::sort(lock_order_.begin(), lock_order_.end(),
            [&](size_t a, size_t b) { return seen[a] < seen[b]; });
  const std::span<const Placement> placed(pair_.data(), count_);
  disk_ = MakePairDisk(directories_, paths_, placed);
  commit_ = std::make_unique<PairCommit>(*disk_, std::move(pair), NamesOf(placed));
  said_lines_.reserve(4);
  return std::nullopt;
}

// Whether the pair's directories hold a name of a trace's form; takes no
// memory. A directory that cannot be read is a failure: what is there must
// be known before anything is put in place.
std::optional<Error> DirectoryHold::AnyTraces(bool* any) noexcept {
  *any = false;
  for (size_t d = 0; d < directories_.size() && !*any; ++d) {
    DIR* dir = OpenListing(directories_[d]);
    if (dir == nullptr) {
      Refuse({errno, count_});
      return failure_;
    }
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if ((*any = name.starts_with(".quarl-") && !name.ends_with(".tmp"))) break;
    }
    const int e = *any ? 0 : errno;
    ::closedir(dir);
    if (e != 0) {
      Refuse({e, count_});
      return failure_;
    }
  }
  return std::nullopt;
}

std::optional<Error> DirectoryHold::Take(const Warn& warn, bool prepare) {
  // Waiting for the locks, a signal still ends the run.
  for (; locked_ < lock_order_.size(); ++locked_) {
    const size_t d = lock_order_[locked_];
    if (const int e = TakeLock(directories_[d]); e != 0) {
      Let();
      if (e == EWOULDBLOCK) return Error(err::kPermissionDenied, paths_[d], 0, LockRefusal());
      return Error(OpenError(e, true), paths_[d], e);
    }
  }
  HoldEndingSignals(&before_);
  signals_held_ = true;
  warn_ = &warn;
  bool any = false;
  if (auto refused = AnyTraces(&any)) return refused;
  PairFailure f;
  if (any) f = commit_->Recover(said_);
  for (size_t i = 0; i < count_ && prepare; ++i) {
    uint64_t length = 0, sum = 0;
    pair_[i].staging->Written(&length, &sum);
    commit_->SetNew(i, length, sum);
  }
  if (f.code == 0 && prepare) f = commit_->Prepare();
  if (f.code != 0) {
    Refuse(f);
    return failure_;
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
                                               std::span<OutputFile* const> files, const Warn& warn,
                                               std::optional<Error>* failure) noexcept {
  auto* hold = dynamic_cast<DirectoryHold*>(spare.get());
  if (files.empty() || hold == nullptr) return nullptr;
  try {
    std::optional<Error> refused = hold->Set(files);
    if (!refused) refused = hold->Take(warn, true);
    if (!refused) return spare;
    *failure = std::move(refused);
  } catch (const std::bad_alloc&) {  // what an ended run left could not be looked at
    *failure = Error(err::kOutOfMemory);
  }
  return nullptr;
}

void SettleBulletins(ReplacementHold* spare, std::span<OutputFile* const> files, const Warn& warn) {
  auto* hold = dynamic_cast<DirectoryHold*>(spare);
  if (hold == nullptr) return;
  if (auto refused = hold->Set(files)) throw *refused;
  bool traces = false;
  for (OutputFile* file : files) {
    Placement place;
    traces = traces || (PlacementOf(file, &place) && place.traces_seen);
  }
  if (!traces) return;
  struct Letting {
    DirectoryHold* hold;
    ~Letting() { hold->Let(); }
  } letting{hold};
  if (auto refused = hold->Take(warn, false)) throw *refused;
}

}  // namespace quarl::posix
