// The main loop and its timing.
#include "game/mainLoop.h"

#include <algorithm>
#include <climits>

#include "game/game.h"
#include "korv/d3d_device.h"
#include "korv/d3d_shaders.h"
#include "korv/dirWatch.h"
#include "korv/gpuStats.h"
#include "korv/input.h"
#include "korv/log.h"
#include "korv/timer.h"
#include "win32.h"

// Advances the game in equal steps: main_loop compares the counter with the time the last tick was
// due, then runs one tick_block or draws one frame with the leftover time as lag. A drawn frame is
// presented at the top of the next pass, where its timing enters the history rings. The loop
// reaches the game, input and device through loop_services, so its clock can be replaced.
// set_tick_rate belongs before main_loop, because the initial interval is a single count.
int64_t tick_interval = 1;
int max_catch_up = 5;
int64_t last_tick_time;
int64_t last_frame_time;
int64_t fps_time;
int frame_count;
int fps;
int64_t update_start_time;
int64_t update_time;
int update_time_hist[PERF_HISTORY];
int frame_time_hist[PERF_HISTORY];
int gpu_load_hist[PERF_HISTORY];
int update_hist_pos;
int frame_hist_pos;
bool quit_requested;
int64_t program_start_time;

static void sleep_ms(int ms) { Sleep(DWORD(ms)); }

static void per_second() {
  reload_shaders(false);
  game_per_second();
}

LoopServices real_loop_services() {
  // The initialiser is positional and must follow the field order of LoopServices; several entries
  // share one signature, so two swapped ones would still compile.
  return LoopServices{get_ticks,   sleep_ms,     pump_messages, dir_watch_poll,    game_per_frame,   game_tick,
                      input_end_frame, render_frame, present_frame, check_lost_device, gpu_get_activity, per_second};
}

LoopServices loop_services = real_loop_services();

// A tick that holds a modal box can last longer than an int of microseconds.
static int saturated_us(int64_t ticks) {
  // The clamp comes before the narrowing cast: INT_MAX microseconds is only about 36 minutes.
  return int(std::min<int64_t>(std::max<int64_t>(ticks_to_us(ticks), INT_MIN), INT_MAX));
}

void set_tick_rate(int ticksPerSecond, int maxCatchUp) {
  if (ticksPerSecond < 1) ticksPerSecond = 1;
  if (maxCatchUp < 0) maxCatchUp = 0;
  max_catch_up = maxCatchUp;
  // With 10,000,000 counts a second and 20 ticks the interval is 500,000 counts; the floor of 1
  // keeps last_tick_time advancing at extreme rates.
  tick_interval = std::max<int64_t>(get_tick_rate() / ticksPerSecond, 1);
}

int tick_interval_us() { return int(ticks_to_us(tick_interval)); }

void update_timer_start() { update_start_time = loop_services.getTicks(); }

void update_timer_stop() { update_time = loop_services.getTicks() - update_start_time; }

void pump_messages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit_requested = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  input_update();
}

// One update tick; true when the loop must end.
static bool tick_block() {
  const LoopServices& s = loop_services;
  s.gamePerFrame();
  // Stored before gameTick runs, so this ring is one tick behind.
  update_time_hist[update_hist_pos] = saturated_us(update_time);
  update_hist_pos = (update_hist_pos + 1) % PERF_HISTORY;
  s.pumpMessages();
  update_start_time = s.getTicks();
  s.gameTick(float(ticks_to_seconds(tick_interval)));
  s.inputEndFrame();
  return quit_requested;
}

static void record_presented_frame(int64_t now) {
  const LoopServices& s = loop_services;
  // The end of the start-up: the first world frame is on the screen.
  static bool presented_before = false;
  if (!presented_before)
    log_line("first frame presented %d ms after the start", int(ticks_to_ms(now - program_start_time)));
  presented_before = true;
  // Spans from just before the frame was drawn until after its present, not from one present to
  // the next.
  frame_time_hist[frame_hist_pos] = saturated_us(now - last_frame_time);
  int percent;
  gpu_load_hist[frame_hist_pos] = s.gpuGetActivity(&percent) ? percent : -1;
  frame_hist_pos = (frame_hist_pos + 1) % PERF_HISTORY;
  frame_count++;
  // Checked only when a frame is presented, so the once-a-second work waits while nothing reaches
  // the screen.
  if (now - fps_time >= get_tick_rate()) {
    fps = frame_count;
    fps_time = now;
    frame_count = 0;
    s.perSecond();
  }
}

void main_loop() {
  const LoopServices& s = loop_services;
  bool framePending = false;
  int ticksInRow = 0;
  last_tick_time = fps_time = s.getTicks();
  frame_count = 0;
  update_time = 0;
  update_hist_pos = frame_hist_pos = 0;
  std::fill(std::begin(update_time_hist), std::end(update_time_hist), 0);
  std::fill(std::begin(frame_time_hist), std::end(frame_time_hist), 0);
  // -1 is "no reading": a ring of zeros would show GPU rows of 0% on a machine that has no reading.
  std::fill(std::begin(gpu_load_hist), std::end(gpu_load_hist), -1);

  if (!quit_requested && !tick_block()) {
    for (;;) {
      s.dirWatchPoll();
      if (framePending) {
        s.presentFrame();
        record_presented_frame(s.getTicks());
      } else if (!s.checkLostDevice()) {
        const int64_t d = s.getTicks() - last_tick_time;
        if (d > 0) s.sleep(int(ticks_to_ms(d) / 2));
      }
      s.pumpMessages();

      const int64_t now = s.getTicks();
      int64_t lag = now - last_tick_time;
      // If the counter steps back, restarting from now avoids a negative lag and a wait for the
      // old due time.
      if (lag < 0) {
        lag = 0;
        last_tick_time = now;
      }
      if (lag >= tick_interval && ++ticksInRow <= max_catch_up) {
        last_tick_time += tick_interval;
        framePending = false;
        if (tick_block()) break;
        continue;
      }
      framePending = s.renderFrame(float(ticks_to_seconds(lag)));
      if (framePending) last_frame_time = now;
      // With a limit of 5, six due ticks can run after a frame (counts 0 to 5). A seventh makes
      // the count 6: a frame is drawn instead, the backlog is dropped by moving last_tick_time to
      // now, and one tick follows at once.
      if (ticksInRow > max_catch_up) {
        ticksInRow = 0;
        last_tick_time = s.getTicks();
        if (quit_requested || tick_block()) break;
        continue;
      }
      // Starting from -1 makes the next due tick count as 0, so even a limit of 0 allows one tick
      // between frames.
      ticksInRow = -1;
      if (quit_requested) break;
    }
  }
  // Leaving the loop right after drawing would otherwise drop that frame unpresented.
  if (framePending) s.presentFrame();
  s.inputEndFrame();
}
