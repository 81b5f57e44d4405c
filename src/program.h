// The program as the system starts it: the console on standard output, the
// clock, the keyboard and standard error, wired to one run over the given
// disk. Each system's main only turns its arguments into bytes.
#pragma once

#include <string>
#include <vector>

#include "disk.h"

namespace quarl {

// `system_message` gives the system's own text for an error code, or is null
// where the run asks strerror. Returns the exit status.
int RunOnThisSystem(FileSystem& disk, const std::vector<std::string>& args,
                    std::string (*system_message)(int code) = nullptr);

}  // namespace quarl
