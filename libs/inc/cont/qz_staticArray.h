#pragma once
// Fixed-capacity array: all MAX_SIZE items are constructed with the array and destroyed with it; items
// at num and beyond are in their default (empty) state. Items moved between slots are relocated with
// relocate_item, which keeps weak references linked to their targets.
#include "korv/log.h"

// Default relocation for items without links of their own: copy, then empty the source.
template <class T>
void relocate_item(T& dst, T& src) {
  dst = src;
  src = T();
}

template <class T, int MAX_SIZE>
class StaticArray {
 public:
  T items[MAX_SIZE];
  int num = 0;

  StaticArray() = default;
  StaticArray(const StaticArray&) = delete;
  StaticArray& operator=(const StaticArray&) = delete;

  int size() const { return num; }
  T& operator[](int i) { return items[i]; }
  const T& operator[](int i) const { return items[i]; }
  T* begin() { return items; }
  T* end() { return items + num; }

  T& last() {
    ASSERT(num>0);
    return items[num - 1];
  }

  // Moves items [at, num) up by n, then fills the n opened items from src (or empties them).
  void insert(int at, int n, const T* src) {
    ASSERT(n>=0);
    ASSERT(at>=0 && at<=num);
    ASSERT(num+n<=MAX_SIZE);
    for (int i = num - 1; i >= at; i--) relocate_item(items[i + n], items[i]);
    num += n;
    for (int i = 0; i < n; i++) items[at + i] = src ? src[i] : T();
  }
  void append(int n, const T* src) { insert(num, n, src); }
  // x may be an item of this array.
  T& push(const T& x) {
    T copy(x);
    insert(num, 1, &copy);
    return last();
  }

  // Empties the n items at `at`, then fills the gap with the last items.
  void remove(int at, int n) {
    ASSERT(n>=0);
    ASSERT(at>=0 && at<=num);
    ASSERT(at+n<=num);
    for (int i = 0; i < n; i++) items[at + i] = T();
    int k = num - at - n;
    if (k > n) k = n;
    for (int i = 0; i < k; i++) relocate_item(items[at + i], items[num - k + i]);
    num -= n;
  }
};
