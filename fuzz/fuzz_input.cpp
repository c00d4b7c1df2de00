/*
 * Reports a failed check on unbuffered standard error, then aborts the process.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace vitrel::fuzz {

void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

}  // namespace vitrel::fuzz
