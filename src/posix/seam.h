// What the files of the POSIX seam share: the error numbers for what the
// system reports, whole writes, paths, and the temporary files that the
// signal handler removes. Only the POSIX seam's files (and their tests)
// include it.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "disk.h"
#include "names.h"
#include "pair_commit.h"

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
// Makes an open again while the system interrupts it (EINTR): a signal
// that the run takes is no failure of the file. Returns the descriptor, or
// -1 with errno.
template <typename Open>
int Retrying(Open open) {
  for (;;) {
    const int fd = open();
    if (fd >= 0 || errno != EINTR) return fd;
  }
}
// Writes every byte; returns 0 or the errno of the failure.
int WriteAll(int fd, const char* data, size_t size);
void CloseQuietly(int fd);
// fsync, where a file system that cannot sync a file or a directory has
// nothing more to write; 0 or the errno.
int SyncToDisk(int fd);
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
// A symbolic link is followed only when it belongs to the user the run runs
// as or to root: a link of another user (who may own the directory it is in)
// must not lead a run of root's to a file that user may not write or read.
// A link refused is error 75, naming the link, for this reason:
inline constexpr std::string_view kForeignLink = "symbolic link owned by another user";
inline bool LinkTrusted(const struct stat& link) {
  return link.st_uid == ::geteuid() || link.st_uid == 0;
}
// A file found by the look-up that another took the place of before it was
// opened is error 75, for this reason:
inline constexpr std::string_view kReplacedMeanwhile = "replaced while it was being opened";
// lstat: 0 or the errno.
int StatLink(const std::string& path, struct stat* st);
// The target of the link `path`; the errors name `shown`.
std::string ReadLink(const std::string& path, std::string_view shown);
// Follows the symbolic links of the last component as the system would, to
// the file that is finally meant (which may not exist yet), refusing those
// that are not trusted. The other errors name `shown`.
std::string FollowLinks(std::string path, std::string_view shown);

// Opens the directory `path` one component at a time, each relative to the
// one before and none by a link: a path the look-up found without links
// that has one now was changed meanwhile (ELOOP, ENOTDIR). Returns the
// descriptor, or -1 with errno.
int OpenDirectoryWithoutLinks(const std::string& path);

// The entries of a directory already open, read through a handle of their
// own (the directory's stays where it is); null with errno.
DIR* OpenListing(int directory) noexcept;

// The disk (disk.cc).
FileSystem& Disk();
// The unit of this machine for a DOS serial port or printer ("/dev/ttyS0"
// for COM1:); empty for the other devices.
std::string UnitPath(const Device& device);
// Reading: a file or device already open (see source.cc).
std::unique_ptr<ByteSource> MakeFileSource(int fd, bool owned, bool device, bool ahead,
                                           std::string_view name);
// Writing: the output for a located bulletin (see output.cc).
std::unique_ptr<OutputFile> OpenOutput(const Location& where);
// Gives the open file `fd` the permission bits and the owner of `old` (the
// owner where the run may set it); 0 or the errno of the failure.
int CarryOver(int fd, const struct stat& old);

// ---------------------------------------------------------------------------
// Temporary files (temporary.cc)

// Remembers a temporary file's name before the file is created; -1 when every
// slot is taken (the file is then still removed by its owner, only not by
// the signal handler). Takes no memory: it is also used while the bulletins
// are put in place.
int RememberTemporary(std::string_view directory, std::string_view name);
void ForgetTemporary(int slot);
// ".quarl-BOOT-NAMESPACE-PID-N.tmp", so that a later run can tell whether the
// run that made it is still going: where it runs on the same boot of the
// same host and in the same PID namespace, by its process. Takes no memory,
// as RememberTemporary.
constexpr size_t kNameSize = 112;
void MakeTemporaryName(char (&name)[kNameSize]);
// Removes the temporary files that runs killed before they could clean up
// left in the directory: those of this boot and this namespace whose process
// no longer exists (the others are left alone). Returns whether the
// directory holds other names of that form, which may be traces of a
// replacement (see pair_commit.h).
bool RemoveDeadTemporaries(int directory) noexcept;
// This run's part of every name it gives, "BOOT-NAMESPACE-PID"; takes no
// memory.
std::string_view RunPart() noexcept;
// Whether the run of that part has surely ended: a run of this boot and
// this namespace whose process is gone.
bool RunEnded(std::string_view part) noexcept;
// Removes the temporary files of every bulletin still being written. Safe to
// call from a signal handler.
void RemoveTemporaryFiles() noexcept;

// A temporary file that has a name in the target's directory, known to the
// signal handler while it exists.
struct NamedTemporary {
  char name[kNameSize] = {};  // in the directory; empty when there is none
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

// ---------------------------------------------------------------------------
// Putting a pair in place (commit.cc)

// What gives a new file, written and on the disk, the name under which it
// waits beside its target; 0 or the errno.
class Staging {
 public:
  virtual int StageAs(const char* name) noexcept = 0;
  // The length and checksum of what was written.
  virtual void Written(uint64_t* length, uint64_t* sum) const noexcept = 0;

 protected:
  ~Staging() = default;
};

// A bulletin written beside its target, as the hold of its pair sees it.
struct Placement {
  int directory = -1;        // the target's directory, open
  std::string_view path;     // the directory's path, for the errors
  std::string_view target;   // the target's name in it
  std::string_view shown;    // the bulletin as the console shows it
  bool traces_seen = false;  // its directory held traces of a replacement when it was opened
  Staging* staging = nullptr;
  uid_t owner = 0;  // of the new file
};
// The output that writes the new file `fd` (named by `named`, or nameless)
// in the directory for `target` there, and its placement; false for any
// other output (replacing_output.cc).
std::unique_ptr<OutputFile> MakeReplacingOutput(int directory_fd, std::string directory,
                                                std::string target, int fd, NamedTemporary named,
                                                bool traces_seen, std::string_view name);
bool PlacementOf(OutputFile* file, Placement* place);
// A hold for HoldBulletins, made before it is needed.
std::unique_ptr<ReplacementHold> NewHold();
// Takes the lock of the pair (the files among `files` that PlacementOf
// knows), in the directory of its first file, waiting for it at most the
// lock's wait; holds off the signals that would end the run; and completes
// what an ended run left unfinished. Returns `spare`, or null with
// `failure` set where that cannot be done.
std::unique_ptr<ReplacementHold> HoldBulletins(std::unique_ptr<ReplacementHold> spare,
                                               std::span<OutputFile* const> files, const Warn& warn,
                                               std::optional<Error>* failure) noexcept;
// Before the files are written: sets `spare` (from NewHold) to the pair,
// and where the pair's directories held traces when they were opened, takes
// the lock, completes what an ended run left unfinished, and lets go.
// Throws Error.
void SettleBulletins(ReplacementHold* spare, std::span<OutputFile* const> files, const Warn& warn);
// How long a run waits for the lock that another run holds (30 seconds);
// the tests make it shorter.
void SetLockWait(std::chrono::milliseconds wait);
// Blocks every signal that would end the run and can be blocked, keeping the
// mask it replaces in `before`.
void HoldEndingSignals(sigset_t* before) noexcept;
// The calls of the pair's commit in its distinct directories, open, with
// their paths (pair_disk.cc).
std::unique_ptr<PairDisk> MakePairDisk(std::span<const int> directories,
                                       std::span<const std::string_view> paths,
                                       std::span<const Placement> pair);

}  // namespace quarl::posix
