// What Windows' edge offers beyond system.h.
#pragma once

#include <string>

namespace quarl {

// The system's own message for a Win32 error code, as UTF-8, for the line on
// standard error.
std::string WindowsMessage(int code);

}  // namespace quarl
