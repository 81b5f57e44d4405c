// The DOS system, as main and the tests reach it.
#pragma once

#include "system.h"

namespace quarl::dos {

System& TheSystem();

}  // namespace quarl::dos
