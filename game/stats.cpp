/*
 * Draws the performance overlay from ring histories of frame time, update time and GPU load.
 * draw_perf_stats condenses each ring to three figures, draws a graph for each of the two timings,
 * then fills the box of numbers, working down from the top of the screen in scaled text lines.
 * Rectangles, text and the memory query go through the function pointers of perf_stats_output. The
 * histories are only read, and the changes to the shared text state are undone at the end.
 */
#include "game/stats.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/color.h"
#include "game/mainLoop.h"
#include "korv/d3d_device.h"
#include "korv/font.h"
#include "korv/input.h"

PerfStatsOutput perf_stats_output = {fill_rect, draw_text, get_free_video_memory};

namespace {

constexpr u32 WHITE = 0xffffffff;
constexpr u32 BACKGROUND = 0x40000000;
constexpr u32 LIMIT_BAND = 0x20008000;
constexpr int TEXT_LINES = 40;  // the overlay's text is sized for this many lines on the screen

void text(const char* s, int x, int y, int hAlign, int vAlign)
{
    perf_stats_output.drawText(s, -1, x, y, hAlign, vAlign, WHITE);
}

void number(const char* format, int v, int x, int y)
{
    char s[32];
    snprintf(s, sizeof s, format, v);
    text(s, x, y, 1, 1);
}

// The field order matters: summarize_perf_history fills this by position.
struct PerfSummary {
    int highest, average, lowest;
};

PerfSummary summarize_perf_history(const int* samples)
{
    // Sums of 200 samples of over ten seconds each (a tick held up by a modal box) pass 32 bits.
    int64_t sum = samples[0];
    int highest = samples[0], lowest = samples[0];
    for (int i = 1; i < PERF_HISTORY; i++) {
        const int v = samples[i];
        sum += v;
        if (v > highest)
            highest = v;
        else if (v < lowest)
            lowest = v;
    }
    // Adding half the count rounds positive averages to nearest: a sum of 300 over 200 samples
    // gives 2. A ring full of -1 averages to 0 by truncation, so a missing reading has to be
    // recognised from highest, not average.
    return {highest, int((sum + PERF_HISTORY / 2) / PERF_HISTORY), lowest};
}

}  // namespace

void draw_perf_graph(const int* samples, int pos, int scale, int limit, bool right)
{
    // Width of one bar with its gap of one pixel. The minimum of 2 keeps at least one pixel of
    // bar; a screen 1920 wide gives 4, so bars of 3 and a graph of 800.
    const int b = std::max(2, screen_width / 400);
    const int width = PERF_HISTORY * b;
    const int g = screen_height / 4;
    const int x0 = right ? screen_width - width : 0;
    const int64_t fullScale = 2 * int64_t(scale);
    perf_stats_output.fillRect(x0, 0, x0 + width, g, BACKGROUND);
    // The band reaches from the bottom up to the limit. With limit equal to scale it fills half
    // the graph; a limit beyond the top draws no band.
    if (limit <= fullScale)
        perf_stats_output.fillRect(x0, 0, x0 + width, int(g * int64_t(limit) / fullScale), LIMIT_BAND);

    // Starting from 0 means that a history of negative samples gets no label.
    int peak = 0;
    for (int j = 0; j < PERF_HISTORY; j++)
        peak = std::max(peak, samples[j]);
    bool labelled = false;
    for (int j = 0; j < PERF_HISTORY; j++) {
        const int v = samples[j];
        const int x = x0 + b / 2 + 1 + j * b;
        // 64 bits: a sample of a long stall times the graph height passes 32 bits.
        const int h = int(std::min<int64_t>(g, v * int64_t(g) / fullScale));
        // Adding the length before the second remainder keeps the age from going negative: with
        // pos 50, index 49 gives -1, then 199.
        const int age = ((j - pos) % PERF_HISTORY + PERF_HISTORY) % PERF_HISTORY;  // 0 oldest, 199 newest
        // Older bars fade towards black, since the oldest has a factor of 0.
        const float a = float(age) / float(PERF_HISTORY);
        const float4 base = v < limit ? float4(0.0f, 0.5f, 0.0f, 1.0f) : float4(0.5f, 0.0f, 0.0f, 1.0f);
        const float4 faded(base.getX() * a, base.getY() * a, base.getZ() * a, 1.0f);
        perf_stats_output.fillRect(x, 0, x + b - 1, h, argb8(faded));
        // Labels the first bar in storage order that reaches the peak, so equal peaks give one
        // label.
        if (!labelled && v >= peak) {
            labelled = true;
            char s[16];
            snprintf(s, sizeof s, "%d", v);
            // The label sits at least halfway up the graph, even over low bars.
            text(s, x + (b - 2) / 2, std::max(h, g / 2), right ? 1 : -1, -1);
        }
    }
}

void draw_perf_stats()
{
    // Spacing and scale are globals shared with other text, so this needs the matching
    // pop_text_state at the end.
    push_text_state();
    line_spacing = 0;
    char_spacing = 0;
    // With a font height of 8, a screen 1080 high gives 1080 / 320 = 3; small screens stay at 1.
    text_scale = std::max(1, screen_height / (font_height * TEXT_LINES));

    const PerfSummary frame = summarize_perf_history(frame_time_hist);
    const PerfSummary update = summarize_perf_history(update_time_hist);
    const PerfSummary gpu = summarize_perf_history(gpu_load_hist);
    const int t = tick_interval_us();
    // Scale and limit are both one tick, so a frame lasting exactly one tick reaches half height
    // and is red.
    draw_perf_graph(frame_time_hist, frame_hist_pos, t, t, true);
    // The update graph follows the average update time between 1 ms and one tick.
    draw_perf_graph(update_time_hist, update_hist_pos, std::min(t, std::max(1000, update.average)), t, false);

    const int F = font_height, s = text_scale, L = F * s, W = screen_width, H = screen_height;
    const int labelX = W - 11 * L;
    // Half a line in unscaled font units; the positions below multiply it by s.
    const int half = F / 2;
    perf_stats_output.fillRect(W - 12 * L, H - 14 * L, W, H, BACKGROUND);

    text("FPS", labelX, H, -1, 1);
    number("%d", fps, W, H);

    text("frame\ntime", labelX, H - 3 * L, -1, 0);
    number("%02d", frame.highest, W, H - (F + half) * s);
    number("%02d", frame.average, W, H - (2 * F + half) * s);
    number("%02d", frame.lowest, W, H - (3 * F + half) * s);

    text("update\ntime", labelX, H - (6 * F + half) * s, -1, 0);
    number("%02d", update.highest, W, H - 5 * L);
    number("%02d", update.average, W, H - 6 * L);
    number("%02d", update.lowest, W, H - 7 * L);

    text("tex\nmem", labelX, H - 9 * L, -1, 0);
    number("%3d MB", int(perf_stats_output.freeVideoMemory() >> 20), W, H - (8 * F + half) * s);

    // Without any activity reading the ring holds -1 throughout.
    if (gpu.highest >= 0) {
        text("GPU\nload", labelX, H - (11 * F + half) * s, -1, 0);
        number("%3d%%", gpu.highest, W, H - 10 * L);
        number("%3d%%", gpu.average, W, H - 11 * L);
        number("%3d%%", gpu.lowest, W, H - 12 * L);
    }
    pop_text_state();
}
