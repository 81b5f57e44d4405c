// POSIX at the program's edge: standard output as a stream or as a terminal,
// standard error, the keyboard, the calendar and the signals.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "posix/seam.h"
#include "posix/the_system.h"

namespace quarl::posix {
namespace {

extern "C" void EndOnSignal(int signal_number) {
  RemoveTemporaryFiles();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

class Services final : public System {
 public:
  FileSystem& Disk() override { return posix::Disk(); }

  bool InputIsTerminal() override { return ::isatty(STDIN_FILENO) == 1; }
  bool OutputIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }
  bool ErrorIsTerminal() override { return ::isatty(STDERR_FILENO) == 1; }
  // The null device is told by its device number, not by a name: a link or
  // a copy of it elsewhere is the same device.
  bool OutputIsDiscarded() override {
    struct stat out = {};
    struct stat null = {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && S_ISCHR(out.st_mode) &&
           ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && out.st_rdev == null.st_rdev;
  }

  void WriteOutput(std::string_view bytes) override {
    WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
  }
  void WriteError(std::string_view bytes) override {
    WriteAll(STDERR_FILENO, bytes.data(), bytes.size());
  }
  int WriteOutputWhole(std::string_view bytes) override {
    return WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
  }
  int AppendToFile(const std::string& name, std::string_view bytes) override {
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno;
    int e = WriteAll(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
    return e;
  }
  void WriteTerminal(std::string_view frame) override {
    WriteAll(STDOUT_FILENO, frame.data(), frame.size());
  }
  bool TerminalSize(int* rows, int* columns) override {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
      return false;
    }
    *rows = size.ws_row;
    *columns = size.ws_col;
    return true;
  }

  // Reads one key with the terminal in non-canonical mode, and puts the
  // terminal's mode back.
  void WaitForKey() override {
    struct termios saved {};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  }

  std::chrono::year_month_day Today() override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  }

  std::string LocalTime() override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
  }

  void InstallSignalHandlers() override {
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    // A reader that goes away must not end the run half-way: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor a file-size limit: the write beyond it fails, and the run ends by its report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
  }

  std::string Message(int code) override { return std::strerror(code); }
};

}  // namespace

System& TheSystem() {
  static Services system;
  return system;
}

}  // namespace quarl::posix
