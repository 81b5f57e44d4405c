// The program on the system it runs on: the console on standard output, the
// clock, the keyboard and standard error, wired to one run over the system's
// disk. Each system's main only turns its arguments into bytes.
#pragma once

#include <string>
#include <vector>

#include "system.h"

namespace quarl {

// Returns the exit status.
int RunOnSystem(System& system, const std::vector<std::string>& args);

// The first thing main does: wherever the run's own trap does not catch it
// (before it is armed, and after), running out of memory ends the program at
// once with status 7 and its line on standard error, never an abort. No
// bulletin is being written then.
void EndRunOutOfMemory(System& system);

}  // namespace quarl
