// Helpers shared by the tests: scratch directories, files, and running the
// built program the way a sysop would.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks_test_util.h"
#include "error.h"

namespace quarl::testing_util {

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarl-test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // Give back write permission that a test took away, so that removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline bool Exists(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// The names in a directory, sorted.
inline std::vector<std::string> ListDir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The host's boot as the program names it in its temporaries: the 32 hex
// digits of the kernel's boot id, "0" in the build that does not ask Linux.
inline std::string BootDigits() {
  if (!QUARL_LINUX) return "0";
  std::string digits;
  for (char c : ReadFile("/proc/sys/kernel/random/boot_id")) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  return digits;
}

// The PID namespace of this process as a number ("pid:[N]"), "0" in the
// build that does not ask Linux.
inline std::string PidNamespaceNumber() {
  if (!QUARL_LINUX) return "0";
  const std::string link = std::filesystem::read_symlink("/proc/self/ns/pid").string();
  return link.substr(link.find('[') + 1, link.find(']') - link.find('[') - 1);
}

// What the temporaries of process `pid`, of this boot and this namespace,
// begin with: ".quarl-BOOT-NAMESPACE-PID-".
inline std::string TemporaryPrefix(pid_t pid) {
  return ".quarl-" + BootDigits() + "-" + PidNamespaceNumber() + "-" + std::to_string(pid) + "-";
}

// The new bulletins that process `pid` is writing in `dir` and has not put in
// place: files it holds open there that have no name yet (the system shows
// them as "#inode (deleted)"), and the temporary names it made there.
inline size_t TemporariesIn(const std::filesystem::path& dir, pid_t pid = ::getpid()) {
  std::error_code ignored;
  const std::string where = std::filesystem::canonical(dir, ignored).string() + "/";
  size_t count = 0;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
    count += target.starts_with(where + "#") && target.ends_with(" (deleted)") &&
             target.find('/', where.size()) == std::string::npos;
  }
  const std::string prefix = TemporaryPrefix(pid);
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
    count += entry.path().filename().string().starts_with(prefix);
  return count;
}

struct RunResult {
  int status = -1;     // the exit status, or 128 + the signal that ended it
  std::string output;  // what went to standard output
  std::string error;   // what went to standard error
};

// Runs the built program in `dir` with `args`, standard output and standard
// error to files and standard input from /dev/null.
inline RunResult RunQuarl(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::string& binary = QUARL_BINARY) {
  std::filesystem::path out_path = dir / ".quarl-test-stdout";
  std::filesystem::path error_path = dir / ".quarl-test-stderr";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int error = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || error < 0 || in < 0) ::_exit(126);
    ::dup2(out, 1);
    ::dup2(error, 2);
    ::dup2(in, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  RunResult result;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.output = ReadFile(out_path);
  result.error = ReadFile(error_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(error_path);
  return result;
}

// Expands the notation of hand-written fixtures: one line of the file per
// line, each ending in CR LF; \e is ESC, \xHH the byte HH, {N*C} N copies of C
// (C a character or \xHH); "@NAME@" is replaced by the value given for it.
inline std::string ExpandFixture(const std::string& text,
                                 const std::vector<std::pair<std::string, std::string>>& values) {
  std::string source = text;
  for (const auto& [name, value] : values) {
    for (size_t at = source.find(name); at != std::string::npos;
         at = source.find(name, at + value.size()))
      source.replace(at, name.size(), value);
  }
  auto one = [&](size_t& i) -> char {
    if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] == 'e') {
      i += 2;
      return '\x1b';
    }
    if (source[i] == '\\' && i + 3 < source.size() && source[i + 1] == 'x') {
      char c = static_cast<char>(std::stoi(source.substr(i + 2, 2), nullptr, 16));
      i += 4;
      return c;
    }
    return source[i++];
  };
  std::string out;
  for (size_t i = 0; i < source.size();) {
    if (source[i] == '\n') {
      out += "\r\n";
      ++i;
    } else if (source[i] == '{') {
      size_t star = source.find('*', i);
      size_t count = std::stoul(source.substr(i + 1, star - i - 1));
      size_t j = star + 1;
      char c = one(j);
      if (j >= source.size() || source[j] != '}') throw std::runtime_error("bad fixture repeat");
      out.append(count, c);
      i = j + 1;
    } else {
      out += one(i);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The sample board of examples/: its QUARL.CFG, its log, whose sessions are
// dated 12-21-26, 12-22-26 and 12-23-26, the day it lists, and the console
// and bulletins worked out by hand beside it in examples/expected, with
// @TODAY@, @DAY-1@ and @DAY-2@ for those three dates. The tests move the
// log's dates to today, or a day before it, and expect the fixtures with
// the same dates.

inline std::filesystem::path ExamplesDir() {
  return std::filesystem::path(QUARL_SOURCE_DIR) / "examples";
}

// The day the sample log lists, as it carries it.
inline const std::string kSampleDate = "12-23-26";

// The local date `days_back` days before today, as mm-dd-yy or in the
// strftime form given.
inline std::string LocalDate(int days_back, const char* form = "%m-%d-%y") {
  std::time_t now = std::time(nullptr);
  std::tm day{};
  ::localtime_r(&now, &day);
  day.tm_mday -= days_back;
  day.tm_hour = 12;  // clear of any daylight-saving jump
  std::mktime(&day);
  char text[16];
  std::strftime(text, sizeof text, form, &day);
  return text;
}

// The three dates for a log whose day is `days_back` days before today.
inline std::vector<std::pair<std::string, std::string>> SampleDates(int days_back = 0) {
  return {{"@TODAY@", LocalDate(days_back)},
          {"@DAY-1@", LocalDate(days_back + 1)},
          {"@DAY-2@", LocalDate(days_back + 2)}};
}

// The sample log as the board would have written it on the day `days_back`
// days before today. Its bytes are the file's own (CR LF line ends): only the
// dates are moved.
inline std::string SampleLog(int days_back = 0) {
  std::string log = ReadFile(ExamplesDir() / "ACTIVITY.LOG");
  // Through the fixtures' names, so that a new date is never taken for an old one.
  const std::pair<std::string, std::string> own[] = {
      {"12-23-26", "@TODAY@"}, {"12-22-26", "@DAY-1@"}, {"12-21-26", "@DAY-2@"}};
  for (const auto& [date, name] : own) {
    for (size_t at = log.find(date); at != std::string::npos; at = log.find(date))
      log.replace(at, date.size(), name);
  }
  for (const auto& [name, value] : SampleDates(days_back)) {
    for (size_t at = log.find(name); at != std::string::npos; at = log.find(name))
      log.replace(at, name.size(), value);
  }
  return log;
}

// An expected file of the sample board, e.g. "BULLETIN.SCR.txt", in the
// notation of ExpandFixture with the dates of the day `days_back` days
// before today.
inline std::string SampleFixture(const std::string& name, int days_back = 0) {
  return ExpandFixture(ReadFile(ExamplesDir() / "expected" / "notation" / name),
                       SampleDates(days_back));
}

// The same for the sample log as it is, run for the day it lists.
inline std::string OwnSampleFixture(const std::string& name) {
  return ExpandFixture(
      ReadFile(ExamplesDir() / "expected" / "notation" / name),
      {{"@TODAY@", kSampleDate}, {"@DAY-1@", "12-22-26"}, {"@DAY-2@", "12-21-26"}});
}

// The sample board's QUARL.CFG and ACTIVITY.LOG in `dir`, the log of the
// day `days_back` days before today.
inline void LaySampleBoard(const std::filesystem::path& dir, int days_back = 0) {
  WriteFile(dir / "QUARL.CFG", ReadFile(ExamplesDir() / "QUARL.CFG"));
  WriteFile(dir / "ACTIVITY.LOG", SampleLog(days_back));
}

}  // namespace quarl::testing_util
