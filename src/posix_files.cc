// The disk through POSIX calls: the name rules carried over from DOS, the
// look-up without regard to case, reading, and bulletins written beside their
// target and renamed over it only when the run succeeded.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error.h"
#include "file_system.h"

namespace quarl {

namespace {

// ---------------------------------------------------------------------------
// Error numbers for what the system reports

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

// ---------------------------------------------------------------------------
// The temporary files, for the signal handler

// Fixed buffers only: the handler may neither allocate nor take a lock.
struct TemporarySlot {
  std::atomic<int> state{0};  // kFree, kFilling or kInUse
  char path[PATH_MAX];
};
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kInUse = 2;
static_assert(std::atomic<int>::is_always_lock_free);

TemporarySlot temporary_slots[32];

// Remembers a temporary file's name before the file is created; -1 when every
// slot is taken (the file is then still removed by its owner, only not by
// the signal handler).
// Takes no memory: it is also used while the bulletins are put in place.
int RememberTemporary(std::string_view directory, std::string_view name) {
  if (directory == "/") directory = "";
  if (directory.size() + 1 + name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(temporary_slots)); ++i) {
    TemporarySlot& slot = temporary_slots[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    char* at = std::copy(directory.begin(), directory.end(), slot.path);
    *at++ = '/';
    at = std::copy(name.begin(), name.end(), at);
    *at = '\0';
    slot.state.store(kInUse);
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot >= 0) temporary_slots[slot].state.store(kFree);
}

// ---------------------------------------------------------------------------
// Names

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string Identity(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsForbidden(unsigned char c) {
  return c < 32 ||
         std::string_view("\"+,:;<=>[]|*?").find(static_cast<char>(c)) != std::string_view::npos;
}

std::vector<std::string> SplitPath(std::string_view name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    parts.emplace_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The errors name `shown`, the file being looked up.
std::string CurrentDirectory(std::string_view shown) {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    throw Error(errno == ENOENT ? err::kPathNotFound : OpenError(errno, false), shown, errno);
  }
  return buffer.data();
}

// The entry of `directory` that equals `name` when both are upper-cased; of
// several, the first in byte order. Empty when there is none: when the
// directory is missing or not one. Any other failure to look (no handle left,
// no permission, a failing disk) is the open's error, not a missing file.
std::string FindIgnoringCase(const std::string& directory, const std::string& name, bool for_output,
                             std::string_view shown) {
  DIR* dir = ::opendir(directory.empty() ? "/" : directory.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw Error(OpenError(errno, for_output), shown, errno);
  }
  const std::string wanted = Upper(name);
  std::string best;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    if (Upper(entry_name) != wanted) continue;
    if (best.empty() || entry_name < best) best = entry_name;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) throw Error(OpenError(error, for_output), shown, error);
  return best;
}

// Follows the symbolic links of the last component as the system would, to
// the file that is finally meant (which may not exist yet). The errors name
// `shown`.
std::string FollowLinks(std::string path, std::string_view shown) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      throw Error(OpenError(errno, true), shown, errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = ::readlink(path.c_str(), target.data(), PATH_MAX);
    if (n < 0) throw Error(OpenError(errno, true), shown, errno);
    std::string link(target.data(), static_cast<size_t>(n));
    path = link.starts_with('/') ? link : DirectoryOf(path) + "/" + link;
  }
  throw Error(err::kBadFileNameForm, shown, ELOOP);
}

// The nine DOS device names: "KYBD:" and its kin, in any case, as the first
// five characters.
bool LocateDevice(const std::string& name, Location* where) {
  if (name.size() < 5 || name[4] != ':') return false;
  const std::string device = Upper(name.substr(0, 4));
  struct Entry {
    const char* name;
    int descriptor;
    const char* path;
  };
  static constexpr Entry kDevices[] = {
      {"KYBD", STDIN_FILENO, nullptr},
      {"SCRN", STDOUT_FILENO, nullptr},
      {"CONS", STDOUT_FILENO, nullptr},
      {"COM1", -1, "/dev/ttyS0"},
      {"COM2", -1, "/dev/ttyS1"},
      {"LPT1", -1, "/dev/lp0"},
      {"LPT2", -1, "/dev/lp1"},
      {"LPT3", -1, "/dev/lp2"},
      {"PIPE", -1, nullptr},
  };
  for (const Entry& entry : kDevices) {
    if (device != entry.name) continue;
    struct stat st;
    if (entry.descriptor >= 0) {
      where->descriptor = entry.descriptor;
      where->path = entry.name;
      where->exists = true;
      // The screen is always written raw; the keyboard is read by the disk
      // rules when it was redirected from a file.
      if (::fstat(entry.descriptor, &st) == 0) {
        where->identity = Identity(st);
        where->device = S_ISCHR(st.st_mode) || entry.descriptor == STDOUT_FILENO;
      } else {
        where->identity = entry.name;
        where->device = true;
      }
      return true;
    }
    if (entry.path == nullptr) throw Error(err::kDeviceUnavailable, name);  // no pipes here
    if (::stat(entry.path, &st) != 0) {
      // No such unit on this machine.
      throw Error(errno == ENOENT ? err::kDeviceUnavailable : OpenError(errno, false), name, errno);
    }
    where->path = entry.path;
    where->identity = Identity(st);
    where->exists = true;
    where->device = S_ISCHR(st.st_mode);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Reading

// Reads a file. When it is a plain file, the reads the reader announces are
// made by a helper thread, in turn, while the reader works on the blocks
// before them: the copying out of the system's cache then costs the scan no
// time.
class FileSource : public ByteSource {
 public:
  FileSource(int fd, bool owned, bool device, bool ahead, std::string_view name)
      : fd_(fd), owned_(owned), device_(device), ahead_(ahead), name_(name) {}
  ~FileSource() override {
    StopHelper();
    if (owned_) CloseQuietly(fd_);
  }

  // Every read, made ahead or not, ends here: its result is taken with no lock
  // held, and a failure stops the helper, closes the file and is raised.
  size_t Read(char* buffer, size_t size) override {
    if (failure_ != 0) throw Error(failure_, name_, failure_errno_);  // the file failed before
    if (fd_ < 0) throw Error(err::kBadFileName, name_);
    ssize_t n;
    int error = 0;
    if (!TakeAnnounced(buffer, size, &n, &error)) n = ReadOnce(buffer, size, &error);
    if (n >= 0) return static_cast<size_t>(n);
    failure_ = TransferError(error, device_);
    failure_errno_ = error;
    StopHelper();
    announced_ = made_ = 0;
    if (owned_) CloseQuietly(fd_);
    fd_ = -1;
    throw Error(failure_, name_, error);
  }

  void CancelReadsAhead() noexcept override {
    StopHelper();
    announced_ = made_ = 0;
  }

  void ReadAhead(char* buffer, size_t size) override {
    if (!ahead_ || fd_ < 0) return;
    if (!helper_.joinable() && !StartHelper()) return;
    bool idle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (announced_ == kMostReadsAhead) return;
      idle = made_ == announced_;
      queue_[(first_ + announced_) % kMostReadsAhead] = {buffer, size, 0, 0};
      ++announced_;
    }
    if (idle) wake_.notify_one();
  }

 private:
  struct Request {
    char* buffer;
    size_t size;
    ssize_t result;
    int error;
  };

  // When the read asked for is the next one announced, waits until the helper
  // has made it and gives its result.
  bool TakeAnnounced(char* buffer, size_t size, ssize_t* n, int* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (announced_ == 0 || queue_[first_].buffer != buffer || queue_[first_].size != size) {
      return false;
    }
    done_.wait(lock, [this] { return made_ > 0; });
    *n = queue_[first_].result;
    *error = queue_[first_].error;
    first_ = (first_ + 1) % kMostReadsAhead;
    --announced_;
    --made_;
    return true;
  }

  ssize_t ReadOnce(char* buffer, size_t size, int* error) const {
    ssize_t n;
    while ((n = ::read(fd_, buffer, size)) < 0 && errno == EINTR) {
    }
    *error = n < 0 ? errno : 0;
    return n;
  }

  // The helper takes no signal: they all go to the run's own thread. Without a
  // helper the reads are simply made when asked for.
  bool StartHelper() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      helper_ = std::thread([this] { Serve(); });
    } catch (const std::exception&) {  // no thread to be had: reading on without
      ahead_ = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ahead_;
  }

  // Lets the helper finish the read it makes, if any, and end. Reads after
  // this are made when asked for.
  void StopHelper() noexcept {
    ahead_ = false;
    if (!helper_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    helper_.join();
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || made_ < announced_; });
      if (stopping_) return;
      Request& request = queue_[(first_ + made_) % kMostReadsAhead];
      // After a failed read the place in the file is not known: the reads
      // after it fail the same way, unmade.
      int error = helper_error_;
      ssize_t n = -1;
      if (error == 0) {
        lock.unlock();
        n = ReadOnce(request.buffer, request.size, &error);
        lock.lock();
        if (n < 0) helper_error_ = error;
      }
      request.result = n;
      request.error = error;
      ++made_;
      done_.notify_one();
    }
  }

  int fd_;
  bool owned_;
  bool device_;
  bool ahead_;  // a plain file: reads may be made ahead
  std::string name_;
  std::thread helper_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a read is announced, or the source goes
  std::condition_variable done_;  // a read is made
  // The reads announced and not yet taken by Read, from queue_[first_] on;
  // the first made_ of them are made.
  Request queue_[kMostReadsAhead] = {};
  int first_ = 0;
  int announced_ = 0;
  int made_ = 0;
  bool stopping_ = false;
  int helper_error_ = 0;   // the errno of the helper's failed read
  int failure_ = 0;        // the error number of the read that failed
  int failure_errno_ = 0;  // and the system's
};

// ---------------------------------------------------------------------------
// Writing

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

// The name of a run's temporary file: ".quarl-PID-N.tmp", so that a later run
// can tell whether the run that made it is still going.
constexpr std::string_view kTemporaryPrefix = ".quarl-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// Takes no memory, as RememberTemporary.
void MakeTemporaryName(char (&name)[48]) {
  static unsigned counter = 0;
  std::snprintf(name, sizeof name, ".quarl-%ld-%u.tmp", static_cast<long>(::getpid()), counter++);
}

// The process that made a temporary file of that name; 0 for any other name.
pid_t MakerOf(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return 0;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return 0;
  long long pid = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i == dash) continue;
    if (name[i] < '0' || name[i] > '9') return 0;
    if (i < dash && (pid = pid * 10 + (name[i] - '0')) > INT_MAX) return 0;
  }
  return static_cast<pid_t>(pid);
}

// Removes the temporary files that runs killed before they could clean up
// left in the directory: those whose process no longer exists. A process of
// that number that lives, whatever it is, keeps its files.
void RemoveDeadTemporaries(int directory) noexcept {
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const struct dirent* entry = ::readdir(dir)) {
    const pid_t maker = MakerOf(entry->d_name);
    if (maker <= 0 || maker == ::getpid()) continue;
    if (::kill(maker, 0) != 0 && errno == ESRCH) ::unlinkat(directory, entry->d_name, 0);
  }
  ::closedir(dir);
}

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
class ReplacingOutput : public OutputFile {
 public:
  static constexpr size_t kBufferSize = size_t{1} << 18;

  ReplacingOutput(int directory_fd, std::string directory, std::string target, int fd,
                  NamedTemporary named, std::string_view name)
      : directory_fd_(directory_fd),
        directory_(std::move(directory)),
        target_(std::move(target)),
        name_(name),
        fd_(fd),
        temporary_(named),
        buffer_(std::make_unique<char[]>(kBufferSize)) {}
  ~ReplacingOutput() override {
    Discard();
    CloseQuietly(directory_fd_);
  }

  void Write(std::string_view bytes) override {
    if (fd_ < 0) throw Error(err::kBadFileName, name_);  // dropped by an earlier failure
    if (bytes.size() <= kBufferSize - used_) {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    int e = WriteAll(fd_, buffer_.get(), used_);
    used_ = 0;
    if (e == 0 && bytes.size() >= kBufferSize) {
      e = WriteAll(fd_, bytes.data(), bytes.size());
    } else if (e == 0) {
      std::memcpy(buffer_.get(), bytes.data(), bytes.size());
      used_ = bytes.size();
    }
    if (e != 0) {
      Discard();  // the bytes of that block are lost, and so is the channel
      throw Error(TransferError(e, false), name_, e);
    }
  }

  int Flush() noexcept override {
    if (state_ == State::kFlushed) return 0;
    if (state_ != State::kWriting || fd_ < 0) return err::kBadFileName;
    int e = WriteAll(fd_, buffer_.get(), used_);
    used_ = 0;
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
      e = temporary_.Take(directory_, [this](const char* name) { return LinkAnonymous(name); });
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
        if (::renameat2(directory_fd_, temporary_.name, directory_fd_, target, RENAME_EXCHANGE) ==
            0) {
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

 private:
  enum class State { kWriting, kFlushed, kSwapped, kInPlace, kTakenBack, kDone };
  // How the new file was put in place, which tells how to take it back.
  enum class Put { kExchanged, kBackedUp, kNew, kForGood };

  int LinkAnonymous(const char* name) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, self, directory_fd_, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // Without /proc, the file itself is linked, which needs a privilege.
    return ::linkat(fd_, "", directory_fd_, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
  }

  // The rename that puts the new file in place; returns an errno.
  int Swap() {
    const char* name = temporary_.name;
    const char* target = target_.c_str();
    if (::renameat2(directory_fd_, name, directory_fd_, target, RENAME_EXCHANGE) == 0) {
      put_ = Put::kExchanged;
      state_ = State::kSwapped;
      return 0;
    }
    put_ = Put::kNew;  // ENOENT: there is no old file
    if (errno != ENOENT) {
      if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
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
  std::string name_;      // as the console shows it, for the errors
  int system_error_ = 0;  // the errno of a failed Flush or Commit
  int fd_;
  NamedTemporary temporary_;  // the new file's name, while it has its own
  NamedTemporary backup_;     // a second name of the old file, where there is no exchange
  Put put_ = Put::kNew;
  State state_ = State::kWriting;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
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

// Creates the new file in the directory: without a name where the file system
// allows, else with a temporary name; returns its descriptor or throws.
int CreateTemporary(int directory_fd, const std::string& directory, mode_t mode,
                    std::string_view shown, NamedTemporary* named) {
  int fd = ::openat(directory_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
    throw Error(OpenError(errno, true), shown, errno);
  }
  const int e = named->Take(directory, [&](const char* name) {
    fd = ::openat(directory_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return fd >= 0 ? 0 : errno;
  });
  if (e != 0) throw Error(e == EEXIST ? err::kTooManyFiles : OpenError(e, true), shown, e);
  return fd;
}

// ---------------------------------------------------------------------------
// The file system

class PosixDisk : public FileSystem {
 public:
  Location Locate(std::string_view given, bool for_output) override;
  std::unique_ptr<ByteSource> OpenInput(const Location& where) override;
  std::unique_ptr<OutputFile> OpenOutput(const Location& where) override;
};

Location PosixDisk::Locate(std::string_view given, bool for_output) {
  // Trailing blanks are not part of a name: the log's name always ends in one.
  std::string name(ShownName(given));
  const std::string shown = name;
  if (name.empty()) throw Error(err::kBadFileName);

  Location where;
  if (LocateDevice(name, &where)) return where;

  // There are no drives: "C:" names one that does not exist.
  const unsigned char first = static_cast<unsigned char>(name[0]);
  if (name.size() >= 2 && name[1] == ':' &&
      ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
    throw Error(err::kDeviceUnavailable, shown);
  }
  for (char& c : name) {
    if (c == '\\') c = '/';
  }

  const std::vector<std::string> parts = SplitPath(name);
  const std::string& last = parts.back();
  // The rules of DOS names hold for the file's own name; the directories are
  // used as the system has them.
  for (unsigned char c : last) {
    if (IsForbidden(c)) throw Error(err::kBadFileNameForm, shown);
  }
  // ".SCR", "..": a suffix or a parent where the file's own name should be.
  if (last.size() > 1 && last[0] == '.') throw Error(err::kBadFileNameForm, shown);

  const bool absolute = name[0] == '/';
  std::string path = absolute ? "" : CurrentDirectory(shown);
  if (path == "/") path.clear();
  int depth = 0;
  for (const std::string& part : SplitPath(path)) depth += !part.empty();
  for (const std::string& part : parts) {
    if (part == "..") {
      if (--depth < 0) throw Error(err::kBadFileNameForm, shown);
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  if (name.size() >= PATH_MAX) throw Error(err::kBadFileNameForm, shown, ENAMETOOLONG);

  // The look-up, one component at a time: the exact name first, else the
  // entry that equals it without regard to case.
  bool created = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool is_last = i + 1 == parts.size();
    if (part.empty()) {
      if (is_last && i > 0) path += "/";  // a name ending in a separator means a directory
      continue;
    }
    if (part == "." || part == "..") {
      path += "/" + part;
      continue;
    }
    std::string exact = path + "/" + part;
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) {
      path = std::move(exact);
      continue;
    }
    if (errno != ENOENT) throw Error(OpenError(errno, for_output && is_last), shown, errno);
    if (std::string match = FindIgnoringCase(path, part, for_output && is_last, shown);
        !match.empty()) {
      path += "/" + match;
      continue;
    }
    if (!is_last) throw Error(err::kPathNotFound, shown, ENOENT);
    if (!for_output) throw Error(err::kFileNotFound, shown, ENOENT);
    path = std::move(exact);  // a new file gets its name as given
    created = true;
  }
  if (path.empty()) path = "/";

  where.path = path;
  struct stat st;
  if (!created && ::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Error(err::kPathFileAccess, shown, EISDIR);
    where.identity = Identity(st);
    where.exists = true;
    where.device = S_ISCHR(st.st_mode);
    return where;
  }
  if (!created) {
    // A symbolic link to nothing: reading finds no file; writing makes its target.
    if (errno != ENOENT || !for_output) throw Error(OpenError(errno, false), shown, errno);
  }
  // Not there yet: the name it will have, with the directory in its one form.
  const std::string target = FollowLinks(path, shown);
  std::vector<char> directory(PATH_MAX);
  if (::realpath(DirectoryOf(target).c_str(), directory.data()) == nullptr) {
    throw Error(OpenError(errno, true), shown, errno);
  }
  where.identity = std::string(directory.data()) + "/" + BaseOf(target);
  return where;
}

std::unique_ptr<ByteSource> PosixDisk::OpenInput(const Location& where) {
  if (where.descriptor >= 0) {
    return std::make_unique<FileSource>(where.descriptor, false, where.device, false, where.name);
  }
  int fd = ::open(where.path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Error(OpenError(errno, false), where.name, errno);
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw Error(err::kPathFileAccess, where.name, EISDIR);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<FileSource>(fd, true, where.device, known && S_ISREG(st.st_mode),
                                      where.name);
}

std::unique_ptr<OutputFile> PosixDisk::OpenOutput(const Location& where) {
  if (where.descriptor >= 0) {
    return std::make_unique<DeviceOutput>(where.descriptor, false, where.name);
  }

  struct stat st;
  const bool exists = ::stat(where.path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw Error(OpenError(errno, true), where.name, errno);
  if (exists && S_ISDIR(st.st_mode)) throw Error(err::kPathFileAccess, where.name, EISDIR);

  if (exists && !S_ISREG(st.st_mode)) {
    // Written in place, by the name as given, so that the system follows the
    // links (/dev/stdout names a pipe by a link that leads nowhere on disk).
    // Not waiting here for a reader of a FIFO or the carrier of a line.
    int fd = ::open(where.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Error(OpenError(errno, true), where.name, errno);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<DeviceOutput>(fd, true, where.name);
  }

  const std::string target = FollowLinks(where.path, where.name);
  if (exists) {
    // What truncating the file in place would have refused, refused now, for
    // the reason the system gives a user who may not write it. A file nobody
    // may write is read-only, for root too.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      throw Error(err::kPathFileAccess, where.name, EACCES);
    }
    int probe = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0) throw Error(OpenError(errno, true), where.name, errno);
    ::close(probe);
  }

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

}  // namespace

FileSystem& PosixFileSystem() {
  static PosixDisk disk;
  return disk;
}

void RemoveTemporaryFiles() noexcept {
  for (TemporarySlot& slot : temporary_slots) {
    if (slot.state.load() == kInUse) ::unlink(slot.path);
  }
}

}  // namespace quarl
