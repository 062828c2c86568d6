// An array a receiver stage owns: sized by the stage's Configure, freed with
// the stage. Storage comes from DspResize, so it fails (returns false) instead
// of throwing, and the allocation-failure tests reach it.
#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/alloc.h"

template <typename T>
class StageArray {
 public:
  StageArray() = default;
  StageArray(const StageArray&) = delete;
  StageArray& operator=(const StageArray&) = delete;
  ~StageArray() { Release(); }

  // n elements, content undefined (kept up to the old size). False without
  // storage; the old block then stays until Release.
  bool Resize(int n) {
    if (!DspResize(items_, n)) return false;
    size_ = n;
    return true;
  }
  // n elements, all zero bits.
  bool ResizeZeroed(int n) {
    if (!DspResizeZeroed(items_, n)) return false;
    size_ = n;
    return true;
  }
  void Zero() {
    if (items_ != nullptr) std::memset(static_cast<void*>(items_), 0, static_cast<std::size_t>(size_) * sizeof(T));
  }
  void Release() {
    DspFree(items_);
    items_ = nullptr;
    size_ = 0;
  }

  T* data() { return items_; }
  const T* data() const { return items_; }
  int size() const { return size_; }
  bool empty() const { return items_ == nullptr; }
  T& operator[](int i) { return items_[i]; }
  const T& operator[](int i) const { return items_[i]; }

 private:
  T* items_ = nullptr;
  int size_ = 0;
};
