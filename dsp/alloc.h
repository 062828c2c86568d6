// Storage for the signal-processing stages.
//
// Signal code never throws: storage comes from these two calls, which return
// null when it cannot be obtained. Tests can make them fail on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Resizes a block to `bytes` (malloc when `old` is null), keeping its content.
// Returns null on failure and leaves `old` as it was.
void* DspRealloc(void* old, std::size_t bytes);
void DspFree(void* p);

// For tests: the next `okCount` requests succeed, every later one fails,
// until `DspAllocationsResume` is called. Not thread-safe.
void DspFailAllocationsAfter(int okCount);
void DspAllocationsResume();
// Requests refused since the last DspFailAllocationsAfter.
int DspRefusedAllocations();

// (Re)sizes the array p to n elements of T, keeping its content. Returns
// false when storage cannot be had; p then keeps its old block, which the
// caller releases.
template <typename T>
bool DspResize(T*& p, int64_t n) {
  void* grown = DspRealloc(p, static_cast<std::size_t>(n) * sizeof(T));
  if (grown == nullptr) return false;
  p = static_cast<T*>(grown);
  return true;
}

// The same, with every element set to zero bits afterwards.
template <typename T>
bool DspResizeZeroed(T*& p, int64_t n) {
  if (!DspResize(p, n)) return false;
  std::memset(static_cast<void*>(p), 0, static_cast<std::size_t>(n) * sizeof(T));
  return true;
}
