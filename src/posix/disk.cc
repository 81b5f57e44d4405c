// The disk through POSIX calls: names checked by the DOS rules and looked up
// without regard to case, then opened.
#include "disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"
#include "error.h"
#include "names.h"
#include "posix/disk_linux.h"
#include "posix/seam.h"

namespace quarl::posix {
namespace {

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
  DIR* dir = nullptr;
  do {
    dir = ::opendir(directory.empty() ? "/" : directory.c_str());
  } while (dir == nullptr && errno == EINTR);
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw Error(OpenError(errno, for_output), shown, errno);
  }
  const std::string wanted = AsciiUpper(name);
  std::string best;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    if (AsciiUpper(entry_name) != wanted) continue;
    if (best.empty() || entry_name < best) best = entry_name;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) throw Error(OpenError(error, for_output), shown, error);
  return best;
}

// The nine DOS device names: "KYBD:" and its kin, in any case, as the first
// five characters.
bool LocateDevice(const std::string& name, Location* where) {
  const Device* entry = DeviceNamed(name);
  if (entry == nullptr) return false;
  struct stat st;
  if (entry->kind == Device::Kind::kKeyboard || entry->kind == Device::Kind::kScreen) {
    where->stream = entry->kind == Device::Kind::kKeyboard ? Location::Stream::kStandardInput
                                                           : Location::Stream::kStandardOutput;
    where->path = entry->name;
    where->exists = true;
    // The screen is always written raw; the keyboard is read by the disk
    // rules when it was redirected from a file.
    if (::fstat(StandardDescriptor(where->stream), &st) == 0) {
      where->identity = Identity(st);
      where->device = S_ISCHR(st.st_mode) || entry->kind == Device::Kind::kScreen;
    } else {
      where->identity = entry->name;
      where->device = true;
    }
    return true;
  }
  if (entry->kind == Device::Kind::kPipe) throw Error(err::kDeviceUnavailable, name);
  const std::string path = UnitPath(*entry);
  if (::stat(path.c_str(), &st) != 0) {
    // No such unit on this machine.
    throw Error(errno == ENOENT ? err::kDeviceUnavailable : OpenError(errno, false), name, errno);
  }
  where->path = path;
  where->identity = Identity(st);
  where->exists = true;
  where->device = S_ISCHR(st.st_mode);
  return true;
}

// The path a name leads to, walked one component at a time from a directory
// reached without links. The parts of the name as given are matched exactly
// first, else with the entry that equals them without regard to case. A
// symbolic link met on the way, the file itself or a directory, is followed
// only when it belongs to the run's user or to root, and its target is walked
// the same way, as the system follows it (exactly as it stands): so the path
// found holds no link, and no link of another user can lead the run out of
// the directories it was given. A link the system follows by its own means
// (/dev/stdout, whose target names a pipe) is kept as it is.
class Walk {
 public:
  Walk(bool for_output, std::string_view shown) : for_output_(for_output), shown_(shown) {}

  // Where a walk ended: the path, and whether its last part is missing, or a
  // directory on the way is.
  struct Reached {
    std::string path;
    bool missing = false;
    bool directory_missing = false;
  };

  // Walks `parts` from `path` ("" the root). `given`: the parts of the name as
  // given, else of a link's target; `to_file`: the last part is the file to
  // open, not a directory on the way (for the error numbers).
  Reached Parts(std::string path, const std::vector<std::string>& parts, bool given, bool to_file) {
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      const bool is_last = i + 1 == parts.size();
      if (part.empty()) {
        if (given && is_last && i > 0) path += "/";  // the name means a directory
        continue;
      }
      if (part == "." || part == "..") {
        // Only a directory has these: after a file they lead nowhere.
        if (!path.empty()) RequireDirectory(path, to_file && is_last);
        if (part == "..") path.resize(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
        continue;
      }
      Reached next = Step(path, part, given, to_file && is_last, is_last);
      if (next.missing || next.directory_missing) {
        if (!is_last) next.directory_missing = true;
        return next;
      }
      path = std::move(next.path);
    }
    return {path.empty() ? "/" : path};
  }

 private:
  // One component: the entry found in `path` and, for a link, where it leads.
  Reached Step(const std::string& path, const std::string& part, bool given, bool file,
               bool is_last) {
    std::string entry = path + "/" + part;
    struct stat st;
    int e = StatLink(entry, &st);
    if (e == ENOENT && given) {
      if (std::string match = FindIgnoringCase(path, part, for_output_ && file, shown_);
          !match.empty()) {
        entry = path + "/" + match;
        e = StatLink(entry, &st);
      }
    }
    if (e == ENOENT) return {entry, true};
    if (e != 0) throw Error(OpenError(e, for_output_ && file), shown_, e);
    if (!S_ISLNK(st.st_mode)) return {entry};
    if (!LinkTrusted(st)) throw Error(err::kPathFileAccess, entry, 0, kForeignLink);
    if (++hops_ > kMaxHops) throw Error(err::kBadFileNameForm, shown_, ELOOP);
    const std::string target = ReadLink(entry, shown_);
    Reached reached = Parts(target.starts_with('/') ? "" : path, SplitPath(target), false, file);
    if (!reached.missing && !reached.directory_missing) return reached;
    // A target the walk cannot find that the system still finds is one of
    // its own; one it cannot find either dangles.
    if (struct stat followed; ::stat(entry.c_str(), &followed) == 0) return {entry};
    if (!is_last) reached.directory_missing = true;
    return reached;
  }

  void RequireDirectory(const std::string& path, bool file) {
    struct stat st;
    int e = StatLink(path, &st);
    if (e == 0 && !S_ISDIR(st.st_mode)) e = ENOTDIR;
    if (e != 0) throw Error(OpenError(e, for_output_ && file), shown_, e);
  }

  static constexpr int kMaxHops = 40;  // as the system counts them, then ELOOP
  bool for_output_;
  std::string_view shown_;
  int hops_ = 0;
};

// The path of the name's parts from `path` on. Sets `created` when the file
// is missing and is to be made: by its name as given, or where a dangling
// link of a trusted owner points.
std::string LookUp(std::string path, const std::vector<std::string>& parts, bool for_output,
                   std::string_view shown, bool* created) {
  Walk walk(for_output, shown);
  Walk::Reached reached = walk.Parts(std::move(path), parts, true, true);
  if (reached.directory_missing) throw Error(err::kPathNotFound, shown, ENOENT);
  if (reached.missing) {
    if (!for_output) throw Error(err::kFileNotFound, shown, ENOENT);
    *created = true;
  }
  return reached.path;
}

// The file a path leads to, held while `hold` lives so that no other file can
// take over its identity meanwhile: by a handle that only names it where the
// system has one, else by a read handle on a plain file (a device is not
// opened here, and a file that may not be read is not held). Returns 0 or
// the errno of the look; a handle that cannot tell its file throws.
int LookAt(const std::string& path, bool for_output, std::string_view shown, struct stat* st,
           std::shared_ptr<const void>* hold) {
  int fd = Retrying([&] { return OpenNameOnly(path.c_str()); });
  if (fd < 0) {
    if (!Unsupported(errno)) return errno;
    if (::stat(path.c_str(), st) != 0) return errno;
    if (!S_ISREG(st->st_mode)) return 0;
    fd = Retrying(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return 0;
  }
  if (::fstat(fd, st) != 0) {
    const int e = errno;
    ::close(fd);
    throw Error(OpenError(e, for_output), shown, e);
  }
  *hold = std::make_shared<const HeldFile>(fd);
  return 0;
}

// Where the path found leads: the file that is there, or, for a bulletin not
// there yet, the name it will have, with the directory in its one form.
Location Resolve(const std::string& path, bool created, bool for_output, std::string_view shown) {
  Location where;
  where.path = path;
  struct stat st;
  const int e = created ? ENOENT : LookAt(path, for_output, shown, &st, &where.hold);
  if (e == 0) {
    if (S_ISDIR(st.st_mode)) throw Error(err::kPathFileAccess, shown, EISDIR);
    where.identity = Identity(st);
    where.exists = true;
    where.device = S_ISCHR(st.st_mode);
    return where;
  }
  // A symbolic link to nothing: reading finds no file; writing makes its target.
  if (!created && (e != ENOENT || !for_output)) throw Error(OpenError(e, false), shown, e);
  const std::string target = FollowLinks(path, shown);
  std::vector<char> directory(PATH_MAX);
  if (::realpath(DirectoryOf(target).c_str(), directory.data()) == nullptr) {
    throw Error(OpenError(errno, true), shown, errno);
  }
  where.identity = std::string(directory.data()) + "/" + BaseOf(target);
  return where;
}

// Each part as the look-up finds it, exactly or without regard to case.
// Nothing here fails: a part that cannot be looked at is taken as not there.
std::string NameOnDisk(std::string shown, bool for_output) {
  if (shown.empty() || DeviceNamed(shown) != nullptr) return shown;
  const size_t root = shown[0] == '/' || shown[0] == '\\' ? 1 : 0;
  return NameOnDiskBy(
      shown, root, for_output,
      [&](const std::string& directory, const std::string& part) -> std::optional<std::string> {
        const std::string in = directory.empty() ? "." : WithSlashes(directory);
        struct stat st;
        if (::lstat((in + "/" + part).c_str(), &st) == 0) return part;
        try {
          std::string match = FindIgnoringCase(in, part, false, shown);
          if (!match.empty()) return match;
        } catch (const Error&) {
        }
        return std::nullopt;
      });
}

Location LocateShown(const std::string& shown, bool for_output) {
  // Trailing blanks are not part of a name (the log's name always ends in
  // one): a name of blanks alone is none.
  if (shown.empty()) throw Error(err::kBadFileName, {}, 0, kNoFileName);
  Location where;
  if (LocateDevice(shown, &where)) return where;
  // There are no drives: "C:" names one that does not exist.
  if (NamesDrive(shown)) throw Error(err::kDeviceUnavailable, shown);
  const std::string name = WithSlashes(shown);
  const std::vector<std::string> parts = SplitPath(name);
  if (const std::string fault = FileNameFault(parts.back()); !fault.empty()) {
    throw Error(err::kBadFileNameForm, shown, 0, fault);
  }
  std::string path = name[0] == '/' ? "" : CurrentDirectory(shown);
  if (path == "/") path.clear();
  if (ClimbsAboveRoot(path, parts)) throw Error(err::kBadFileNameForm, shown, 0, kClimbsAboveRoot);
  if (name.size() >= PATH_MAX) throw Error(err::kBadFileNameForm, shown, ENAMETOOLONG);
  bool created = false;
  path = LookUp(std::move(path), parts, for_output, shown, &created);
  return Resolve(path, created, for_output, shown);
}

std::unique_ptr<ByteSource> OpenForReading(const Location& where) {
  if (where.stream != Location::Stream::kNone) {
    return MakeFileSource(StandardDescriptor(where.stream), false, where.device, false, where.name);
  }
  int fd = Retrying([&] { return ::open(where.path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) throw Error(OpenError(errno, false), where.name, errno);
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw Error(err::kPathFileAccess, where.name, EISDIR);
  }
  // The file the look-up judged, and no other that took its place since
  // (a link put there, say): the look-up's judgement holds for what is read.
  if (known && where.exists && !where.device && Identity(st) != where.identity) {
    ::close(fd);
    throw Error(err::kPathFileAccess, where.name, 0, kReplacedMeanwhile);
  }
  AdviseSequential(fd);
  return MakeFileSource(fd, true, where.device, known && S_ISREG(st.st_mode), where.name);
}

}  // namespace

std::string UnitPath(const Device& device) {
  const std::string unit = std::to_string(device.unit - 1);
  switch (device.kind) {
    case Device::Kind::kSerialPort:
      return "/dev/ttyS" + unit;
    case Device::Kind::kPrinter:
      return "/dev/lp" + unit;
    default:
      return {};
  }
}

FileSystem& Disk() {
  static SystemDisk disk(LocateShown, OpenForReading, posix::OpenOutput, NameOnDisk);
  return disk;
}

}  // namespace quarl::posix
