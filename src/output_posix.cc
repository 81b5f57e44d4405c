// Writing a bulletin on the disk: in place on a device, else into a new file
// beside the target that is put in its place only when the run succeeded.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "disk_linux.h"
#include "error.h"
#include "posix.h"

namespace quarl::posix {
namespace {

// A device (or anything else that is not a plain disk file) is written in
// place, every write passed on before it returns.
class DeviceOutput : public OutputFile {
 public:
  DeviceOutput(int fd, bool owned, std::string_view name) : fd_(fd), owned_(owned), name_(name) {}
  ~DeviceOutput() override { Close(); }
  void Write(std::string_view bytes) override {
    if (fd_ < 0) throw Error(err::kBadFileName, name_);
    if (int e = WriteAll(fd_, bytes.data(), bytes.size()); e != 0) {
      Close();
      throw Error(TransferError(e, true), name_, e);
    }
  }
  int Commit() override {
    Close();
    return 0;
  }
  void Discard() noexcept override { Close(); }

 private:
  void Close() noexcept {
    if (owned_) CloseQuietly(fd_);
    fd_ = -1;
  }
  int fd_;
  bool owned_;
  std::string name_;
};

// A file system that cannot sync a file or a directory has nothing more to write.
int Sync(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP) return 0;
  return errno;
}

// A disk file: the bytes go through a large buffer into a new file in the
// target's directory, which Commit puts in place of the target. Where the
// file system allows, the new file has no name until then, so that a run
// that is killed leaves nothing; elsewhere it has a temporary name that tells
// its run.
class ReplacingOutput final : public BufferedOutput {
 public:
  ReplacingOutput(int directory_fd, std::string directory, std::string target, int fd,
                  NamedTemporary named, std::string_view name)
      : BufferedOutput(name),
        directory_fd_(directory_fd),
        directory_(std::move(directory)),
        target_(std::move(target)),
        fd_(fd),
        temporary_(named) {}
  ~ReplacingOutput() override {
    Discard();
    CloseQuietly(directory_fd_);
  }

  int Flush() noexcept override {
    if (state_ == State::kFlushed) return 0;
    if (state_ != State::kWriting || fd_ < 0) return err::kBadFileName;
    int e = WriteGathered();
    if (e == 0) e = Sync(fd_);
    if (e != 0) {
      Discard();
      system_error_ = e;
      return TransferError(e, false);
    }
    state_ = State::kFlushed;
    return 0;
  }

  // Gives the new file a name, if it has none, and puts it in place of the
  // target in one rename: an exchange where the system has one, so that the
  // old file is kept under that name, else a second link to the old file
  // made first. The directory is synced after; on any failure the target is
  // as it was.
  int Commit() override {
    if (int number = Flush(); number != 0) return number;
    int e = 0;
    if (temporary_.empty()) {
      e = temporary_.Take(
          directory_, [this](const char* name) { return LinkNameless(fd_, directory_fd_, name); });
    }
    if (::close(fd_) != 0 && e == 0) e = errno;
    fd_ = -1;
    if (e == 0) e = Swap();
    if (e == 0 && (e = Sync(directory_fd_)) != 0) TakeBack();
    if (e != 0) {
      Discard();
      system_error_ = e;
      return TransferError(e, false);
    }
    state_ = State::kInPlace;
    return 0;
  }

  void TakeBack() noexcept override {
    if (state_ != State::kInPlace && state_ != State::kSwapped) return;
    const char* target = target_.c_str();
    switch (put_) {
      case Put::kExchanged:
        // The temporary name holds the old file: exchanged again, it holds
        // the new one, which goes.
        if (ExchangeNames(directory_fd_, temporary_.name, target) == 0) {
          temporary_.Remove(directory_fd_);
        }
        break;
      case Put::kBackedUp:
        if (::renameat(directory_fd_, backup_.name, directory_fd_, target) == 0) {
          backup_.Forget();
        }
        break;
      case Put::kNew:
        ::unlinkat(directory_fd_, target, 0);  // there was no bulletin before
        break;
      case Put::kForGood:
        break;
    }
    Sync(directory_fd_);
    state_ = State::kTakenBack;
  }

  void Release() noexcept override {
    if (state_ != State::kInPlace) return;
    // The old file, kept for TakeBack until now.
    if (put_ == Put::kExchanged) temporary_.Remove(directory_fd_);
    backup_.Remove(directory_fd_);
    state_ = State::kDone;
  }

  void Discard() noexcept override {
    if (state_ == State::kInPlace) return;  // in place: only TakeBack or Release
    if (fd_ >= 0) CloseQuietly(fd_);
    fd_ = -1;
    temporary_.Remove(directory_fd_);
    backup_.Remove(directory_fd_);
    state_ = State::kDone;
  }

  std::unique_ptr<ReplacementHold> Hold() noexcept override;
  int system_error() const noexcept override { return system_error_; }

 protected:
  bool Writable() const noexcept override { return fd_ >= 0; }
  int WriteRaw(const char* data, size_t size) noexcept override {
    return WriteAll(fd_, data, size);
  }
  [[noreturn]] void WriteFailed(int e) override {
    Discard();  // the bytes of that block are lost, and so is the channel
    throw Error(TransferError(e, false), name(), e);
  }

 private:
  enum class State { kWriting, kFlushed, kSwapped, kInPlace, kTakenBack, kDone };
  // How the new file was put in place, which tells how to take it back.
  enum class Put { kExchanged, kBackedUp, kNew, kForGood };

  // The rename that puts the new file in place; returns an errno.
  int Swap() {
    const char* name = temporary_.name;
    const char* target = target_.c_str();
    const int exchanged = ExchangeNames(directory_fd_, name, target);
    if (exchanged == 0) {
      put_ = Put::kExchanged;
      state_ = State::kSwapped;
      return 0;
    }
    put_ = Put::kNew;  // ENOENT: there is no old file
    if (exchanged != ENOENT) {
      if (!Unsupported(exchanged)) return exchanged;
      // No exchange here: the old file gets a second name first.
      const int e = backup_.Take(directory_, [this, target](const char* backup) {
        return ::linkat(directory_fd_, target, directory_fd_, backup, 0) == 0 ? 0 : errno;
      });
      if (e == 0) {
        put_ = Put::kBackedUp;
      } else if (e == EPERM || e == EMLINK || e == ENOTSUP) {
        put_ = Put::kForGood;  // no second names here: the rename cannot be undone
      } else if (e != ENOENT) {
        return e;
      }
    }
    if (::renameat(directory_fd_, name, directory_fd_, target) != 0) {
      const int e = errno;
      backup_.Remove(directory_fd_);
      return e;
    }
    temporary_.Forget();  // the name is the target's now
    state_ = State::kSwapped;
    return 0;
  }

  int directory_fd_;
  std::string directory_;
  std::string target_;    // the name in the directory
  int system_error_ = 0;  // the errno of a failed Flush or Commit
  int fd_;
  NamedTemporary temporary_;  // the new file's name, while it has its own
  NamedTemporary backup_;     // a second name of the old file, where there is no exchange
  Put put_ = Put::kNew;
  State state_ = State::kWriting;
};

// Held while the bulletins are put in place: an exclusive lock on the
// directory of the first of them, which every run replacing the same
// bulletins takes too, so that their pairs are never mixed; and the signals
// that end the run held off, so that they come only when the pair is whole.
class DirectoryHold : public ReplacementHold {
 public:
  explicit DirectoryHold(const std::string& directory) {
    // The lock holds off other runs; waiting for it, a signal still ends this one.
    fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~DirectoryHold() override {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);  // a signal held off comes now
  }

 private:
  int fd_;
  sigset_t before_;
};

std::unique_ptr<ReplacementHold> ReplacingOutput::Hold() noexcept {
  // A file system without locks still has the pair put in place, unlocked;
  // and so has a run that is short of memory here.
  return std::unique_ptr<ReplacementHold>(new (std::nothrow) DirectoryHold(directory_));
}

// Opens the directory a bulletin is written in; throws the error number,
// naming the bulletin as `shown`.
int OpenDirectory(const std::string& directory, std::string_view shown) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error(OpenError(errno, true), shown, errno);
  return fd;
}

// Anything but a plain file is written in place, by the name as given, so
// that the system follows the links (/dev/stdout names a pipe by a link that
// leads nowhere on disk). Not waiting here for a reader of a FIFO or the
// carrier of a line.
std::unique_ptr<OutputFile> OpenInPlace(const Location& where) {
  int fd = ::open(where.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw Error(OpenError(errno, true), where.name, errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<DeviceOutput>(fd, true, where.name);
}

// What truncating the file in place would have refused, refused now, for the
// reason the system gives a user who may not write it. A file nobody may
// write is read-only, for root too.
void CheckWritable(const struct stat& st, const std::string& target, std::string_view shown) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw Error(err::kPathFileAccess, shown, EACCES);
  }
  int probe = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (probe < 0) throw Error(OpenError(errno, true), shown, errno);
  ::close(probe);
}

}  // namespace

std::unique_ptr<OutputFile> OpenOutput(const Location& where) {
  if (where.stream != Location::Stream::kNone) {
    return std::make_unique<DeviceOutput>(StandardDescriptor(where.stream), false, where.name);
  }

  struct stat st;
  const bool exists = ::stat(where.path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw Error(OpenError(errno, true), where.name, errno);
  if (exists && S_ISDIR(st.st_mode)) throw Error(err::kPathFileAccess, where.name, EISDIR);

  if (exists && !S_ISREG(st.st_mode)) return OpenInPlace(where);
  const std::string target = FollowLinks(where.path, where.name);
  if (exists) CheckWritable(st, target, where.name);

  const std::string directory = DirectoryOf(target);
  // Until the output owns them, the directory, the new file and its name go
  // again on any failure (memory too).
  struct Pending {
    int directory = -1;
    int fd = -1;
    NamedTemporary named;
    ~Pending() {
      CloseQuietly(fd);
      named.Remove(directory);
      CloseQuietly(directory);
    }
  } pending;
  pending.directory = OpenDirectory(directory, where.name);
  RemoveDeadTemporaries(pending.directory);
  // A new bulletin gets the mode a new file gets; a replaced one keeps its
  // own (and, where allowed, its owner).
  pending.fd = CreateTemporary(pending.directory, directory, exists ? 0600 : 0666, where.name,
                               &pending.named);
  if (exists) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(pending.fd, st.st_uid, st.st_gid);
    }
    ::fchmod(pending.fd, st.st_mode & 07777);
  }
  auto output = std::make_unique<ReplacingOutput>(pending.directory, directory, BaseOf(target),
                                                  pending.fd, pending.named, where.name);
  pending.directory = pending.fd = pending.named.slot = -1;  // the output's now
  pending.named.name[0] = '\0';
  return output;
}

}  // namespace quarl::posix
