#include "misc/qz_heap.h"
#include <cstdlib>

void* heap_realloc(void* p, size_t n) {
  if (n == 0) {  // realloc's answer to 0 differs between runtimes
    std::free(p);
    return nullptr;
  }
  return std::realloc(p, n);
}

void heap_free(void* p) { std::free(p); }
