// Growable sample buffers and the delay line that carry blocks between stages.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dsp/alloc.h"
#include "dsp/cmpx.h"

// A block of samples owned by the stage that produces it.
// Invariant kept by every producer: 0 <= count <= capacity. Writes are not
// checked: a producer calls Reserve before writing.
template <typename T>
class GrowBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  int32_t capacity = 0;  // elements the storage holds
  int32_t count = 0;     // valid elements
  T* items = nullptr;    // none while capacity is 0

  GrowBuffer() = default;
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;
  ~GrowBuffer() { Release(); }

  // Grows the storage to exactly n elements, keeping the elements and count.
  // Returns 0, or -1 when storage cannot be obtained; the buffer is then empty.
  int Reserve(int32_t n) {
    if (capacity >= n) return 0;
    if (static_cast<uint64_t>(n) > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      Release();
      return -1;
    }
    void* grown = DspRealloc(items, static_cast<std::size_t>(n) * sizeof(T));
    if (grown == nullptr) {
      Release();
      return -1;
    }
    items = static_cast<T*>(grown);
    capacity = n;
    return 0;
  }

  void Release() {
    DspFree(items);
    items = nullptr;
    capacity = 0;
    count = 0;
  }
};

using float_buff = GrowBuffer<float>;
using fcmpx_buff = GrowBuffer<fcmpx>;
using char_buff = GrowBuffer<char>;

// Sample history with a fixed look-back: the `depth` samples before the newest
// block stay readable in front of it, contiguous and oldest first.
// Read samples at Latest()[k] for -depth <= k < latestCount; positions are not
// stable across appends (the store is compacted).
template <typename T>
class DelayLine {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  T* store = nullptr;
  int32_t depth = 0;     // samples kept in front of the newest input
  int32_t capacity = 0;  // elements in store
  int32_t fill = 0;      // valid samples at the start of store (write position)
  int32_t latest = 0;    // index in store of the newest input's first sample
  int32_t latestCount = 0;

  DelayLine() = default;
  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;
  ~DelayLine() { Release(); }

  // Sizes the store to max(minCapacity, 2 * depth) zeroed samples; the line then
  // holds `depth` zero samples of history. Returns 0, or -1 without storage.
  int Configure(int32_t newDepth, int32_t minCapacity) {
    if (newDepth < 0) return -1;
    int64_t cap = 2 * static_cast<int64_t>(newDepth);
    if (minCapacity > cap) cap = minCapacity;
    if (cap > std::numeric_limits<int32_t>::max()) return -1;
    void* grown = DspRealloc(store, static_cast<std::size_t>(cap) * sizeof(T));
    if (grown == nullptr) {
      Release();
      return -1;
    }
    store = static_cast<T*>(grown);
    capacity = static_cast<int32_t>(cap);
    std::memset(static_cast<void*>(store), 0, static_cast<std::size_t>(capacity) * sizeof(T));
    depth = newDepth;
    fill = newDepth;
    latest = newDepth;
    latestCount = 0;
    return 0;
  }

  // Appends n samples as the newest block. Returns -1 (appending nothing) when
  // they cannot fit even after moving the history to the front.
  int AppendSamples(const T* samples, int32_t n) {
    if (store == nullptr || n < 0) return -1;
    if (capacity < static_cast<int64_t>(fill) + n) {
      std::memmove(static_cast<void*>(store), store + (fill - depth),
                   static_cast<std::size_t>(depth) * sizeof(T));
      fill = depth;
    }
    if (capacity < static_cast<int64_t>(fill) + n) return -1;
    if (n > 0) std::memcpy(static_cast<void*>(store + fill), samples, static_cast<std::size_t>(n) * sizeof(T));
    latest = fill;
    latestCount = n;
    fill += n;
    return 0;
  }

  int Feed(const GrowBuffer<T>& in) { return AppendSamples(in.items, in.count); }

  // The first sample of the newest block.
  T* Latest() { return store + latest; }
  const T* Latest() const { return store + latest; }

  void Release() {
    DspFree(store);
    store = nullptr;
    depth = capacity = fill = latest = latestCount = 0;
  }
};
