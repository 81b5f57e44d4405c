// The calls the commit of a pair is made of, on POSIX: each relative to a
// directory the run holds open, none that follows a link or waits.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "pair_commit.h"
#include "posix/disk_linux.h"
#include "posix/seam.h"

namespace quarl::posix {
namespace {

// A refusal of a second name that says the file system gives none.
bool NoSecondNames(int e) {
  // Link turns these codes into kNotHere; others, such as EEXIST for a name already taken, reach
  // its caller unchanged.
  return e == EPERM || e == EMLINK || e == EXDEV || e == ENOTSUP || e == EOPNOTSUPP ||
         e == ENOSYS || e == EINVAL;
}

// Directories are named by their index `d`, the same in directories_ and paths_. The descriptors
// are copied but not closed here, and the path characters and the placements are only viewed, so
// the caller must keep all three alive as long as this object. Calls that return an int give 0, an
// errno, or one of the special codes kNotHere and kNotOurs.
class PosixPairDisk final : public PairDisk {
 public:
  PosixPairDisk(std::span<const int> directories, std::span<const std::string_view> paths,
                std::span<const Placement> pair)
      : directories_(directories.begin(), directories.end()),
        paths_(paths.begin(), paths.end()),
        pair_(pair) {}

  std::string_view Run() const override { return RunPart(); }
  bool Ended(std::string_view run) override { return RunEnded(run); }

  int List(size_t d, std::vector<std::string>* names) override {
    DIR* dir = OpenListing(directories_[d]);
    if (dir == nullptr) return errno;
    names->clear();
    int e = 0;
    for (;;) {
      // readdir returns null both at the end and on a failure, and only errno tells them apart, so
      // it is cleared before each call. After a failure the names read so far stay in the list.
      errno = 0;
      const struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        e = errno;
        break;
      }
      names->emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return e;
  }

  Look LookAt(size_t d, const std::string& name) override {
    Look look;
    struct stat st;
    if (::fstatat(directories_[d], name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A missing name is no error: it gives the Look as it was constructed, with no code set.
      if (errno != ENOENT) look.code = errno;
      return look;
    }
    // The link itself was looked at, not what it leads to, so a link counts as kOther even when it
    // points to a plain file of the run's own.
    look.kind = S_ISREG(st.st_mode) && Trusted(st.st_uid) ? Kind::kOwnFile : Kind::kOther;
    look.length = static_cast<uint64_t>(st.st_size);
    return look;
  }

  int Digest(size_t d, const std::string& name, Checksum* sum) override {
    int fd = -1;
    if (const int code = OpenOurs(d, name.c_str(), &fd); code != 0) return code;
    char buffer[1 << 16];
    // The bytes are added to whatever `sum` already holds, so the caller passes a fresh one; after
    // a failed read it holds part of the file.
    const int e = ReadAll(fd, buffer, sizeof buffer, [&](std::string_view bytes) {
      sum->Add(bytes);
      return true;
    });
    ::close(fd);
    return e;
  }

  int Read(size_t d, const std::string& name, size_t most, std::string* bytes) override {
    int fd = -1;
    if (const int code = OpenOurs(d, name.c_str(), &fd); code != 0) return code;
    bytes->clear();
    char buffer[4096];
    const int e = ReadAll(fd, buffer, sizeof buffer, [&](std::string_view part) {
      // Cuts the last part to the room left. With `most` 5000, a first read of 4096 is taken
      // whole, the next is cut to 904, and reading stops at 5000. The min keeps the subtraction
      // from wrapping.
      bytes->append(part.substr(0, most - std::min(most, bytes->size())));
      return bytes->size() < most;
    });
    ::close(fd);
    return e;
  }

  int Stage(size_t file, const std::string& name) override {
    // `file` counts the files of the pair, not the directories.
    return pair_[file].staging->StageAs(name.c_str());
  }

  int Create(size_t d, const std::string& name, std::string_view bytes) override {
    const int dir = directories_[d];
    NamedTemporary made;
    int fd = -1;
    // The bytes are written and synced under a temporary name, and only then renamed, so `name`
    // never shows a file half written.
    int e = made.Take(paths_[d], [&](const char* temporary) {
      fd = Retrying(
          [&] { return ::openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
      return fd >= 0 ? 0 : errno;
    });
    if (e == 0) e = WriteAll(fd, bytes.data(), bytes.size());
    if (e == 0) e = SyncToDisk(fd);
    // Closed even after an earlier failure, whose code is kept rather than replaced by that of the
    // close.
    if (fd >= 0 && ::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::renameat(dir, made.name, dir, name.c_str()) != 0) e = errno;
    if (e == 0) {
      made.Forget();
      // A failure here is returned although the file already stands under `name`.
      return SyncToDisk(dir);
    }
    made.Remove(dir);
    return e;
  }

  int Exchange(size_t d, const std::string& a, const std::string& b) override {
    const int e = ExchangeNames(directories_[d], a.c_str(), b.c_str());
    return Unsupported(e) ? kNotHere : e;
  }

  int Rename(size_t d, const std::string& from, const std::string& to) override {
    const int dir = directories_[d];
    // Replaces a file already named `to`, where Link refuses with EEXIST.
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
  }

  int Link(size_t d, const std::string& from, const std::string& to) override {
    const int dir = directories_[d];
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) return 0;
    return NoSecondNames(errno) ? kNotHere : errno;
  }

  int Copy(size_t d, const std::string& from, const std::string& to) override;

  int Remove(size_t d, const std::string& name) override {
    // A name already gone counts as removed, so a removal can be repeated.
    if (::unlinkat(directories_[d], name.c_str(), 0) == 0 || errno == ENOENT) return 0;
    return errno;
  }

  // Exchange, Rename, Link, Copy and Remove leave the directory unsynced; their changes of names
  // are sure to outlast a crash only after this call.
  int Sync(size_t d) override { return SyncToDisk(directories_[d]); }

 private:
  // A file may be trusted when the run's user or root owns it, or the user
  // the run gave one of the pair's new files to (the owner of the file it
  // replaces, who may write there anyway).
  bool Trusted(uid_t owner) const {
    if (owner == ::geteuid() || owner == 0) return true;
    return std::any_of(pair_.begin(), pair_.end(),
                       [&](const Placement& p) { return p.owner == owner; });
  }

  // A plain file that the run may trust, opened so that nothing else can
  // be (no link followed, no wait for a FIFO or a device): 0 and its
  // descriptor, or the code.
  int OpenOurs(size_t d, const char* name, int* fd) const {
    *fd = Retrying([&] {
      return ::openat(directories_[d], name,
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    // ELOOP is a link refused by O_NOFOLLOW; ENXIO comes from such things as a socket, which
    // cannot be opened.
    if (*fd < 0) return errno == ELOOP || errno == ENXIO ? kNotOurs : errno;
    struct stat st;
    int code = ::fstat(*fd, &st) == 0 ? 0 : errno;
    // Judged on the open descriptor, so the file checked is the very one read, even if the name is
    // given to another meanwhile.
    if (code == 0 && (!S_ISREG(st.st_mode) || !Trusted(st.st_uid))) code = kNotOurs;
    if (code != 0) {
      ::close(*fd);
      *fd = -1;
    }
    return code;
  }

  // Hands each block to `take` until the end of the file or until `take` returns false. Both give
  // 0, so a caller whose `take` can fail must keep that failure itself.
  template <typename Take>
  static int ReadAll(int fd, char* buffer, size_t size, Take take) {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0 || !take(std::string_view(buffer, static_cast<size_t>(n)))) return 0;
    }
  }

  std::vector<int> directories_;
  std::vector<std::string_view> paths_;
  std::span<const Placement> pair_;
};

// Unlike Digest and Read, this takes a plain file of any owner. The copy replaces `to` in one
// rename, after its bytes, owner and mode are set and synced.
int PosixPairDisk::Copy(size_t d, const std::string& from, const std::string& to) {
  const int dir = directories_[d];
  const int source = Retrying([&] {
    return ::openat(dir, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  struct stat st;
  int e = source < 0 ? errno : (::fstat(source, &st) == 0 ? 0 : errno);
  if (e == 0 && !S_ISREG(st.st_mode)) e = EACCES;
  NamedTemporary copy;
  int fd = -1;
  if (e == 0) {
    e = copy.Take(paths_[d], [&](const char* name) {
      fd = Retrying(
          [&] { return ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
      return fd >= 0 ? 0 : errno;
    });
  }
  char buffer[1 << 16];
  // Keeps the code of a failed write, which ReadAll reports as 0 because the lambda merely stopped
  // it.
  int written = 0;
  if (e == 0) {
    e = ReadAll(source, buffer, sizeof buffer, [&](std::string_view bytes) {
      written = WriteAll(fd, bytes.data(), bytes.size());
      return written == 0;
    });
  }
  if (e == 0) e = written;
  // After the bytes, since writing to a file may clear its set-user and set-group bits.
  if (e == 0) e = CarryOver(fd, st);
  if (e == 0) e = SyncToDisk(fd);
  if (fd >= 0 && ::close(fd) != 0 && e == 0) e = errno;
  CloseQuietly(source);
  if (e == 0 && ::renameat(dir, copy.name, dir, to.c_str()) != 0) e = errno;
  if (e == 0) {
    copy.Forget();
    return 0;
  }
  copy.Remove(dir);
  return e;
}

}  // namespace

std::unique_ptr<PairDisk> MakePairDisk(std::span<const int> directories,
                                       std::span<const std::string_view> paths,
                                       std::span<const Placement> pair) {
  return std::make_unique<PosixPairDisk>(directories, paths, pair);
}

}  // namespace quarl::posix
