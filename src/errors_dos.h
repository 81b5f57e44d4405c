// Error numbers for what DOS reports: each of DOS's extended error codes
// that a run can meet maps to the error number of the same condition, and
// has DOS's own message for the line on standard error.
#pragma once

#include <string>

namespace quarl::dos {

// What the program was doing when DOS refused it; a code without an entry
// of its own gives the number for that kind of failure.
enum class Operation {
  kInputOpen,       // opening the log or QUARL.CFG
  kOutputOpen,      // creating a bulletin, its temporary or its copy
  kDiskTransfer,    // reading, writing, flushing or renaming a disk file
  kDeviceTransfer,  // reading or writing a device
};

// `code` is DOS's extended error code (int 21h function 59h).
int ErrorNumber(int code, Operation operation);

// DOS's message for the code ("Path not found").
std::string Message(int code);

}  // namespace quarl::dos
