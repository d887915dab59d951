#include "fuzz/support/allocated_bytes.h"

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELK_ADDRESS_SANITIZER 1
#endif

#ifdef VELK_ADDRESS_SANITIZER
// The sanitizer's runtime has it, whichever compiler's headers declare it or not.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

size_t AllocatedBytes() {
#ifdef VELK_ADDRESS_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}
