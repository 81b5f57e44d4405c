// quarl <activity log> <bulletin>: the day's transfers as a bulletin.
#include <string>
#include <vector>

#include "posix/the_system.h"
#include "program.h"

int main(int argc, char** argv) {
  quarl::EndRunOutOfMemory(quarl::posix::TheSystem());
  const std::vector<std::string> args(argv + 1, argv + argc);
  return quarl::RunOnSystem(quarl::posix::TheSystem(), args);
}
