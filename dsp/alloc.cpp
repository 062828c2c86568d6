#include "dsp/alloc.h"

#include <cstdlib>

namespace {
int allowance = -1;  // -1: no limit
}

void* DspRealloc(void* old, std::size_t bytes) {
  if (allowance == 0) return nullptr;
  if (allowance > 0) --allowance;
  if (bytes == 0) bytes = 1;
  return std::realloc(old, bytes);
}

void DspFree(void* p) { std::free(p); }

void DspFailAllocationsAfter(int okCount) { allowance = okCount < 0 ? 0 : okCount; }
void DspAllocationsResume() { allowance = -1; }
