// A bulletin written into a new file beside its target, which takes the
// target's place only when the run succeeded (the steps of the pair are in
// commit.cc).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "posix/disk_linux.h"
#include "posix/seam.h"

namespace quarl::posix {
namespace {

// A refusal of a second name that says the file system gives none.
bool NoSecondNames(int e) {
  return e == EPERM || e == EMLINK || e == EXDEV || e == ENOTSUP || e == EOPNOTSUPP ||
         e == ENOSYS || e == EINVAL;
}

// The bytes of `from` into `to`; 0 or the errno.
int CopyBytes(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (const int e = WriteAll(to, buffer, static_cast<size_t>(n)); e != 0) return e;
  }
}

// The bytes go through a large buffer into a new file in the target's
// directory. Where the file system allows, the new file has no name until
// it is staged, so that a run that is killed leaves nothing; elsewhere it has
// a temporary name that tells its run. Staged, it waits under its trace name
// for Commit to put it in place: by an exchange with the target where the
// system has one, so that the old file is kept under the trace's name, else
// by a rename once the old file has a second name, or a copy where the file
// system gives no second names. The directory is synced after; on any
// failure the target is as it was.
class ReplacingOutput final : public BufferedOutput {
 public:
  ReplacingOutput(int directory_fd, std::string directory, std::string target, int fd,
                  NamedTemporary named, bool traces_seen, std::string_view name)
      : BufferedOutput(name),
        directory_fd_(directory_fd),
        directory_(std::move(directory)),
        target_(std::move(target)),
        fd_(fd),
        temporary_(named),
        traces_seen_(traces_seen),
        spare_hold_(NewHold()) {}
  ~ReplacingOutput() override {
    Discard();
    CloseQuietly(directory_fd_);
  }

  int Flush() noexcept override {
    if (state_ == State::kFlushed || state_ == State::kStaged) return 0;
    if (state_ != State::kWriting || fd_ < 0) return err::kBadFileName;
    int e = WriteGathered();
    if (e == 0) e = SyncToDisk(fd_);
    return e == 0 ? (state_ = State::kFlushed, 0) : Failed(e);
  }

  int Stage() noexcept override {
    if (state_ == State::kStaged) return 0;
    if (const int number = Flush(); number != 0) return number;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Failed(errno);
    inode_ = st.st_ino;
    if (!MakeTraceName(TraceKind::kNew, inode_, target_, waiting_)) {
      Discard();
      return err::kBadFileNameForm;
    }
    int e = 0;
    if (temporary_.empty()) {
      e = LinkNameless(fd_, directory_fd_, waiting_);
      if (e == ENOENT || NoSecondNames(e)) e = CopyNameless();
    }
    if (e == 0 && !temporary_.empty()) {
      if (::renameat(directory_fd_, temporary_.name, directory_fd_, waiting_) == 0) {
        temporary_.Forget();
      } else {
        e = errno;
      }
    }
    if (e != 0) waiting_[0] = '\0';
    if (::close(fd_) != 0 && e == 0) e = errno;
    fd_ = -1;
    if (e != 0) return Failed(e);
    state_ = State::kStaged;
    return 0;
  }

  int Commit() override {
    if (const int number = Stage(); number != 0) return number;
    int e = Swap();
    if (e == 0 && (e = SyncToDisk(directory_fd_)) != 0) TakeBack();
    if (e != 0) return Failed(e);
    state_ = State::kInPlace;
    return 0;
  }

  void TakeBack() noexcept override {
    if (state_ != State::kInPlace && state_ != State::kSwapped) return;
    const char* target = target_.c_str();
    switch (put_) {
      case Put::kExchanged:
        // The trace's name holds the old file: exchanged again, it holds the
        // new one, which goes. Where that fails, the old file stays under
        // that name, which the next run puts back.
        if (ExchangeNames(directory_fd_, waiting_, target) != 0) waiting_[0] = '\0';
        break;
      case Put::kRenamed:
        // Put back, or left for the next run to put back.
        ::renameat(directory_fd_, old_, directory_fd_, target);
        old_[0] = '\0';
        break;
      case Put::kNew:
        ::unlinkat(directory_fd_, target, 0);  // there was no bulletin before
        break;
    }
    SyncToDisk(directory_fd_);
    state_ = State::kTakenBack;
  }

  void Release() noexcept override {
    if (state_ != State::kInPlace) return;
    state_ = State::kDone;
    Unname(waiting_);  // after an exchange: the old file
    Unname(old_);
    Unname(none_);
  }

  void Discard() noexcept override {
    if (state_ == State::kInPlace) return;  // in place: only TakeBack or Release
    if (fd_ >= 0) CloseQuietly(fd_);
    fd_ = -1;
    temporary_.Remove(directory_fd_);
    Unname(waiting_);
    Unname(old_);
    Unname(none_);
    state_ = State::kDone;
  }

  std::unique_ptr<ReplacementHold> Hold(std::span<OutputFile* const> files, const Warn& warn,
                                        std::optional<Error>* failure) noexcept override {
    std::array<Placement, 256> pair;
    const size_t count = PlacementsOf(files, &pair);
    return HoldBulletins(std::move(spare_hold_), std::span<const Placement>(pair.data(), count),
                         warn, failure);
  }
  void CompleteInterrupted(std::span<OutputFile* const> files, const Warn& warn) override {
    std::array<Placement, 256> pair;
    const size_t count = PlacementsOf(files, &pair);
    if (count > 0 && pair[0].directory == directory_fd_) {  // once for the pair
      CompleteInterruptedReplacement(std::span<const Placement>(pair.data(), count), warn);
    }
  }
  int system_error() const noexcept override { return system_error_; }

  Placement Place() const {
    return Placement{directory_fd_, directory_, target_, name(),
                     traces_seen_,  waiting_,   old_,    none_};
  }

 protected:
  bool Writable() const noexcept override { return fd_ >= 0; }
  // Every few megabytes written go on to the disk while the run goes on,
  // so that the sync at its end waits for little.
  int WriteRaw(const char* data, size_t size) noexcept override {
    const int e = WriteAll(fd_, data, size);
    if (e != 0) return e;
    written_ += static_cast<off_t>(size);
    if (written_ - sent_ >= kWriteBackStep) {
      StartWriteBack(fd_, sent_, written_ - sent_);
      sent_ = written_;
    }
    return 0;
  }
  [[noreturn]] void WriteFailed(int e) override {
    Discard();  // the bytes of that block are lost, and so is the channel
    throw Error(TransferError(e, false), name(), e);
  }

 private:
  enum class State { kWriting, kFlushed, kStaged, kSwapped, kInPlace, kTakenBack, kDone };
  // How the new file was put in place, which tells how to take it back.
  enum class Put { kExchanged, kRenamed, kNew };

  int Failed(int e) noexcept {
    Discard();
    system_error_ = e;
    return TransferError(e, false);
  }
  // A name that cannot be removed stays known, so that the commit mark stays
  // too and the next run removes what is left.
  void Unname(char* name) noexcept {
    if (name[0] != '\0' && ::unlinkat(directory_fd_, name, 0) != 0 && errno != ENOENT) return;
    name[0] = '\0';
  }
  static size_t PlacementsOf(std::span<OutputFile* const> files, std::array<Placement, 256>* pair) {
    size_t count = 0;
    for (OutputFile* file : files) {
      if (count < pair->size() && PlacementOf(file, &(*pair)[count])) ++count;
    }
    return count;
  }

  // The step that puts the new file in place; returns an errno.
  int Swap() {
    const char* target = target_.c_str();
    const int exchanged = ExchangeNames(directory_fd_, waiting_, target);
    if (exchanged == 0) {
      put_ = Put::kExchanged;
      state_ = State::kSwapped;
      return 0;
    }
    if (exchanged != ENOENT && !Unsupported(exchanged)) return exchanged;
    int e = exchanged == ENOENT ? ENOENT : KeepOld();
    if (e == ENOENT) {
      // No old file: its mark says so, for a run that must take this back.
      put_ = Put::kNew;
      e = Mark();
    } else {
      put_ = Put::kRenamed;
    }
    if (e == 0 && ::renameat(directory_fd_, waiting_, directory_fd_, target) != 0) e = errno;
    if (e != 0) {
      Unname(old_);
      Unname(none_);
      return e;
    }
    waiting_[0] = '\0';  // the name is the target's now
    state_ = State::kSwapped;
    return 0;
  }

  // The old file under a second name, else a copy of it; ENOENT when there
  // is none.
  int KeepOld() {
    if (!MakeTraceName(TraceKind::kOld, 0, target_, old_)) return ENAMETOOLONG;
    if (::linkat(directory_fd_, target_.c_str(), directory_fd_, old_, 0) == 0) return 0;
    const int e = errno;
    if (!NoSecondNames(e)) {
      old_[0] = '\0';
      return e;
    }
    return CopyOld();
  }

  // A copy of the old file, whole and on the disk before it takes its name.
  int CopyOld() {
    const char* copied = old_;
    const int from = Retrying([&] {
      return ::openat(directory_fd_, target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    });
    struct stat st;
    int e = from < 0 ? errno : (::fstat(from, &st) == 0 ? 0 : errno);
    if (e == 0 && !S_ISREG(st.st_mode)) e = EACCES;
    NamedTemporary copy;
    int to = -1;
    if (e == 0) {
      e = copy.Take(directory_, [&](const char* name) {
        to = Retrying([&] {
          return ::openat(directory_fd_, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        });
        return to >= 0 ? 0 : errno;
      });
    }
    if (e == 0) e = CopyBytes(from, to);
    if (e == 0) e = CarryOver(to, st);
    if (e == 0) e = SyncToDisk(to);
    if (to >= 0 && ::close(to) != 0 && e == 0) e = errno;
    CloseQuietly(from);
    if (e == 0 && ::renameat(directory_fd_, copy.name, directory_fd_, copied) != 0) e = errno;
    if (e == 0) {
      copy.Forget();
      return 0;
    }
    copy.Remove(directory_fd_);
    old_[0] = '\0';
    return e;
  }

  // Where the file without a name cannot be given one (the file system
  // gives no second names, or there is neither /proc nor the privilege to
  // link it by its handle), its bytes go into a new file with a temporary
  // name and the same rights, which stands in for it from here on.
  int CopyNameless() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    NamedTemporary copy;
    int to = -1;
    int e = copy.Take(directory_, [&](const char* name) {
      to = Retrying([&] {
        return ::openat(directory_fd_, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      });
      return to >= 0 ? 0 : errno;
    });
    if (e == 0) e = ::lseek(fd_, 0, SEEK_SET) < 0 ? errno : CopyBytes(fd_, to);
    if (e == 0) e = CarryOver(to, st);
    if (e == 0) e = SyncToDisk(to);
    struct stat made;
    if (e == 0 && ::fstat(to, &made) != 0) e = errno;
    if (e == 0 && !MakeTraceName(TraceKind::kNew, made.st_ino, target_, waiting_)) {
      e = ENAMETOOLONG;
    }
    if (e != 0) {
      CloseQuietly(to);
      copy.Remove(directory_fd_);
      return e;
    }
    CloseQuietly(fd_);
    fd_ = to;
    inode_ = made.st_ino;
    temporary_ = copy;
    return 0;
  }

  int Mark() {
    if (!MakeTraceName(TraceKind::kNone, inode_, target_, none_)) return ENAMETOOLONG;
    const int fd = Retrying([&] {
      return ::openat(directory_fd_, none_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    });
    if (fd < 0) {
      none_[0] = '\0';
      return errno;
    }
    return ::close(fd) == 0 ? 0 : errno;
  }

  int directory_fd_;
  std::string directory_;
  std::string target_;    // the name in the directory
  int system_error_ = 0;  // the errno of a failed Flush, Stage or Commit
  int fd_;
  static constexpr off_t kWriteBackStep = off_t{8} << 20;
  off_t written_ = 0;  // bytes written, of which the first `sent_` go to the disk
  off_t sent_ = 0;
  NamedTemporary temporary_;  // the new file's name, while it has a temporary one
  bool traces_seen_;
  std::unique_ptr<ReplacementHold> spare_hold_;  // for the pair, if this file is its first
  uint64_t inode_ = 0;
  char waiting_[kTraceNameSize] = {};  // the new file's trace, once staged
  char old_[kTraceNameSize] = {};      // the old file's second name or copy
  char none_[kTraceNameSize] = {};     // the mark that there was no old file
  Put put_ = Put::kNew;
  State state_ = State::kWriting;
};

}  // namespace

bool PlacementOf(OutputFile* file, Placement* place) {
  const auto* output = dynamic_cast<const ReplacingOutput*>(file);
  if (output == nullptr) return false;
  *place = output->Place();
  return true;
}

std::unique_ptr<OutputFile> MakeReplacingOutput(int directory_fd, std::string directory,
                                                std::string target, int fd, NamedTemporary named,
                                                bool traces_seen, std::string_view name) {
  return std::make_unique<ReplacingOutput>(directory_fd, std::move(directory), std::move(target),
                                           fd, named, traces_seen, name);
}

}  // namespace quarl::posix
