#pragma once
// The performance statistics drawn with the help text: bar graphs of the last 200 update times (left) and
// frame times (right) along the bottom of the screen, and a box in the top right corner with the frame rate,
// the highest, average and lowest frame time, update time and GPU activity, and the free video memory.
// Pixels with the origin at the bottom left, inside the frame's text batch.
#include "misc/qz_types.h"

// Where the overlay draws and what it asks the device; the font's batcher and the device unless a test
// replaces them.
struct PerfStatsOutput {
    void (*fillRect)(int x0, int y0, int x1, int y1, u32 colour);
    void (*drawText)(const char* text, int len, int x, int y, int hAlign, int vAlign, u32 colour);
    unsigned (*freeVideoMemory)();  // bytes
};
extern PerfStatsOutput perf_stats_output;

void draw_perf_stats();
// One graph of 200 samples in storage order: `pos` is the ring position (the oldest sample), `scale` the
// value drawn at half the graph's height, `limit` the value from which a bar is red; `right` puts the graph
// at the right edge of the screen.
void draw_perf_graph(const int* samples, int pos, int scale, int limit, bool right);
