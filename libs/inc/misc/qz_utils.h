#pragma once
// Fixed-size strings held in place and small helpers shared across the engine.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include "core/math.h"
#include "korv/log.h"
#include "misc/qz_types.h"

// A zero-terminated text of at most BS - 1 characters inside its owner. assign() never cuts: a text
// that does not fit is fatal. format() cuts at BS - 1 characters.
template <size_t BS>
struct StaticString {
  char buf[BS];

  StaticString() { buf[0] = 0; }
  StaticString(const char* s) { assign(s); }
  StaticString(const char* s, int len) { assign(s, len); }

  // len < 0: the whole of s. A null s gives the empty text.
  void assign(const char* s, int len = -1) {
    if (!s) {
      buf[0] = 0;
      return;
    }
    size_t l = len < 0 ? strlen(s) : size_t(len);
    ASSERT(l<BS);
    memcpy(buf, s, l);
    buf[l] = 0;
  }

  QZ_PRINTF(2, 3) const char* format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vformat(fmt, args);
    va_end(args);
    return buf;
  }
  // Answers the number of characters stored.
  int vformat(const char* fmt, va_list args) {
    buf[0] = 0;
    int n = vsnprintf(buf, BS, fmt, args);
    if (n < 0) {
      buf[0] = 0;
      return 0;
    }
    return n < int(BS) ? n : int(BS) - 1;
  }

  operator const char*() const { return buf; }
  const char* c_str() const { return buf; }
  bool empty() const { return buf[0] == 0; }
  static constexpr int capacity() { return int(BS); }
};

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// The Win32 RECT layout.
struct IntRect {
  int left, top, right, bottom;
};
inline int rect_width(const IntRect& r) { return r.right - r.left; }
inline int rect_height(const IntRect& r) { return r.bottom - r.top; }

// Holds one interface pointer; release() hands it back once.
template <class T>
struct ComRef {
  T* ptr = nullptr;

  bool isNull() const { return ptr == nullptr; }
  void release() {
    if (ptr) ptr->Release();
    ptr = nullptr;
  }
  T* operator->() const { return ptr; }
  operator T*() const { return ptr; }
};

// Non-temporal stores for memory written once and not read back (vertex and texture uploads). They are
// weakly ordered: the code handing the memory on issues a store fence.
inline void stream_store_u32(void* dst, u32 v) { _mm_stream_si32(static_cast<int*>(dst), int(v)); }
inline void stream_store_float2(void* dst, const float4& v) {
  _mm_stream_si64(static_cast<long long*>(dst), _mm_cvtsi128_si64(_mm_castps_si128(v)));
}
inline void stream_store_float3(void* dst, const float4& v) {
  stream_store_float2(dst, v);
  _mm_stream_si32(static_cast<int*>(dst) + 2, _mm_cvtsi128_si32(_mm_castps_si128(v.splatZ())));
}

// Four equal 32-bit values.
struct U32x4 {
  u32 v[4];
  explicit U32x4(u32 value) : v{value, value, value, value} {}
};

// For positions on the 256-cell wrapping world: x and z hold the amount that turns d = a - b into the
// shortest difference across the edges (d + result lies in (-128, 128]); y and w are 0.
inline float4 hmap_wrap_offset(const float4& a, const float4& b) {
  float4 d = a - b;
  float4 c = d * (1.0f / 256.0f);
  float4 f = (c - to_float(to_int_trunc(c))) * 256.0f;
  f = select(f > 128.0f, f - 256.0f, f);
  f = select(f <= -128.0f, f + 256.0f, f);
  return (f - d) & _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
}
