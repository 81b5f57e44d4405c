// QUARL <activity log> <bulletin>: the day's transfers as a bulletin, on
// DOS, started by the loader in protected mode.
#include <string>
#include <vector>

#include "dos/the_system.h"
#include "program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return quarl::RunOnSystem(quarl::dos::TheSystem(), args);
}
