#pragma once
// Fixed-width integer names used throughout the code base.
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
