/*
 * Checks the tick counter and its conversions to seconds, milliseconds and microseconds at
 * 10,000,000 ticks a second, with timer_init run before each test.
 */
#include <gtest/gtest.h>
#include <cstdint>
#include "korv/timer.h"

namespace {

class Timer : public testing::Test {
 protected:
  void SetUp() override { timer_init(); }
};

TEST_F(Timer, counter_runs_forward_at_its_rate) {
  EXPECT_EQ(get_tick_rate(), 10000000);
  int64_t a = get_ticks();
  int64_t b = get_ticks();
  EXPECT_GT(a, 0);
  EXPECT_GE(b, a);
}

TEST_F(Timer, conversions_truncate_toward_zero) {
  const int64_t rate = get_tick_rate();
  EXPECT_EQ(ticks_to_seconds(rate), 1.0);
  EXPECT_EQ(float(ticks_to_seconds(rate / 20)), 0.05f);  // the tick length of the main loop
  struct Case {
    int64_t ticks, ms, us;
  };
  // A millisecond is 10000 ticks and a microsecond 10. Thus -15000 ticks, or -1.5 ms, give -1 and
  // not -2.
  const Case cases[] = {
      {0, 0, 0}, {9999, 0, 999}, {10000, 1, 1000}, {-9999, 0, -999}, {-15000, -1, -1500}, {rate * 3 + 7, 3000, 3000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ticks_to_ms(c.ticks), c.ms) << c.ticks;
    EXPECT_EQ(ticks_to_us(c.ticks), c.us) << c.ticks;
  }
  EXPECT_EQ(ms_to_ticks(250), rate / 4);
}

TEST_F(Timer, long_spans_do_not_overflow) {
  const int64_t rate = get_tick_rate();
  // About 3.15e14 ticks. Multiplying that by 1000000 before dividing would pass the 64-bit limit
  // of about 9.2e18.
  const int64_t year = rate * 86400 * 365;
  EXPECT_EQ(ticks_to_us(year), int64_t(86400) * 365 * 1000000);
  EXPECT_EQ(ticks_to_ms(-year), -int64_t(86400) * 365 * 1000);
  const int64_t counterSpan = INT64_MAX / 2;  // far beyond what the product of a 64-bit multiply holds
  EXPECT_EQ(ticks_to_us(counterSpan), counterSpan / 10);
}

}  // namespace
