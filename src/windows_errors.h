// Error numbers for what Windows reports: each Win32 error code the program
// meets maps to the DOS error number of the same condition.
#pragma once

#include <cstdint>

#include "error.h"

namespace quarl {

// A code without an entry of its own gives the number for the kind of
// failure (err::NumberFor).
using err::Operation;

// `code` is a value of GetLastError().
int WindowsErrorNumber(std::uint32_t code, Operation operation);

}  // namespace quarl
