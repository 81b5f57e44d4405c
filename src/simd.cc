/*
 * Tells whether AVX2 can be used, asking the processor once.
 */
#include "simd.h"

namespace quarl::simd {

bool ProcessorHasAvx2() {
#ifdef QUARL_SIMD_AVX2
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace quarl::simd
