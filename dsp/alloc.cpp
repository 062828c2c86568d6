/*
 * Forwards requests to realloc until a shared countdown reaches zero, then refuses them.
 */
#include "dsp/alloc.h"

#include <cstdlib>

namespace {
int allowance = -1;  // -1: no limit
int refused = 0;
}  // namespace

void* DspRealloc(void* old, std::size_t bytes) {
  if (allowance == 0) {
    ++refused;
    return nullptr;
  }
  if (allowance > 0) --allowance;
  // A zero-size realloc may free old and return null, which callers would take for failure.
  if (bytes == 0) bytes = 1;
  return std::realloc(old, bytes);
}

void DspFree(void* p) { std::free(p); }

void DspFailAllocationsAfter(int okCount) {
  allowance = okCount < 0 ? 0 : okCount;
  refused = 0;
}
// Leaves the refusal count readable.
void DspAllocationsResume() { allowance = -1; }
int DspRefusedAllocations() { return refused; }
