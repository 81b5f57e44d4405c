// quarl <activity log> <bulletin>: the day's transfers as a bulletin.
#include <string>
#include <vector>

#include "disk.h"
#include "program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return quarl::RunOnThisSystem(quarl::PosixFileSystem(), args);
}
