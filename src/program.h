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

}  // namespace quarl
