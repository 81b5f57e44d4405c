// The calls Linux adds to POSIX, for the POSIX seam (see disk_linux.h).
#include "posix/disk_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace quarl::posix {

int OpenNameOnly(const char* path) { return ::open(path, O_PATH | O_CLOEXEC); }

int OpenDirectoryNameOnly(int dir, const char* name) {
  return ::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void AdviseSequential(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

void StartWriteBack(int fd, off_t offset, off_t size) {
  ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
}

// A kernel without nameless files answers EISDIR or ENOENT, a file system
// without them EOPNOTSUPP: both are "none here", as the portable path takes
// EOPNOTSUPP. Open for reading too, so that its bytes can be copied where it
// cannot be given a name.
int CreateNameless(int directory_fd, mode_t mode) {
  const int fd = ::openat(directory_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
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

bool BootId(char (&digits)[33]) {
  char text[64];
  int fd;
  do {
    fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  size_t count = 0;
  for (ssize_t i = 0; i < n && count < 32; ++i) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) digits[count++] = c;
  }
  digits[count] = '\0';
  return count == 32;
}

uint64_t PidNamespace() {
  char link[64];
  const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link);
  if (n <= 0) return 0;
  // "pid:[4026531836]"
  const std::string_view text(link, static_cast<size_t>(n));
  const size_t open = text.find('[');
  if (open == std::string_view::npos) return 0;
  uint64_t number = 0;
  std::from_chars(text.data() + open + 1, text.data() + text.size(), number);
  return number;
}

}  // namespace quarl::posix
