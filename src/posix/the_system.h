// The POSIX system, as main and the tests reach it.
#pragma once

#include "system.h"

namespace quarl::posix {

System& TheSystem();

}  // namespace quarl::posix
