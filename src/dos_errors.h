// Error numbers for what DOS reports: each of DOS's extended error codes
// that a run can meet maps to the error number of the same condition, and
// has DOS's own message for the line on standard error.
#pragma once

#include <string>

#include "error.h"

namespace quarl {

// A code without an entry of its own gives the number for the kind of
// failure (err::NumberFor).
using err::Operation;

// `code` is DOS's extended error code (int 21h function 59h).
int DosErrorNumber(int code, Operation operation);

// DOS's message for the code ("Path not found").
std::string DosMessage(int code);

}  // namespace quarl
