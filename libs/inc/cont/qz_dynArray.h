#pragma once
// Growable array on the program heap for element types that move as raw bytes and need no destructor.
// Elements are value-initialised when inserted and never destroyed; capacity only grows and returns to
// the heap on free() or destruction. Arrays are not copyable.
#include <cstring>
#include <new>
#include <type_traits>
#include "korv/log.h"
#include "misc/qz_heap.h"

template <class T>
class DynArray {
  static_assert(std::is_trivially_copyable<T>::value, "DynArray moves its elements as raw bytes");
  static_assert(alignof(T) <= 16, "the program heap aligns blocks to 16 bytes");

 public:
  DynArray() = default;
  ~DynArray() { free(); }
  DynArray(const DynArray&) = delete;
  DynArray& operator=(const DynArray&) = delete;

  void free() {
    remove(0, num);
    if (items) heap_free(items);
    items = nullptr;
    cap = 0;
  }
  void clear() { remove(0, num); }

  int size() const { return num; }
  int capacity() const { return cap; }
  bool empty() const { return num == 0; }
  T* data() { return items; }
  const T* data() const { return items; }
  int byteSize() const { return num * int(sizeof(T)); }

  T& operator[](int i) { return items[i]; }
  const T& operator[](int i) const { return items[i]; }
  T* begin() { return items; }
  T* end() { return items + num; }
  const T* begin() const { return items; }
  const T* end() const { return items + num; }

  T& last() { ASSERT(num>0); return items[num - 1]; }
  const T& last() const { ASSERT(num>0); return items[num - 1]; }

  void setCapacity(int n) {
    ASSERT(n>=0);
    if (n <= cap) return;
    void* np = heap_realloc(items, size_t(n) * sizeof(T));
    ASSERT(np);
    items = static_cast<T*>(np);
    cap = n;
  }

  // Makes room for n more elements, doubling, or to num + n + extra when doubling is short, never
  // below extra.
  void grow(int n, int extra) {
    if (num + n <= cap) return;
    int c = 2 * cap;
    if (c < num + n) c = num + n + extra;
    if (c < extra) c = extra;
    setCapacity(c);
  }

  void resize(int n) {
    ASSERT(n>=0);
    if (n > num) {
      setCapacity(n);
      insert(num, n - num, nullptr);
    } else {
      remove(n, num - n);
    }
  }

  // Opens n slots at `at`, constructed from src[0..n) or value-initialised when src is null.
  // src must not point into this array.
  void insert(int at, int n, const T* src) {
    ASSERT(n>=0);
    ASSERT(at>=0 && at<=num);
    grow(n, 8);
    if (at < num) memmove(static_cast<void*>(items + at + n), items + at, size_t(num - at) * sizeof(T));
    num += n;
    for (int i = 0; i < n; i++) {
      if (src)
        new (items + at + i) T(src[i]);
      else
        new (items + at + i) T();
    }
  }
  void append(int n, const T* src) { insert(num, n, src); }

  // x may be an element of this array: it is copied before the block can move.
  T& push(const T& x) {
    T copy(x);
    insert(num, 1, &copy);
    return last();
  }
  T& push() {
    insert(num, 1, nullptr);
    return last();
  }
  T& insertAt(int at, const T& x) {
    T copy(x);
    insert(at, 1, &copy);
    return items[at];
  }

  void remove(int at, int n) {
    ASSERT(n>=0);
    ASSERT(at>=0 && at<=num);
    ASSERT(at+n<=num);
    if (at + n < num)
      memmove(static_cast<void*>(items + at), items + at + n, size_t(num - at - n) * sizeof(T));
    num -= n;
  }

  // Unordered removal: the gap is filled with the last elements.
  void removeFast(int at, int n) {
    ASSERT(n>=0);
    ASSERT(at>=0 && at<=num);
    ASSERT(at+n<=num);
    int k = num - at - n;
    if (k > n) k = n;
    if (k > 0) memcpy(static_cast<void*>(items + at), items + num - k, size_t(k) * sizeof(T));
    num -= n;
  }

  void pop() { remove(num - 1, 1); }

  int find(const T& x, int from = 0) const {
    for (int i = from < 0 ? 0 : from; i < num; i++)
      if (items[i] == x) return i;
    return -1;
  }
  void removeValue(const T& x, int from = 0) {
    int i = find(x, from);
    if (i >= 0) removeFast(i, 1);
  }

  void assign(const T* src, int n) {
    remove(0, num);
    setCapacity(n);
    insert(0, n, src);
  }

 private:
  T* items = nullptr;
  int num = 0;
  int cap = 0;
};
