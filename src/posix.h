// What the files of the POSIX seam share: the error numbers for what the
// system reports, whole writes, paths, and the temporary files that the
// signal handler removes. Only the POSIX seam's files (and their tests)
// include it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "disk.h"
#include "names.h"

namespace quarl::posix {

// An open refused by the system. A missing entry at this point means a
// directory of the path went missing; the look-up reports missing files.
int OpenError(int e, bool for_output);
// A read, write, flush or rename refused by the system.
int TransferError(int e, bool device);
// A refusal that says the system or the file system has no such call: the
// portable path is taken instead.
inline bool Unsupported(int e) {
  return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP;
}
// Writes every byte; returns 0 or the errno of the failure.
int WriteAll(int fd, const char* data, size_t size);
void CloseQuietly(int fd);
// device:inode, which tells one file from another whatever its names.
std::string Identity(const struct stat& st);
// The descriptor of standard input or output.
inline int StandardDescriptor(Location::Stream stream) {
  return stream == Location::Stream::kStandardInput ? STDIN_FILENO : STDOUT_FILENO;
}

// A descriptor closed when the last holder lets go of it.
struct HeldFile {
  explicit HeldFile(int fd) : fd(fd) {}
  ~HeldFile() { ::close(fd); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  int fd;
};
// The directory of a path ("." for none) and its last part.
std::string DirectoryOf(const std::string& path);
std::string BaseOf(const std::string& path);
// Follows the symbolic links of the last component as the system would, to
// the file that is finally meant (which may not exist yet). The errors name
// `shown`.
std::string FollowLinks(std::string path, std::string_view shown);

// The disk (disk_posix.cc).
FileSystem& Disk();
// The unit of this machine for a DOS serial port or printer ("/dev/ttyS0"
// for COM1:); empty for the other devices.
std::string UnitPath(const Device& device);
// Reading: a file or device already open (see source_posix.cc).
std::unique_ptr<ByteSource> MakeFileSource(int fd, bool owned, bool device, bool ahead,
                                           std::string_view name);
// Writing: the output for a located bulletin (see output_posix.cc).
std::unique_ptr<OutputFile> OpenOutput(const Location& where);

// ---------------------------------------------------------------------------
// Temporary files (temporary_posix.cc)

// Remembers a temporary file's name before the file is created; -1 when every
// slot is taken (the file is then still removed by its owner, only not by
// the signal handler). Takes no memory: it is also used while the bulletins
// are put in place.
int RememberTemporary(std::string_view directory, std::string_view name);
void ForgetTemporary(int slot);
// ".quarl-PID-N.tmp", so that a later run can tell whether the run that made
// it is still going. Takes no memory, as RememberTemporary.
void MakeTemporaryName(char (&name)[48]);
// Removes the temporary files that runs killed before they could clean up
// left in the directory: those whose process no longer exists.
void RemoveDeadTemporaries(int directory) noexcept;
// Removes the temporary files of every bulletin still being written. Safe to
// call from a signal handler.
void RemoveTemporaryFiles() noexcept;

// A temporary file that has a name in the target's directory, known to the
// signal handler while it exists.
struct NamedTemporary {
  char name[48] = {};  // in the directory; empty when there is none
  int slot = -1;

  bool empty() const { return name[0] == '\0'; }
  // Takes a new name; the file of that name is made by `make`, which returns
  // an errno (EEXIST: the name is taken, try another).
  template <typename Make>
  int Take(std::string_view directory, Make&& make) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      MakeTemporaryName(name);
      // The name is known to the signal handler before the file exists.
      slot = RememberTemporary(directory, name);
      const int e = make(static_cast<const char*>(name));
      if (e == 0) return 0;
      Forget();
      if (e != EEXIST) return e;
    }
    return EEXIST;
  }
  void Forget() noexcept {
    ForgetTemporary(slot);
    slot = -1;
    name[0] = '\0';
  }
  void Remove(int directory) noexcept {
    if (!empty()) ::unlinkat(directory, name, 0);
    Forget();
  }
};

// Creates the new file in the directory: without a name where the file system
// allows, else with a temporary name; returns its descriptor or throws.
int CreateTemporary(int directory_fd, const std::string& directory, mode_t mode,
                    std::string_view shown, NamedTemporary* named);

}  // namespace quarl::posix
