// The temporary files of the bulletins: their names, the slots that let the
// signal handler remove them, and the files left by runs that were killed.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "disk_linux.h"
#include "error.h"
#include "posix.h"

namespace quarl::posix {
namespace {

// Fixed buffers only: the handler may neither allocate nor take a lock.
struct TemporarySlot {
  // Goes from kFree through kFilling to kInUse and back; path is complete only in kInUse.
  std::atomic<int> state{0};  // kFree, kFilling or kInUse
  char path[PATH_MAX];
};
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kInUse = 2;
// An atomic built on a lock could hang the handler if it interrupted the lock's holder.
static_assert(std::atomic<int>::is_always_lock_free);

TemporarySlot temporary_slots[32];

}  // namespace

// Returns the slot for ForgetTemporary, or -1 when the path is too long or all slots are taken;
// the handler then knows nothing of the file.
int RememberTemporary(std::string_view directory, std::string_view name) {
  // The slash is added below, so the root gives "/name" and not "//name".
  if (directory == "/") directory = "";
  if (directory.size() + 1 + name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(temporary_slots)); ++i) {
    TemporarySlot& slot = temporary_slots[i];
    // Set anew for each slot, since a failed exchange overwrites it with the state it found.
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    char* at = std::copy(directory.begin(), directory.end(), slot.path);
    *at++ = '/';
    at = std::copy(name.begin(), name.end(), at);
    *at = '\0';
    // Stored only after the closing zero, so a signal arriving during the copy finds kFilling and
    // passes over the half-written path.
    slot.state.store(kInUse);
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  // Takes the -1 of a failed RememberTemporary too, and does nothing for it.
  if (slot >= 0) temporary_slots[slot].state.store(kFree);
}

namespace {

constexpr std::string_view kTemporaryPrefix = ".quarl-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// The process that made a temporary file of that name; 0 for any other name.
pid_t MakerOf(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return 0;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  // PID-N, both decimal.
  unsigned long long pid = 0;
  const char* const end = name.data() + name.size();
  // Stops at the first character that is no digit: ".quarl-1234-5.tmp" leaves "1234-5", which
  // gives pid 1234, dash at the "-" and a count of "5".
  const auto [dash, error] = std::from_chars(name.data(), end, pid);
  // The INT_MAX limit keeps the cast from turning negative, which kill would take for a process
  // group.
  if (error != std::errc() || dash == end || *dash != '-' || pid > INT_MAX) return 0;
  const std::string_view count(dash + 1, static_cast<size_t>(end - dash - 1));
  if (count.empty() || count.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

void MakeTemporaryName(char (&name)[48]) {
  static unsigned counter = 0;
  // MakerOf must be able to read this form back, so the two change together. The longest name,
  // with 64-bit longs, is 42 characters and fits.
  std::snprintf(name, sizeof name, ".quarl-%ld-%u.tmp", static_cast<long>(::getpid()), counter++);
}

void RemoveDeadTemporaries(int directory) noexcept {
  // A descriptor of its own, because closedir closes it; the caller's directory stays open.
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
    // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves it gone:
    // EPERM means it lives under another user, and its file stays.
    if (::kill(maker, 0) != 0 && errno == ESRCH) ::unlinkat(directory, entry->d_name, 0);
  }
  ::closedir(dir);
}

int CreateTemporary(int directory_fd, const std::string& directory, mode_t mode,
                    std::string_view shown, NamedTemporary* named) {
  int fd = CreateNameless(directory_fd, mode);
  if (fd >= 0) return fd;
  // Only a lack of support leads on to a named file; other errors, such as a full disk, are raised
  // at once.
  if (!Unsupported(errno)) throw Error(OpenError(errno, true), shown, errno);
  const int e = named->Take(directory, [&](const char* name) {
    // O_EXCL refuses a name that exists, so another run's file is never opened or overwritten.
    fd = ::openat(directory_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return fd >= 0 ? 0 : errno;
  });
  if (e != 0) throw Error(e == EEXIST ? err::kTooManyFiles : OpenError(e, true), shown, e);
  return fd;
}

// Runs in a signal handler's limits: atomic loads and unlink, no allocation and no lock.
void RemoveTemporaryFiles() noexcept {
  for (TemporarySlot& slot : temporary_slots) {
    if (slot.state.load() == kInUse) ::unlink(slot.path);
  }
}

}  // namespace quarl::posix
