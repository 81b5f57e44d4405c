// The error numbers for what the system reports, and the small calls every
// file of the POSIX seam uses.
#include "posix/seam.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "error.h"
#include "posix/disk_linux.h"

namespace quarl::posix {

// An open refused by the system. A missing entry at this point means a
// directory of the path went missing; the look-up reports missing files.
int OpenError(int e, bool for_output) {
  switch (e) {
    case ENOENT:
      return for_output ? err::kPathNotFound : err::kFileNotFound;
    case ENOTDIR:
      return err::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return err::kPathFileAccess;
    case EROFS:
    case ETXTBSY:
      return err::kPermissionDenied;
    case EMFILE:
    case ENFILE:
    case ENOSPC:  // no room for a new directory entry
      return err::kTooManyFiles;
    case EIO:
      return err::kDeviceIo;
    case ENXIO:
    case ENODEV:
      return err::kDeviceUnavailable;
    case ENAMETOOLONG:
    case ELOOP:
      return err::kBadFileNameForm;
    case ENOMEM:  // the system out of memory for the call, as the run is
      return err::kOutOfMemory;
    default:
      return for_output ? err::kTooManyFiles : err::kFileNotFound;
  }
}

// A read, write, flush or rename refused by the system.
int TransferError(int e, bool device) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
      return err::kDiskFull;
    case EIO:
      return err::kDeviceIo;
    case ENOMEM:
      return err::kOutOfMemory;
    default:
      return device ? err::kDeviceIo : err::kPathFileAccess;
  }
}

// Writes every byte; returns 0 or the errno of the failure. A write that
// stores nothing is a full disk.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

int SyncToDisk(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP) return 0;
  return errno;
}

std::string Identity(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string DirectoryOf(const std::string& path) {
  const std::string directory = std::filesystem::path(path).parent_path().string();
  return directory.empty() ? "." : directory;
}

std::string BaseOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

int StatLink(const std::string& path, struct stat* st) {
  return ::lstat(path.c_str(), st) == 0 ? 0 : errno;
}

std::string ReadLink(const std::string& path, std::string_view shown) {
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t n = ::readlink(path.c_str(), target.data(), PATH_MAX);
  if (n < 0) throw Error(OpenError(errno, true), shown, errno);
  return std::string(target.data(), static_cast<size_t>(n));
}

std::string FollowLinks(std::string path, std::string_view shown) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (const int e = StatLink(path, &st); e != 0) {
      if (e == ENOENT) return path;
      throw Error(OpenError(e, true), shown, e);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (!LinkTrusted(st)) throw Error(err::kPathFileAccess, path, 0, kForeignLink);
    const std::string link = ReadLink(path, shown);
    path = link.starts_with('/') ? link : DirectoryOf(path) + "/" + link;
  }
  throw Error(err::kBadFileNameForm, shown, ELOOP);
}

DIR* OpenListing(int directory) noexcept {
  const int copy =
      Retrying([&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (dir == nullptr && copy >= 0) {
    const int e = errno;
    ::close(copy);
    errno = e;
  }
  return dir;
}

namespace {

// One step of the walk to a directory: the next one opened relative to
// `dir`, never by a link; the last for reading, those on the way only to
// name them where the system can (they need no permission to be read, only
// to be passed). Without that, a directory on the way that may not be read
// is passed by the rest of the path at once (`rest`, which sets `whole`):
// its last part is still no link.
int StepTo(int dir, const std::string& name, bool last, const std::string& rest, bool* whole) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  if (!last) {
    const int fd = Retrying([&] { return OpenDirectoryNameOnly(dir, name.c_str()); });
    if (fd >= 0 || !Unsupported(errno)) return fd;
  }
  const int fd = Retrying([&] { return ::openat(dir, name.c_str(), flags); });
  if (fd >= 0 || last || errno != EACCES) return fd;
  *whole = true;
  return Retrying([&] { return ::openat(dir, rest.c_str(), flags); });
}

}  // namespace

int OpenDirectoryWithoutLinks(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    if (std::string part = path.substr(at, end - at); !part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    at = end + 1;
  }
  std::string rest = parts.empty() ? "." : parts[0];
  for (size_t j = 1; j < parts.size(); ++j) rest += "/" + parts[j];
  bool whole = false;
  int fd = StepTo(AT_FDCWD, path.starts_with('/') ? "/" : ".", parts.empty(),
                  (path.starts_with('/') ? "/" : "") + rest, &whole);
  for (size_t i = 0; i < parts.size() && fd >= 0 && !whole; ++i) {
    const int next = StepTo(fd, parts[i], i + 1 == parts.size(), rest, &whole);
    const int e = errno;
    ::close(fd);
    fd = next;
    errno = e;
    rest.erase(0, std::min(rest.size(), parts[i].size() + 1));
  }
  return fd;
}

}  // namespace quarl::posix
