// The main loop on a clock of the test's own: the tick/frame schedule, the catch-up rule, quitting, lost
// devices, the timing rings and the once-a-second work.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/mainLoop.h"
#include "korv/timer.h"

namespace {

// The fake world the loop runs against. Only frames, ticks and sleeps take time.
struct Fake {
  int64_t now = 0;
  int64_t frameCost = 0, tickCost = 0;
  int64_t readCost = 0;  // counts each reading of the clock takes
  bool deviceOk = true;
  bool frameRefused = false;
  int pumps = 0;
  int quitAtPump = -1;  // the pump of this number (from 1) sees WM_QUIT
  std::function<void()> onPump;
  std::vector<std::string> events;  // T tick, F frame, F! forced frame, P present, S sleep
  std::vector<int64_t> tickLate;    // per tick: now - the due time of that tick
  std::vector<float> frameLags;
  std::vector<int> sleeps;
  int perSecond = 0;
  int endFrames = 0;
};
Fake fake;

int64_t fake_ticks() { return fake.now += fake.readCost; }
void fake_sleep(int ms) {
  fake.sleeps.push_back(ms);
  fake.now += ms_to_ticks(ms);
}
void fake_pump() {
  fake.pumps++;
  if (fake.pumps == fake.quitAtPump) quit_requested = true;
  if (fake.onPump) fake.onPump();
}
void nothing() {}
void fake_tick(float) {
  fake.events.push_back("T");
  fake.tickLate.push_back(fake.now - last_tick_time);
  fake.now += fake.tickCost;
  update_timer_stop();
}
void fake_end_frame() { fake.endFrames++; }
bool fake_render(float lag) {
  if (fake.frameRefused) return false;
  fake.frameLags.push_back(lag);
  fake.now += fake.frameCost;
  fake.events.push_back("F");
  return true;
}
void fake_present() { fake.events.push_back("P"); }
bool fake_lost_check() { return fake.deviceOk; }
bool no_gpu_activity(int*) { return false; }
void fake_per_second() { fake.perSecond++; }

class MainLoop : public ::testing::Test {
 protected:
  int64_t interval = 0;
  void SetUp() override {
    timer_init();
    fake = Fake{};
    fps = 0;
    quit_requested = false;
    loop_services = LoopServices{fake_ticks,     fake_sleep,     fake_pump,       nothing,
                                 nothing,        fake_tick,      fake_end_frame,  fake_render,
                                 fake_present,   fake_lost_check, no_gpu_activity, fake_per_second};
    set_tick_rate(20, 5);
    interval = tick_interval;
  }
  void TearDown() override {
    loop_services = real_loop_services();
    quit_requested = false;
  }
  // Runs the loop until `ticks` ticks have run (the pump after that one quits).
  void run_ticks(int ticks) {
    fake.onPump = [ticks] {
      int n = 0;
      for (const std::string& e : fake.events) n += e == "T";
      if (n >= ticks) quit_requested = true;
    };
    main_loop();
  }
  // The events with forced frames marked: a frame right after which a tick runs without a pass between.
  std::string schedule(size_t count) const {
    std::string s;
    for (size_t i = 0; i < fake.events.size() && i < count; i++) {
      std::string e = fake.events[i];
      if (e == "F" && i + 1 < fake.events.size() && fake.events[i + 1] == "T") e = "F!";
      s += (s.empty() ? "" : " ") + e;
    }
    return s;
  }
};

TEST_F(MainLoop, slow_frames_give_seven_ticks_for_every_two_frames) {
  fake.frameCost = interval * 15 / 2;
  run_ticks(40);
  EXPECT_EQ(schedule(22), "T F P T T T T T T F! T P F P T T T T T T F! T");
  // Never more than six ticks back to back.
  int inRow = 0, most = 0;
  for (const std::string& e : fake.events) {
    inRow = e == "T" ? inRow + 1 : e == "F" ? 0 : inRow;
    most = std::max(most, inRow);
  }
  EXPECT_EQ(most, 6);
  // A forced frame is drawn 1.5 intervals after the last due tick: the lag passes through unclamped.
  EXPECT_NEAR(fake.frameLags[1], 1.5f * 0.05f, 1e-6f);
}

TEST_F(MainLoop, fast_frames_interpolate_and_ticks_stay_on_time) {
  fake.frameCost = interval / 4;
  run_ticks(20);
  int frames = 0;
  for (const std::string& e : fake.events) frames += e == "F";
  EXPECT_GE(frames, 19 * 4 - 4);
  for (int64_t late : fake.tickLate) EXPECT_LT(late, interval);
  for (float lag : fake.frameLags) {
    EXPECT_GE(lag, 0.0f);
    EXPECT_LT(lag, 0.05f);
  }
  // Each frame is presented at the start of the next pass, before anything else is drawn or ticked.
  for (size_t i = 0; i + 1 < fake.events.size(); i++)
    if (fake.events[i] == "F") {
      EXPECT_EQ(fake.events[i + 1], "P") << "event " << i;
    }
}

TEST_F(MainLoop, a_quit_in_the_first_tick_ends_the_loop_without_a_frame) {
  fake.quitAtPump = 1;
  main_loop();
  EXPECT_EQ(schedule(99), "T");
  EXPECT_EQ(fake.endFrames, 2);  // the tick's, then the exit's
}

TEST_F(MainLoop, a_quit_requested_before_the_loop_runs_no_tick) {
  quit_requested = true;
  main_loop();
  EXPECT_EQ(schedule(99), "");
}

TEST_F(MainLoop, a_frame_drawn_in_the_last_pass_is_presented) {
  fake.frameCost = interval / 10;
  fake.quitAtPump = 2;  // the tick's pump, then the first pass's
  main_loop();
  EXPECT_EQ(schedule(99), "T F P");
}

TEST_F(MainLoop, the_first_update_sample_is_zero) {
  fake.tickCost = interval / 5;
  fake.frameCost = interval;
  run_ticks(4);
  EXPECT_EQ(update_time_hist[0], 0);
  EXPECT_EQ(update_time_hist[1], 10000);
  EXPECT_EQ(update_hist_pos, 4);
}

TEST_F(MainLoop, a_clock_going_backwards_rebases_the_tick_clock) {
  fake.frameCost = interval / 2;
  bool jumped = false;
  fake.onPump = [&] {
    if (!jumped && fake.now > interval * 3) {
      jumped = true;
      fake.now -= interval * 2;
    }
    int n = 0;
    for (const std::string& e : fake.events) n += e == "T";
    if (n >= 8) quit_requested = true;
  };
  main_loop();
  ASSERT_TRUE(jumped);
  for (float lag : fake.frameLags) EXPECT_GE(lag, 0.0f);
  for (int64_t late : fake.tickLate) EXPECT_LT(late, interval);
}

TEST_F(MainLoop, a_lost_device_sleeps_half_the_lag_while_ticks_go_on) {
  fake.deviceOk = false;
  fake.frameRefused = true;
  fake.readCost = ms_to_ticks(1);
  run_ticks(5);
  ASSERT_FALSE(fake.sleeps.empty());
  // Half of the time since the last due tick, in whole milliseconds: the lag never reaches two intervals.
  int most = 0;
  for (int ms : fake.sleeps) most = std::max(most, ms);
  EXPECT_GT(most, 12);
  EXPECT_LE(most, 25);
  EXPECT_EQ(std::count(fake.events.begin(), fake.events.end(), "T"), 5);
  int presents = 0;
  for (const std::string& e : fake.events) presents += e == "P";
  EXPECT_EQ(presents, 0);
  EXPECT_EQ(fps, 0);
}

TEST_F(MainLoop, zero_rate_and_negative_limit_force_a_frame_after_every_tick) {
  set_tick_rate(0, -3);
  EXPECT_EQ(tick_interval, get_tick_rate());
  EXPECT_EQ(max_catch_up, 0);
  fake.frameCost = tick_interval * 3;
  run_ticks(4);
  EXPECT_EQ(schedule(9), "T F P T F! T P F P");
}

TEST_F(MainLoop, the_frame_rate_counts_presents_over_whole_seconds) {
  fake.frameCost = interval / 2;  // 40 frames a second
  run_ticks(50);                  // 2.5 s
  EXPECT_EQ(fake.perSecond, 2);
  EXPECT_GE(fps, 39);
  EXPECT_LE(fps, 41);
  EXPECT_EQ(gpu_load_hist[0], -1);
  EXPECT_EQ(frame_time_hist[0], 25000);
}

// Without any GPU reading the ring holds no value at all, not zeros waiting to be overwritten, so the
// statistics show no GPU rows from the first frame on.
TEST_F(MainLoop, the_gpu_ring_starts_without_readings) {
  std::fill(std::begin(gpu_load_hist), std::end(gpu_load_hist), 55);
  fake.frameCost = interval / 2;
  run_ticks(2);
  EXPECT_EQ(frame_hist_pos, 2);
  for (int i = 0; i < PERF_HISTORY; i++) ASSERT_EQ(gpu_load_hist[i], -1) << "slot " << i;
  for (int i = frame_hist_pos; i < PERF_HISTORY; i++) ASSERT_EQ(frame_time_hist[i], 0) << "slot " << i;
}

TEST(TickRate, interval_in_microseconds) {
  timer_init();
  set_tick_rate(20, 5);
  EXPECT_EQ(tick_interval_us(), 50000);
  EXPECT_EQ(max_catch_up, 5);
}

}  // namespace
