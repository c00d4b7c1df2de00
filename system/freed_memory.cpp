#include "system/freed_memory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's first header

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vitrel {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  // Every arena, and the free pages within them as well as at their tops.
  malloc_trim(0);
#endif
}

}  // namespace vitrel
