// timeit: runs one command and reports its wall time, peak resident memory, exit status and
// processor time.
//
//   timeit REPORT COMMAND [ARGS...]
//
// The command inherits standard input, output and error, so the caller redirects them as the
// measurement needs. REPORT receives one line: "SECONDS MAXRSS_KB STATUS USER SYS", where
// STATUS is the exit status, or 128 + the signal number when the command was killed, and USER
// and SYS are the seconds of processor time spent in the command and in the kernel for it, on
// all its threads together. The peak memory and the processor times are the ones the kernel
// reports for the command and its waited-for descendants (wait4), the same figures that
// /usr/bin/time -v shows.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: timeit REPORT COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child < 0) {
    std::perror("timeit: fork");
    return 2;
  }
  if (child == 0) {
    std::fclose(report);
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("timeit: wait4");
      return 2;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                   static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto in_seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  std::fprintf(report, "%.6f %ld %d %.6f %.6f\n", seconds, usage.ru_maxrss, code,
               in_seconds(usage.ru_utime), in_seconds(usage.ru_stime));
  return std::fclose(report) == 0 ? 0 : 2;
}
