// The file calls of the C library, defined by the test binary itself: each
// passes on to the library's own (the next definition, as the dynamic linker
// finds it) unless shim_test_util.h says otherwise.
#include "shim_test_util.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace quarl::testing_util::shim {
namespace {

std::atomic<unsigned> taken_away{0};
// While this is false, Fails returns at once, so nothing is counted, compared or recorded.
std::atomic<bool> armed{false};
// Fails changes this only after its main-thread check, so a plain integer does; calls made on
// other threads never shift the numbering.
int64_t counted = 0;
Plan plan;
// A second plan, counted on its own.
int64_t also_counted = 0;
Plan also;
// The last call failed, as its name and, if it has one, a space and its path, cut to 511
// characters. It outlives Disarm, and Arm empties it.
char failed[512];
// The action before a call.
const char* before_call = nullptr;
// Both strings are kept as pointers, so the caller must keep them alive until Disarm.
const char* before_path = nullptr;
int before_nth = 0;
int before_seen = 0;
void (*before_action)() = nullptr;

#if QUARL_SHIM

// On Linux the thread id of a process's first thread equals the process id.
bool OnMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// Runs the action just before the nth matching call, on whichever thread makes it. A call that
// passes no path, such as read or write, never matches.
void ActBefore(const char* call, const char* path) {
  if (before_action == nullptr || path == nullptr || std::strcmp(path, before_path) != 0) return;
  // An empty name stands for the whole rename family, so renameat and renameat2 share one count.
  if (before_call[0] == '\0' ? std::strncmp(call, "rename", 6) != 0
                             : std::strcmp(call, before_call) != 0) {
    return;
  }
  // The count goes up before the action runs and is tested for equality, so the action fires once,
  // even if it makes a matching call itself.
  if (++before_seen == before_nth) before_action();
}

// Calls are numbered from 1, and a fail_at of 0 chooses none. With fail_at 3 and every 2, calls 3,
// 5, 7 and so on are chosen; with every 0 and times 2, just 3 and 4.
bool Chosen(const Plan& p, int64_t n) {
  if (p.fail_at == 0 || n < p.fail_at) return false;
  if (p.every > 0) return (n - p.fail_at) % p.every == 0;
  return n < p.fail_at + p.times;
}

// Whether the call is one that `p` counts.
bool Counts(const Plan& p, const char* call, const char* path) {
  // The name is matched as a prefix: "open" also takes in openat and opendir, and "rename" both
  // renames.
  if (p.only != nullptr && std::strncmp(call, p.only, std::strlen(p.only)) != 0) return false;
  // A plan that names a path skips calls made without one; otherwise the path must be equal, or
  // merely contain the text, depending on `exact`.
  return p.path == nullptr || (path != nullptr && (p.exact ? std::strcmp(path, p.path) == 0
                                                           : std::strstr(path, p.path) != nullptr));
}

// Whether this call is the one to fail: sets errno and returns true.
bool Fails(const char* call, const char* path = nullptr) {
  if (!armed.load(std::memory_order_relaxed)) return false;
  ActBefore(call, path);
  if (!OnMainThread()) return false;
  const Plan* chosen = nullptr;
  // The number rises only if Counts accepts the call, and it rises even when the plan chooses
  // nothing.
  if (Counts(plan, call, path) && Chosen(plan, ++counted)) chosen = &plan;
  // A call already chosen by the first plan is not counted here, so the second plan's numbering
  // skips it.
  if (chosen == nullptr && Counts(also, call, path) && Chosen(also, ++also_counted)) {
    chosen = &also;
  }
  if (chosen == nullptr) return false;
  std::snprintf(failed, sizeof failed, "%s%s%s", call, path != nullptr ? " " : "",
                path != nullptr ? path : "");
  // Set last, since snprintf may itself change errno.
  errno = chosen->error;
  return true;
}

bool Away(unsigned feature) { return (taken_away.load(std::memory_order_relaxed) & feature) != 0; }

template <typename Function>
Function* Real(const char* name) {
  // RTLD_NEXT starts the search after this binary; a plain lookup by name could find the wrapper
  // again and recurse without end.
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

#ifndef O_TMPFILE
#define O_TMPFILE 0
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE 2
#endif

// O_TMPFILE spans several bits on Linux, one shared with O_DIRECTORY, so all must be present. The
// fallback value 0 would match any flags, hence the first test.
bool Nameless(int flags) { return O_TMPFILE != 0 && (flags & O_TMPFILE) == O_TMPFILE; }

mode_t ModeOf(int flags, va_list args) {
  // The caller passes a mode only with these flags; reading an argument that was not passed is
  // undefined.
  return (flags & O_CREAT) != 0 || Nameless(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int OpenAt(const char* call, int directory, const char* path, int flags, mode_t mode) {
  // Comes before the Away test, so a call is counted even where the feature is taken away.
  if (Fails(call, path)) return -1;
  if (Nameless(flags) && Away(kNameless)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static auto* real = Real<int(int, const char*, int, ...)>("openat");
  return real(directory, path, flags, mode);
}

#endif  // QUARL_SHIM

}  // namespace

bool Available() { return QUARL_SHIM; }

// Replaces the whole set, so 0 gives everything back. It works without Arm, and Disarm leaves it
// as it is.
void TakeAway(unsigned features) { taken_away = features; }

// Leaves the second plan and the action alone, so they can be set before or after this.
void Arm(const Plan& chosen) {
  counted = 0;
  plan = chosen;
  failed[0] = '\0';
  armed = true;
}

void Arm(int64_t fail_at, int error) { Arm(Plan{fail_at, error}); }

// Does not arm by itself: the plan takes effect once Arm or Before has been called.
void ArmAlso(const Plan& chosen) {
  also_counted = 0;
  also = chosen;
}

void Before(const char* call, const char* path, int nth, void (*action)()) {
  before_call = call;
  before_path = path;
  before_nth = nth;
  before_seen = 0;
  before_action = action;
  armed = true;
}

// Returns how many calls the first plan counted. A run with fail_at 0 that returns 12 thus shows
// that fail_at 1 to 12 each reach a call.
int64_t Disarm() {
  armed = false;
  before_action = nullptr;
  plan = also = Plan{};
  also_counted = 0;
  const int64_t calls = counted;
  counted = 0;
  return calls;
}

std::string Failed() { return failed; }

}  // namespace quarl::testing_util::shim

#if QUARL_SHIM

using quarl::testing_util::shim::Away;
using quarl::testing_util::shim::Fails;
using quarl::testing_util::shim::ModeOf;
using quarl::testing_util::shim::OpenAt;
using quarl::testing_util::shim::Real;
namespace shim = quarl::testing_util::shim;

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt("open", AT_FDCWD, path, flags, mode);
}
// Goes by the name "open" too, so a plan holds whichever of the two names the program was built to
// call.
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt("open", AT_FDCWD, path, flags, mode);
}
int openat(int directory, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt("openat", directory, path, flags, mode);
}
int openat64(int directory, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt("openat", directory, path, flags, mode);
}

int close(int fd) {
  // As Linux does, the descriptor is released whatever the failure says.
  static auto* real = Real<int(int)>("close");
  // The file's path, for a plan that names one.
  char path[512] = "";
  if (shim::armed.load(std::memory_order_relaxed)) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // The library's own readlink is used, so that this lookup is not counted or failed as a call
    // of the program.
    static auto* link = Real<ssize_t(const char*, char*, size_t)>("readlink");
    const ssize_t n = link(self, path, sizeof path - 1);
    // readlink adds no terminator, and gives -1 on failure, which leaves the path empty and so
    // passed on as null.
    path[n > 0 ? n : 0] = '\0';
  }
  if (Fails("close", path[0] != '\0' ? path : nullptr)) {
    // The real close may overwrite errno, so the planned error is kept across it.
    const int e = errno;
    real(fd);
    errno = e;
    return -1;
  }
  return real(fd);
}
ssize_t read(int fd, void* buffer, size_t size) {
  if (Fails("read")) return -1;
  static auto* real = Real<ssize_t(int, void*, size_t)>("read");
  return real(fd, buffer, size);
}
ssize_t write(int fd, const void* buffer, size_t size) {
  if (Fails("write")) return -1;
  static auto* real = Real<ssize_t(int, const void*, size_t)>("write");
  return real(fd, buffer, size);
}
int fsync(int fd) {
  if (Fails("fsync")) return -1;
  static auto* real = Real<int(int)>("fsync");
  return real(fd);
}
int fchmod(int fd, mode_t mode) {
  if (Fails("fchmod")) return -1;
  static auto* real = Real<int(int, mode_t)>("fchmod");
  return real(fd, mode);
}
int fchown(int fd, uid_t owner, gid_t group) {
  if (Fails("fchown")) return -1;
  static auto* real = Real<int(int, uid_t, gid_t)>("fchown");
  return real(fd, owner, group);
}
int fstat(int fd, struct stat* st) {
  if (Fails("fstat")) return -1;
  static auto* real = Real<int(int, struct stat*)>("fstat");
  return real(fd, st);
}
int stat(const char* path, struct stat* st) {
  if (Fails("stat", path)) return -1;
  static auto* real = Real<int(const char*, struct stat*)>("stat");
  return real(path, st);
}
int lstat(const char* path, struct stat* st) {
  if (Fails("lstat", path)) return -1;
  static auto* real = Real<int(const char*, struct stat*)>("lstat");
  return real(path, st);
}
int fstatat(int directory, const char* path, struct stat* st, int flags) {
  if (Fails("fstatat", path)) return -1;
  static auto* real = Real<int(int, const char*, struct stat*, int)>("fstatat");
  return real(directory, path, st, flags);
}
ssize_t readlink(const char* path, char* buffer, size_t size) {
  if (Fails("readlink", path)) return -1;
  static auto* real = Real<ssize_t(const char*, char*, size_t)>("readlink");
  return real(path, buffer, size);
}
DIR* opendir(const char* path) {
  if (Fails("opendir", path)) return nullptr;
  static auto* real = Real<DIR*(const char*)>("opendir");
  return real(path);
}
struct dirent* readdir(DIR* dir) {
  // A null also marks the end of a directory; errno, set by Fails, is what tells the two apart.
  if (Fails("readdir")) return nullptr;
  static auto* real = Real<struct dirent*(DIR*)>("readdir");
  return real(dir);
}
int renameat(int from_directory, const char* from, int to_directory, const char* to) {
  // Plans and actions see the destination, not the source, as for renameat2 and linkat.
  if (Fails("renameat", to)) return -1;
  static auto* real = Real<int(int, const char*, int, const char*)>("renameat");
  return real(from_directory, from, to_directory, to);
}
int renameat2(int from_directory, const char* from, int to_directory, const char* to,
              unsigned flags) {
  if (Fails("renameat2", to)) return -1;
  // Only an exchange is refused; renames with other flags still go through.
  if ((flags & RENAME_EXCHANGE) != 0 && Away(shim::kExchange)) {
    errno = EINVAL;
    return -1;
  }
  static auto* real = Real<int(int, const char*, int, const char*, unsigned)>("renameat2");
  return real(from_directory, from, to_directory, to, flags);
}
int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  if (Fails("linkat", to)) return -1;
  if (Away(shim::kLinks)) {
    errno = EPERM;
    return -1;
  }
  static auto* real = Real<int(int, const char*, int, const char*, int)>("linkat");
  return real(from_directory, from, to_directory, to, flags);
}
int unlinkat(int directory, const char* path, int flags) {
  if (Fails("unlinkat", path)) return -1;
  static auto* real = Real<int(int, const char*, int)>("unlinkat");
  return real(directory, path, flags);
}
int flock(int fd, int operation) {
  if (Fails("flock")) return -1;
  // Every operation is refused, unlocking included.
  if (Away(shim::kLock)) {
    errno = ENOLCK;
    return -1;
  }
  static auto* real = Real<int(int, int)>("flock");
  return real(fd, operation);
}

}  // extern "C"

#endif  // QUARL_SHIM
