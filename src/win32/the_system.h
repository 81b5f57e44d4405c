// The Windows system, as main and the tests reach it.
#pragma once

#include "system.h"

namespace quarl::win32 {

System& TheSystem();

}  // namespace quarl::win32
