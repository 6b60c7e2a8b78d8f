#pragma once
// The fixed-step main loop: update ticks at 20 a second, frames in between as often as the GPU allows, the
// window-message pump, the catch-up rule, the timing histories and the once-a-second work.
#include <cstdint>

constexpr int PERF_HISTORY = 200;

extern int64_t tick_interval;  // counter counts of one tick, at least 1
extern int max_catch_up;
extern int64_t last_tick_time;   // when the last tick was due
extern int64_t last_frame_time;  // read just before the last drawn frame
extern int64_t fps_time;
extern int frame_count;
extern int fps;  // frames presented in the last whole second
extern int64_t update_start_time;
extern int64_t update_time;  // counts of the last measured tick
// Rings; a slot is written, then its position advances. Readers take the position as the oldest sample.
extern int update_time_hist[PERF_HISTORY];  // microseconds
extern int frame_time_hist[PERF_HISTORY];   // microseconds
extern int gpu_load_hist[PERF_HISTORY];     // percent, -1 where none was read
extern int update_hist_pos;
extern int frame_hist_pos;  // shared by frame_time_hist and gpu_load_hist
extern bool quit_requested;  // WM_QUIT seen; never cleared
extern int64_t program_start_time;  // counter value when the program began its start-up

// What the loop calls. `loop_services` starts with the real ones; tests replace them to run the loop on a
// clock of their own.
struct LoopServices {
  int64_t (*getTicks)();
  void (*sleep)(int ms);
  void (*pumpMessages)();
  void (*dirWatchPoll)();
  void (*gamePerFrame)();
  void (*gameTick)(float dt);
  void (*inputEndFrame)();
  bool (*renderFrame)(float lag);
  void (*presentFrame)();
  bool (*checkLostDevice)();
  bool (*gpuGetActivity)(int* percent);
  void (*perSecond)();  // shader reload of changed files, then game_per_second
};
extern LoopServices loop_services;
LoopServices real_loop_services();

void main_loop();
// A rate below 1 counts as 1, a negative limit as 0.
void set_tick_rate(int ticksPerSecond, int maxCatchUp);
int tick_interval_us();
void update_timer_start();
void update_timer_stop();
// Drains the message queue (WM_QUIT sets quit_requested and is not dispatched), then input_update.
void pump_messages();
