// What Linux adds to POSIX for the threads of a run: the processors the run
// may use, as the sysop may have narrowed them (taskset). A build for other
// POSIX systems (QUARL_LINUX off) counts those that are online.
#pragma once

#include <unistd.h>

namespace quarl::posix {

#if QUARL_LINUX

int UsableProcessors();

#else

inline int UsableProcessors() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

#endif

}  // namespace quarl::posix
