// Error numbers for what Windows reports: each Win32 error code the program
// meets maps to the DOS error number of the same condition.
#pragma once

#include <cstdint>

namespace quarl::win32 {

// What the program was doing when the system refused it; a code without an
// entry of its own gives the number for that kind of failure.
enum class Operation {
  kInputOpen,       // opening the log or QUARL.CFG
  kOutputOpen,      // creating a bulletin or its temporary
  kDiskTransfer,    // reading, writing, flushing or renaming a disk file
  kDeviceTransfer,  // reading or writing a device
};

// `code` is a value of GetLastError().
int ErrorNumber(std::uint32_t code, Operation operation);

}  // namespace quarl::win32
