/*
 * Gives the program its POSIX console, clock, calendar and signal handling. All output passes
 * through one write loop that gives up silently on an error, so callers never learn of lost bytes.
 * SIGTERM and SIGHUP lead to a handler that removes the temporary files before the signal ends the
 * process, while the break keys are ignored.
 */
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

#include "disk.h"
#include "system.h"

namespace quarl {

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the console does not fail; what cannot be written is lost
    // A write may take only part of the bytes: if 3 of 10 go out, the loop offers the other 7.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

extern "C" void EndOnSignal(int signal_number) {
  RemoveTemporaryFiles();
  std::signal(signal_number, SIG_DFL);
  // The signal is blocked while its handler runs, so this one stays pending until the return and
  // then ends the process by the default action set above.
  std::raise(signal_number);
}

}  // namespace

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void StandardOutputSink::Write(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }

void StandardErrorSink::Write(std::string_view bytes) { WriteAll(STDERR_FILENO, bytes); }

void StandardOutputTerminal::Write(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }

void StandardOutputTerminal::Size(int* rows, int* columns) {
  struct winsize size {};
  // A terminal may answer with zeros when it knows no size; the fallback keeps both results
  // positive.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    *rows = size.ws_row;
    *columns = size.ws_col;
  } else {
    *rows = 25;
    *columns = 80;
  }
}

int64_t SteadyClock::NowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void WaitForKey() {
  struct termios saved {};
  // Fails where standard input is no terminal, and then there is no wait at all.
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  struct termios raw = saved;
  // Without ICANON a key arrives before Enter is pressed, and without ECHO it is not shown.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

std::chrono::year_month_day TodaysLocalDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0: 124 and 1 become February 2024.
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

void InstallSignalHandlers() {
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);
  // A reader that goes away must not end the run half-way: the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Nor a file-size limit: the write beyond it fails, and the run ends by its report.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = EndOnSignal;
  // Each of the two signals also holds back the other, so that the removal is not interrupted by a
  // second one.
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace quarl
