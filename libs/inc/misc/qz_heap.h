#pragma once
// The program heap: containers, chain-buffer blocks, temporary buffers and game objects allocate here.
// Blocks are at least 16-byte aligned and keep their contents when resized (they may move).
#include <cstddef>
#include "misc/qz_types.h"

// Resizes p to n bytes (p null: a new block). n == 0 releases p and answers null. Null when the heap is
// exhausted; callers treat that as fatal.
void* heap_realloc(void* p, size_t n);
// Releases a block of heap_realloc; null is allowed.
void heap_free(void* p);

// Hands out consecutive pieces of a caller's block; reports exhaustion as null.
struct BumpAlloc {
  u8* base;
  u32 used;
  u32 size;
  u32 user;  // kept for the caller

  void init(void* block, u32 bytes) {
    base = static_cast<u8*>(block);
    size = bytes;
    used = 0;
    user = 0;
  }
  void* alloc(u32 n) {
    if (n > size - used) return nullptr;
    u8* p = base + used;
    used += n;
    return p;
  }
  u32 getUser() const { return user; }
  void setUser(u32 v) { user = v; }
};
