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
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "error.h"
#include "posix/disk_linux.h"
#include "posix/seam.h"

namespace quarl::posix {
namespace {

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

}  // namespace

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

namespace {

constexpr std::string_view kTemporaryPrefix = ".quarl-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// This run's part of every name it gives, "BOOT-NAMESPACE-PID": the host's
// boot ("0" where the system does not tell), the PID namespace and the
// process. A process of that number can only be judged from the same boot
// and the same namespace: another host on a shared directory, or a
// container, has numbers of its own.
struct RunTag {
  char text[80];
  pid_t pid;
  RunTag() : pid(::getpid()) {
    char boot[33];
    if (!BootId(boot)) std::snprintf(boot, sizeof boot, "0");
    std::snprintf(text, sizeof text, "%s-%llu-%ld", boot,
                  static_cast<unsigned long long>(PidNamespace()), static_cast<long>(pid));
  }
};

// A child forked from the process is a run of its own, with its own number.
const char* ThisRun() {
  static RunTag tag;
  if (tag.pid != ::getpid()) tag = RunTag();
  return tag.text;
}

// The parts of a run's tag.
struct Maker {
  std::string_view boot;
  std::string_view space;
  pid_t pid = 0;
};

bool AllOf(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// Splits "BOOT-NAMESPACE-PID"; false for anything else.
bool ParseTag(std::string_view tag, Maker* maker) {
  const size_t first = tag.find('-');
  const size_t second = tag.find('-', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  maker->boot = tag.substr(0, first);
  maker->space = tag.substr(first + 1, second - first - 1);
  const std::string_view pid = tag.substr(second + 1);
  unsigned long long number = 0;
  if (!AllOf(maker->boot, "0123456789abcdef") || !AllOf(maker->space, "0123456789") ||
      !AllOf(pid, "0123456789") ||
      std::from_chars(pid.data(), pid.data() + pid.size(), number).ec != std::errc() ||
      number == 0 || number > INT_MAX) {
    return false;
  }
  maker->pid = static_cast<pid_t>(number);
  return true;
}

// The run that made a temporary file of that name, ".quarl-TAG-N.tmp";
// false for any other name.
bool MakerOf(std::string_view name, Maker* maker) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  const size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || !AllOf(name.substr(dash + 1), "0123456789")) return false;
  return ParseTag(name.substr(0, dash), maker);
}

// Whether the run of `maker` has ended, as far as this run can tell: only a
// run of this boot and this namespace can be looked for, and one that is not
// there has ended.
bool MakerEnded(const Maker& maker) {
  Maker self;
  if (!ParseTag(ThisRun(), &self)) return false;
  if (maker.boot != self.boot || maker.space != self.space || maker.pid == self.pid) return false;
  return ::kill(maker.pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void MakeTemporaryName(char (&name)[kNameSize]) {
  static unsigned counter = 0;
  std::snprintf(name, sizeof name, ".quarl-%s-%u.tmp", ThisRun(), counter++);
}

std::string_view RunPart() noexcept { return ThisRun(); }

bool RunEnded(std::string_view part) noexcept {
  Maker maker;
  return ParseTag(part, &maker) && MakerEnded(maker);
}

bool RemoveDeadTemporaries(int directory) noexcept {
  DIR* dir = OpenListing(directory);
  if (dir == nullptr) return false;
  bool traces = false;
  while (const struct dirent* entry = ::readdir(dir)) {
    Maker maker;
    if (MakerOf(entry->d_name, &maker)) {
      if (MakerEnded(maker)) ::unlinkat(directory, entry->d_name, 0);
      continue;
    }
    traces = traces || std::string_view(entry->d_name).starts_with(kTemporaryPrefix);
  }
  ::closedir(dir);
  return traces;
}

int CreateTemporary(int directory_fd, const std::string& directory, mode_t mode,
                    std::string_view shown, NamedTemporary* named) {
  int fd = Retrying([&] { return CreateNameless(directory_fd, mode); });
  if (fd >= 0) return fd;
  if (!Unsupported(errno)) throw Error(OpenError(errno, true), shown, errno);
  const int e = named->Take(directory, [&](const char* name) {
    fd = Retrying([&] {
      return ::openat(directory_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    });
    return fd >= 0 ? 0 : errno;
  });
  if (e != 0) throw Error(e == EEXIST ? err::kTooManyFiles : OpenError(e, true), shown, e);
  return fd;
}

void RemoveTemporaryFiles() noexcept {
  for (TemporarySlot& slot : temporary_slots) {
    if (slot.state.load() == kInUse) ::unlink(slot.path);
  }
}

}  // namespace quarl::posix
