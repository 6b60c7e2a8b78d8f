#pragma once
// One heap block of exactly N elements for the length of one computation. The destructor requires a
// block: a buffer given back with free() must not be destroyed afterwards.
#include <cstring>
#include <type_traits>
#include "korv/log.h"
#include "misc/qz_heap.h"

enum TempInit {
  TEMP_ZERO,    // every byte 0
  TEMP_UNINIT,  // left as allocated
};

template <class T, int N>
class TempData {
  static_assert(std::is_trivially_copyable<T>::value, "TempData fills its block as raw memory");

 public:
  T* data = nullptr;

  explicit TempData(TempInit init = TEMP_ZERO) {
    allocBlock();
    if (init == TEMP_ZERO) memset(static_cast<void*>(data), 0, sizeof(T) * N);
  }
  explicit TempData(const T& fill) {
    allocBlock();
    for (int i = 0; i < N; i++) data[i] = fill;
  }
  ~TempData() { free(); }
  TempData(const TempData&) = delete;
  TempData& operator=(const TempData&) = delete;

  void alloc() {
    ASSERT(!data);
    allocBlock();
  }
  void free() {
    ASSERT(data);
    heap_free(data);
    data = nullptr;
  }

  T& operator[](int i) { return data[i]; }
  const T& operator[](int i) const { return data[i]; }

 private:
  void allocBlock() {
    data = static_cast<T*>(heap_realloc(nullptr, sizeof(T) * N));
    ASSERT(data);
  }
};
