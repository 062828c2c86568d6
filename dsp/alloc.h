// Storage for the signal-processing stages.
//
// Signal code never throws: storage comes from these two calls, which return
// null when it cannot be obtained. Tests can make them fail on purpose.
#pragma once

#include <cstddef>

// Resizes a block to `bytes` (malloc when `old` is null), keeping its content.
// Returns null on failure and leaves `old` as it was.
void* DspRealloc(void* old, std::size_t bytes);
void DspFree(void* p);

// For tests: the next `okCount` requests succeed, every later one fails,
// until `DspAllocationsResume` is called. Not thread-safe.
void DspFailAllocationsAfter(int okCount);
void DspAllocationsResume();
