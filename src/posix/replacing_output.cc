// A bulletin written into a new file beside its target, which takes the
// target's place only when the run succeeded (the steps of the pair are in
// pair_commit.h, its lock in commit.cc).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "pair_commit.h"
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
// directory, and into a checksum that tells them from any other file's.
// Where the file system allows, the new file has no name until it is
// staged, so that a run that is killed leaves nothing; elsewhere it has a
// temporary name that tells its run. The hold of the pair stages it under
// the name the commit gives it and puts it in place.
class ReplacingOutput final : public BufferedOutput, public Staging {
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
        spare_hold_(NewHold()) {
    // The owner it was given: a file of that user's beside it may be trusted.
    if (struct stat st; ::fstat(fd_, &st) == 0) owner_ = st.st_uid;
  }
  ~ReplacingOutput() override {
    Discard();
    CloseQuietly(directory_fd_);
  }

  int Flush() noexcept override {
    if (state_ == State::kFlushed || state_ == State::kStaged) return 0;
    if (state_ != State::kWriting || fd_ < 0) return err::kBadFileName;
    int e = WriteGathered();
    if (e == 0) e = SyncToDisk(fd_);
    if (e != 0) return Failed(e);
    state_ = State::kFlushed;
    return 0;
  }

  int StageAs(const char* name) noexcept override {
    if (state_ != State::kFlushed) return EBADF;
    int e = 0;
    if (temporary_.empty()) {
      e = LinkNameless(fd_, directory_fd_, name);
      if (e == ENOENT || NoSecondNames(e)) e = CopyNameless();
    }
    if (e == 0 && !temporary_.empty()) {
      if (::renameat(directory_fd_, temporary_.name, directory_fd_, name) == 0) {
        temporary_.Forget();
      } else {
        e = errno;
      }
    }
    // A close that fails may have lost bytes: the file is not the one flushed.
    if (e == 0) {
      if (::close(fd_) != 0) e = errno;
      fd_ = -1;
    }
    if (e != 0) return e;
    state_ = State::kStaged;
    return 0;
  }

  // Ready: the hold of its pair stages it and puts it in place, with the
  // others.
  int Stage() noexcept override { return Flush(); }
  int Commit() override { return Flush(); }

  void Discard() noexcept override {
    if (fd_ >= 0) CloseQuietly(fd_);
    fd_ = -1;
    temporary_.Remove(directory_fd_);
    state_ = State::kDone;
  }

  std::unique_ptr<ReplacementHold> Hold(std::span<OutputFile* const> files, const Warn& warn,
                                        std::optional<Error>* failure) noexcept override {
    return HoldBulletins(std::move(spare_hold_), files, warn, failure);
  }
  void CompleteInterrupted(std::span<OutputFile* const> files, const Warn& warn) override {
    Placement first;
    for (OutputFile* file : files) {
      if (PlacementOf(file, &first)) break;
    }
    if (first.directory == directory_fd_) {  // once for the pair, by its first file
      SettleBulletins(spare_hold_.get(), files, warn);
    }
  }
  int system_error() const noexcept override { return system_error_; }

  void Written(uint64_t* length, uint64_t* sum) const noexcept override {
    *length = sum_.length();
    *sum = sum_.value();
  }

  Placement Place() {
    return Placement{directory_fd_, directory_, target_, name(), traces_seen_, this, owner_};
  }

 protected:
  bool Writable() const noexcept override { return fd_ >= 0; }
  // Every few megabytes written go on to the disk while the run goes on,
  // so that the sync at its end waits for little.
  int WriteRaw(const char* data, size_t size) noexcept override {
    const int e = WriteAll(fd_, data, size);
    if (e != 0) return e;
    sum_.Add(std::string_view(data, size));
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
  enum class State { kWriting, kFlushed, kStaged, kDone };

  int Failed(int e) noexcept {
    Discard();
    system_error_ = e;
    return TransferError(e, false);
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
    if (e != 0) {
      CloseQuietly(to);
      copy.Remove(directory_fd_);
      return e;
    }
    CloseQuietly(fd_);
    fd_ = to;
    temporary_ = copy;
    return 0;
  }

  int directory_fd_;
  std::string directory_;
  std::string target_;    // the name in the directory
  int system_error_ = 0;  // the errno of a failed Flush
  int fd_;
  static constexpr off_t kWriteBackStep = off_t{8} << 20;
  off_t written_ = 0;  // bytes written, of which the first `sent_` go to the disk
  off_t sent_ = 0;
  Checksum sum_;
  uid_t owner_ = 0;
  NamedTemporary temporary_;  // the new file's name, while it has a temporary one
  bool traces_seen_;
  std::unique_ptr<ReplacementHold> spare_hold_;  // for the pair, if this file is its first
  State state_ = State::kWriting;
};

}  // namespace

bool PlacementOf(OutputFile* file, Placement* place) {
  auto* output = dynamic_cast<ReplacingOutput*>(file);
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
