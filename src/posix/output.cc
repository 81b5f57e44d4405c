// Writing a bulletin on the disk: in place on a device, else into a new file
// beside the target that is put in its place only when the run succeeded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "posix/seam.h"

namespace quarl::posix {
namespace {

// A device (or anything else that is not a plain disk file) is written in
// place, every write passed on before it returns.
class Device final : public DeviceOutput {
 public:
  Device(int fd, bool owned, std::string_view name) : DeviceOutput(name), fd_(fd), owned_(owned) {}
  ~Device() override { Close(); }

 private:
  int WriteRaw(const char* data, size_t size) noexcept override {
    return WriteAll(fd_, data, size);
  }
  void CloseRaw() noexcept override {
    if (owned_) CloseQuietly(fd_);
  }
  [[noreturn]] void WriteFailed(int code) override {
    throw Error(TransferError(code, true), name(), code);
  }
  int fd_;
  bool owned_;
};

// Opens the directory a bulletin is written in, which the look-up found
// without links, so that a directory of the path swapped for a link since
// cannot lead the run elsewhere: every later call is relative to it. Throws
// the error number, naming the bulletin as `shown`.
int OpenDirectory(const std::string& directory, std::string_view shown) {
  const int fd = OpenDirectoryWithoutLinks(directory);
  if (fd >= 0) return fd;
  if (errno == ELOOP || errno == ENOTDIR) {
    throw Error(err::kPathFileAccess, shown, 0, kReplacedMeanwhile);
  }
  throw Error(OpenError(errno, true), shown, errno);
}

// Anything but a plain file is written in place, by the name as given, so
// that the system follows the links (/dev/stdout names a pipe by a link that
// leads nowhere on disk). Not waiting here for a reader of a FIFO or the
// carrier of a line.
std::unique_ptr<OutputFile> OpenInPlace(const Location& where) {
  int fd = Retrying(
      [&] { return ::open(where.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0) throw Error(OpenError(errno, true), where.name, errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<Device>(fd, true, where.name);
}

// What truncating the file in place would have refused, refused now, for the
// reason the system gives a user who may not write it. A file nobody may
// write is read-only, for root too.
void CheckWritable(const struct stat& st, const std::string& target, std::string_view shown) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw Error(err::kPathFileAccess, shown, EACCES);
  }
  const int probe = Retrying(
      [&] { return ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
  if (probe < 0) throw Error(OpenError(errno, true), shown, errno);
  ::close(probe);
}

}  // namespace

int CarryOver(int fd, const struct stat& old) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return errno;
  // A run may give a file to another user only with a privilege; without
  // one, the new bulletin is the run's own, as any file it makes.
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0 && (errno != EPERM || ::geteuid() == 0)) {
    return errno;
  }
  // After the owner, which may clear the set-user and set-group bits.
  if (::fstat(fd, &now) != 0) return errno;
  if ((now.st_mode & 07777) != (old.st_mode & 07777) && ::fchmod(fd, old.st_mode & 07777) != 0) {
    return errno;
  }
  return 0;
}

std::unique_ptr<OutputFile> OpenOutput(const Location& where) {
  if (where.stream != Location::Stream::kNone) {
    return std::make_unique<Device>(StandardDescriptor(where.stream), false, where.name);
  }

  // The look-up followed only trusted links; a link put there since is
  // judged the same way.
  const std::string target = FollowLinks(where.path, where.name);
  struct stat st;
  const bool exists = ::stat(where.path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw Error(OpenError(errno, true), where.name, errno);
  if (exists && S_ISDIR(st.st_mode)) throw Error(err::kPathFileAccess, where.name, EISDIR);

  if (exists && !S_ISREG(st.st_mode)) return OpenInPlace(where);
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
  const bool traces = RemoveDeadTemporaries(pending.directory);
  // A new bulletin gets the mode a new file gets; a replaced one keeps its
  // own and its owner, or the run fails here, before the pair is touched:
  // a bulletin the board cannot read is no bulletin.
  pending.fd = CreateTemporary(pending.directory, directory, exists ? 0600 : 0666, where.name,
                               &pending.named);
  if (exists) {
    if (const int e = CarryOver(pending.fd, st); e != 0) {
      throw Error(OpenError(e, true), where.name, e);
    }
  }
  auto output = MakeReplacingOutput(pending.directory, directory, BaseOf(target), pending.fd,
                                    pending.named, traces, where.name);
  pending.directory = pending.fd = pending.named.slot = -1;  // the output's now
  pending.named.name[0] = '\0';
  return output;
}

}  // namespace quarl::posix
