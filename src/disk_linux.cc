// The calls Linux adds to POSIX, for the POSIX seam (see disk_linux.h).
#include "disk_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quarl::posix {

int OpenNameOnly(const char* path) { return ::open(path, O_PATH | O_CLOEXEC); }

void AdviseSequential(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

// A kernel without nameless files answers EISDIR or ENOENT, a file system
// without them EOPNOTSUPP: both are "none here", as the portable path takes
// EOPNOTSUPP.
int CreateNameless(int directory_fd, mode_t mode) {
  const int fd = ::openat(directory_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0 && (errno == EISDIR || errno == ENOENT)) errno = EOPNOTSUPP;
  return fd;
}

int LinkNameless(int fd, int directory_fd, const char* name) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, directory_fd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // Without /proc, the file itself is linked, which needs a privilege.
  return ::linkat(fd, "", directory_fd, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

int ExchangeNames(int directory_fd, const char* a, const char* b) {
  return ::renameat2(directory_fd, a, directory_fd, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

}  // namespace quarl::posix
