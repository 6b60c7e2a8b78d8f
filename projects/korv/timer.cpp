/*
 * Reads the Windows performance counter and converts its ticks, using a frequency that timer_init
 * stores once in two statics shared by the conversions.
 */
#include "korv/timer.h"
#include "win32.h"

static int64_t tick_rate;
static double seconds_per_tick;

void timer_init() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  tick_rate = f.QuadPart;
  seconds_per_tick = double(1.0L / tick_rate);
}

int64_t get_ticks() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

int64_t get_tick_rate() { return tick_rate; }

// value * mul / div without an intermediate overflow.
static int64_t scale(int64_t value, int64_t mul, int64_t div) { return int64_t(__int128(value) * mul / div); }

int64_t ms_to_ticks(int ms) { return scale(ms, tick_rate, 1000); }
// At 10,000,000 counts per second, 15,000 ticks give 1 ms here and 1,500 in ticks_to_us.
int64_t ticks_to_ms(int64_t ticks) { return scale(ticks, 1000, tick_rate); }
int64_t ticks_to_us(int64_t ticks) { return scale(ticks, 1000000, tick_rate); }
double ticks_to_seconds(int64_t ticks) { return double(ticks) * seconds_per_tick; }
