#pragma once
// Append-only byte buffers made of fixed-size blocks that are recycled through a pool. Records never
// straddle blocks: readers walk the chain from first() through `next`, reading `used` bytes of each.
#include "korv/log.h"
#include "misc/qz_heap.h"
#include "misc/qz_types.h"

struct ChainBufBlock {
  u8* data;  // the first data byte, just behind the header
  u32 used;  // bytes handed out
  u32 size;  // data bytes in the block
  ChainBufBlock* next;
};

// Data starts on a 16-byte boundary behind the header, so records may hold SIMD values.
constexpr size_t CHAIN_BUF_HEADER_SIZE = (sizeof(ChainBufBlock) + 15) & ~size_t(15);

struct ChainBufPool {
  ChainBufBlock* freeList;  // most recently released first
  int blockSize;            // data bytes per block

  explicit ChainBufPool(int bytesPerBlock) : freeList(nullptr), blockSize(bytesPerBlock) {}

  ChainBufBlock* get() {
    if (ChainBufBlock* b = freeList) {
      freeList = b->next;
      b->next = nullptr;
      return b;
    }
    void* p = heap_realloc(nullptr, CHAIN_BUF_HEADER_SIZE + size_t(blockSize));
    if (!p) fatal_error("Not enough memory");
    ChainBufBlock* b = static_cast<ChainBufBlock*>(p);
    b->data = static_cast<u8*>(p) + CHAIN_BUF_HEADER_SIZE;
    b->used = 0;
    b->size = u32(blockSize);
    b->next = nullptr;
    return b;
  }
  void release(ChainBufBlock* b) {
    b->used = 0;
    b->next = freeList;
    freeList = b;
  }
  void freeAll() {
    while (ChainBufBlock* b = freeList) {
      freeList = b->next;
      heap_free(b);
    }
  }
};

class ChainBuf {
 public:
  explicit ChainBuf(ChainBufPool* p) : pool(p) {}
  ChainBuf(const ChainBuf&) = delete;
  ChainBuf& operator=(const ChainBuf&) = delete;

  // n contiguous bytes; a request larger than the pool's block size is fatal.
  u8* alloc(u32 n) {
    if (!tail || n > tail->size - tail->used) {
      ChainBufBlock* b = pool->get();
      if (tail)
        tail->next = b;
      else
        head = b;
      tail = b;
    }
    u8* p = n <= tail->size - tail->used ? tail->data + tail->used : nullptr;
    ASSERT(p);
    tail->used += n;
    return p;
  }

  // Every block goes back to the pool in chain order.
  void clear() {
    while (ChainBufBlock* b = head) {
      head = b->next;
      pool->release(b);
    }
    head = tail = nullptr;
  }
  bool empty() const { return head == nullptr; }
  ChainBufBlock* first() const { return head; }

 private:
  ChainBufBlock* head = nullptr;
  ChainBufBlock* tail = nullptr;
  ChainBufPool* pool;
};
