// What Linux adds to POSIX for the disk: a handle that only names a file, a
// hint that a file is read from start to end, a new file without a name and
// the name it gets later, and the exchange of two names in one step. A build
// for other POSIX systems (QUARL_LINUX off) has none of them: each refuses
// with ENOSYS, and the POSIX seam takes its portable path, as it does where
// a Linux kernel or file system refuses them.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>

namespace quarl::posix {

#if QUARL_LINUX

// A handle that names the file a path leads to without opening it for
// reading or writing (no device is opened, no permission asked); -1 with
// errno.
int OpenNameOnly(const char* path);
// A handle that only names the directory `name` of the directory `dir`,
// not by a link, so that the walk to a directory needs no permission to
// read the ones on the way; -1 with errno.
int OpenDirectoryNameOnly(int dir, const char* name);
// Tells the system that `fd` will be read from its start to its end.
void AdviseSequential(int fd);
// Lets the system start writing `size` bytes of `fd` from `offset` on to the
// disk, without waiting for them; a failure there is told by the sync after.
void StartWriteBack(int fd, off_t offset, off_t size);
// A new file without a name in the directory, open for writing and reading; -1
// with errno.
int CreateNameless(int directory_fd, mode_t mode);
// Gives the file without a name `fd` the name `name` in the directory;
// returns 0 or an errno.
int LinkNameless(int fd, int directory_fd, const char* name);
// Exchanges the files that two names of the directory stand for, in one
// step; returns 0 or an errno (ENOENT: one of them is missing).
int ExchangeNames(int directory_fd, const char* a, const char* b);
// The host's boot as 32 hexadecimal digits, which change with every boot;
// false where the system does not tell.
bool BootId(char (&digits)[33]);
// The PID namespace the process lives in (a container has its own); 0 where
// the system does not tell.
uint64_t PidNamespace();

#else

inline int OpenNameOnly(const char*) {
  errno = ENOSYS;
  return -1;
}
inline int OpenDirectoryNameOnly(int, const char*) {
  errno = ENOSYS;
  return -1;
}
inline void AdviseSequential(int) {}
inline void StartWriteBack(int, off_t, off_t) {}
inline int CreateNameless(int, mode_t) {
  errno = ENOSYS;
  return -1;
}
inline int LinkNameless(int, int, const char*) { return ENOSYS; }
inline int ExchangeNames(int, const char*, const char*) { return ENOSYS; }
inline bool BootId(char (&)[33]) { return false; }
inline uint64_t PidNamespace() { return 0; }

#endif

}  // namespace quarl::posix
