#pragma once
// Keeps freed memory in the process instead of handing it back to the system
// at once. Importing and arranging allocate tens of megabytes in short-lived
// blocks; on virtual machines every page the system hands out again costs a
// fault, which made a large import several times slower than its own work.
#if defined(__GLIBC__) && !defined(__EMSCRIPTEN__)
#include <malloc.h>
#endif

namespace velmora {

inline void tuneAllocator() {
#if defined(__GLIBC__) && !defined(__EMSCRIPTEN__)
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
#endif
}

}  // namespace velmora
