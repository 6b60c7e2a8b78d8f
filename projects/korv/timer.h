#pragma once
// The high-resolution timer over the performance counter. timer_init must run before the conversions.
#include <cstdint>

void timer_init();
int64_t get_ticks();
int64_t get_tick_rate();  // counts per second
// Integer conversions multiply first and divide second, truncating toward zero; the product is held
// in 128 bits, so no span the counter can reach overflows.
int64_t ms_to_ticks(int ms);
int64_t ticks_to_ms(int64_t ticks);
int64_t ticks_to_us(int64_t ticks);
double ticks_to_seconds(int64_t ticks);
