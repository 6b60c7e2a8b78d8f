/*
 * Checks the drawing of the performance graphs and of the figures box without a screen, by putting
 * recorders in place of the three output functions. Each test writes samples straight into a ring
 * or a local array, calls a draw function and compares the recorded rectangles and texts with
 * numbers worked out by hand. The records, the screen size, the text state and the rings are
 * globals, so the fixture resets them before each test. Records keep the order of drawing, and
 * several checks index by it. Coordinates start at the bottom left, with y growing upwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/mainLoop.h"
#include "game/stats.h"
#include "korv/font.h"
#include "korv/input.h"
#include "korv/timer.h"

namespace {

struct Fill {
    int x0, y0, x1, y1;
    u32 colour;
};
struct Text {
    std::string text;
    int x, y, hAlign, vAlign;
    int scale, spacing;  // the text state at the call
};
// Both lists grow in the order of drawing. A test that draws twice has to clear the list it looks
// at, or the old records shift the indices.
std::vector<Fill> fills;
std::vector<Text> texts;

void record_fill(int x0, int y0, int x1, int y1, u32 colour) { fills.push_back({x0, y0, x1, y1, colour}); }
void record_text(const char* s, int, int x, int y, int hAlign, int vAlign, u32 colour)
{
    // The scale and spacing have to be read during the call, because draw_perf_stats puts the
    // caller's values back before it returns.
    EXPECT_EQ(colour, 0xffffffffu);
    texts.push_back({s, x, y, hAlign, vAlign, text_scale, line_spacing + char_spacing});
}
unsigned free_memory = 512u << 20;
unsigned read_free_memory() { return free_memory; }

class PerfStats : public ::testing::Test {
protected:
    void SetUp() override
    {
        timer_init();
        set_tick_rate(20, 5);
        perf_stats_output = {record_fill, record_text, read_free_memory};
        fills.clear();
        texts.clear();
        screen_width = 1280;
        screen_height = 720;
        font_height = 8;
        std::fill(std::begin(frame_time_hist), std::end(frame_time_hist), 0);
        std::fill(std::begin(update_time_hist), std::end(update_time_hist), 0);
        // -1 marks a slot without a reading. Zero would not do, since 0% is a real load that gets
        // its own row.
        std::fill(std::begin(gpu_load_hist), std::end(gpu_load_hist), -1);
        frame_hist_pos = update_hist_pos = 0;
    }
    // The bars of the graph whose left edge is x0 (background and band left out).
    std::vector<Fill> bars(int x0, int b)
    {
        // The result is indexed by ring slot, which holds because the bars are drawn in slot
        // order. Each bar is b - 1 wide and starts b / 2 + 1 into its slot. With b = 2 the last
        // one starts at 2 + 199 * 2 = 400, exactly the upper bound.
        std::vector<Fill> out;
        for (const Fill& f : fills)
            if (f.x0 >= x0 + b / 2 + 1 && f.x0 <= x0 + 200 * b && f.x1 - f.x0 == b - 1 && f.y0 == 0)
                out.push_back(f);
        return out;
    }
};

}  // namespace

TEST_F(PerfStats, graph_geometry_follows_the_screen)
{
    // A graph is 200 slots of b pixels wide and a quarter of the screen high. At the right of a
    // 1280 screen it starts at 1280 - 600 = 680, and a height of 1081 gives 270.
    struct Case {
        int w, h;
        bool right;
        int x0, b, g;
    };
    for (Case c : {Case{1280, 720, true, 680, 3, 180}, Case{1280, 720, false, 0, 3, 180},
                   Case{640, 480, true, 240, 2, 120}, Case{1920, 1081, false, 0, 4, 270}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.right ? " right" : " left"));
        screen_width = c.w;
        screen_height = c.h;
        fills.clear();
        int samples[PERF_HISTORY] = {};
        draw_perf_graph(samples, 0, 50000, 50000, c.right);
        ASSERT_GE(fills.size(), 2u);
        EXPECT_EQ(fills[0].x0, c.x0);  // background
        EXPECT_EQ(fills[0].x1, c.x0 + 200 * c.b);
        EXPECT_EQ(fills[0].y1, c.g);
        EXPECT_EQ(fills[0].colour, 0x40000000u);
        // The third argument of draw_perf_graph lies at half height and the fourth is the limit.
        // With both at 50000 the band ends in the middle.
        EXPECT_EQ(fills[1].y1, c.g / 2);  // the limit band, up to the limit
        EXPECT_EQ(fills[1].colour, 0x20008000u);
        const std::vector<Fill> b = bars(c.x0, c.b);
        ASSERT_EQ(b.size(), 200u);
        EXPECT_EQ(b[0].x0, c.x0 + c.b / 2 + 1);
        EXPECT_EQ(b[199].x0, c.x0 + c.b / 2 + 1 + 199 * c.b);
    }
}

// With 50000 at half height, a value v gives a bar of v * 180 / 100000: 49999 gives 89, rounded
// down. For the stall, v * 180 is 3600000000, more than a signed 32-bit int holds, so the clamp to
// 180 must not depend on that product in an int.
TEST_F(PerfStats, bars_scale_turn_red_at_the_limit_and_fade_with_age)
{
    int samples[PERF_HISTORY] = {};
    samples[10] = 50000;     // one tick: red, half the height
    samples[11] = 49999;     // green, just below
    samples[12] = 100000;    // two ticks: the full height
    samples[13] = 20000000;  // a 20 s stall stays within the graph
    samples[14] = 20000000;  // the same peak again gets no label
    const int pos = 13;      // slot 13 is the oldest, 12 the newest
    draw_perf_graph(samples, pos, 50000, 50000, true);
    const std::vector<Fill> b = bars(680, 3);
    ASSERT_EQ(b.size(), 200u);
    EXPECT_EQ(b[10].y1, 90);
    EXPECT_EQ(b[11].y1, 89);
    EXPECT_EQ(b[12].y1, 180);
    EXPECT_EQ(b[13].y1, 180);
    EXPECT_EQ(b[0].y1, 0);

    // The age runs from 0 for the oldest slot to 199 / 200 for the newest. Slot 10 gives 197 / 200
    // = 0.985, so its red is int(125.59 + 0.5) = 126.
    const float age10 = float(10 - pos + 200) / 200, age11 = float(11 - pos + 200) / 200;
    EXPECT_EQ(b[10].colour, 0xff000000u | u32(int(0.5f * age10 * 255 + 0.5f)) << 16);  // red
    EXPECT_EQ(b[11].colour, 0xff000000u | u32(int(0.5f * age11 * 255 + 0.5f)) << 8);   // green
    EXPECT_EQ(b[12].colour, 0xff7f0000u);  // newest: 199/200 of full red
    EXPECT_EQ(b[13].colour, 0xff000000u);  // oldest: black

    // The peak's label, pointing away from the right edge.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "20000000");
    EXPECT_EQ(texts[0].x, b[13].x0 + 0);
    EXPECT_EQ(texts[0].y, 180);
    EXPECT_EQ(texts[0].hAlign, 1);
    EXPECT_EQ(texts[0].vAlign, -1);
}

TEST_F(PerfStats, a_low_peak_label_sits_at_half_height_and_no_band_above_the_graph)
{
    int samples[PERF_HISTORY] = {};
    samples[3] = 299;
    draw_perf_graph(samples, 0, 1000, 50000, false);
    for (const Fill& f : fills)
        EXPECT_NE(f.colour, 0x20008000u) << "a limit above the graph draws no band";
    EXPECT_EQ(bars(0, 3)[3].y1, 299 * 180 / 2000);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "299");
    // The bar is 26 high, below the middle, so the label is lifted to 90.
    EXPECT_EQ(texts[0].y, 90);
    EXPECT_EQ(texts[0].hAlign, -1);

    // All zeros: the first slot carries the label.
    texts.clear();
    int zeros[PERF_HISTORY] = {};
    draw_perf_graph(zeros, 0, 1000, 50000, false);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "0");
    EXPECT_EQ(texts[0].x, 0 + 3 / 2 + 1 + (3 - 2) / 2);
}

TEST_F(PerfStats, box_shows_the_figures_of_the_rings)
{
    fps = 60;
    std::fill(std::begin(frame_time_hist), std::end(frame_time_hist), 20000);
    // One high and one low sample cancel out, so the average stays 20000 while all three figures
    // differ.
    frame_time_hist[0] = 30000;
    frame_time_hist[1] = 10000;
    update_time_hist[5] = 299;  // average (299 + 100) / 200 = 1
    free_memory = 64u << 20;
    // Values that differ from the 2 and 0 used for drawing, so that a missing restore shows.
    text_scale = 3;
    line_spacing = 5;

    draw_perf_stats();
    EXPECT_EQ(text_scale, 3) << "the caller's text state comes back";
    EXPECT_EQ(line_spacing, 5);

    // 720 / (8 x 40) gives scale 2: L = 16, F = 8.
    struct Row {
        const char* text;
        int x, y, hAlign, vAlign;
    };
    // In drawing order. Values stand 16 apart as highest, average and lowest, and each label is
    // centred on its group: the frame times span 696 down to 648, with the middle at 672.
    const Row rows[] = {
        {"FPS", 1104, 720, -1, 1},        {"60", 1280, 720, 1, 1},         {"frame\ntime", 1104, 672, -1, 0},
        {"30000", 1280, 696, 1, 1},       {"20000", 1280, 680, 1, 1},      {"10000", 1280, 664, 1, 1},
        {"update\ntime", 1104, 616, -1, 0}, {"299", 1280, 640, 1, 1},      {"01", 1280, 624, 1, 1},
        {"00", 1280, 608, 1, 1},          {"tex\nmem", 1104, 576, -1, 0}, {" 64 MB", 1280, 584, 1, 1},
    };
    // The two graphs' peak labels come first.
    ASSERT_EQ(texts.size(), 2 + std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        const Text& t = texts[2 + i];
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(t.text, rows[i].text);
        EXPECT_EQ(t.x, rows[i].x);
        EXPECT_EQ(t.y, rows[i].y);
        EXPECT_EQ(t.hAlign, rows[i].hAlign);
        EXPECT_EQ(t.vAlign, rows[i].vAlign);
        EXPECT_EQ(t.scale, 2);
        EXPECT_EQ(t.spacing, 0);
    }
    // The box is the last rectangle drawn. Its 224 pixels include the room for the GPU rows,
    // though none are shown here.
    const Fill& box = fills.back();
    EXPECT_EQ(box.x0, 1280 - 192);
    EXPECT_EQ(box.y0, 720 - 224);
    EXPECT_EQ(box.x1, 1280);
    EXPECT_EQ(box.y1, 720);
    EXPECT_EQ(box.colour, 0x40000000u);

    // The update graph's scale follows its average between 1 ms and a tick: 299 at scale 1000.
    EXPECT_EQ(bars(0, 3)[5].y1, 299 * 180 / 2000);
}

TEST_F(PerfStats, gpu_rows_only_when_an_activity_was_read)
{
    draw_perf_stats();
    for (const Text& t : texts)
        EXPECT_EQ(t.text.find('%'), std::string::npos) << t.text;

    texts.clear();
    std::fill(std::begin(gpu_load_hist), std::end(gpu_load_hist), 10);
    // The average is (198 * 10 + 100 + 0) / 200 = 10.4, shown as 10.
    gpu_load_hist[7] = 100;
    gpu_load_hist[8] = 0;
    draw_perf_stats();
    ASSERT_GE(texts.size(), 4u);
    const Text* gpu = &texts[texts.size() - 4];
    EXPECT_EQ(gpu[0].text, "GPU\nload");
    EXPECT_EQ(gpu[0].y, 720 - 184);
    const char* values[3] = {"100%", " 10%", "  0%"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(gpu[1 + i].text, values[i]);
        EXPECT_EQ(gpu[1 + i].y, 720 - (10 + i) * 16);
    }
}

TEST_F(PerfStats, averages_of_long_stalls_do_not_overflow)
{
    // 200 ticks of 20 s each (a modal box inside the tick) sum past 32 bits.
    std::fill(std::begin(update_time_hist), std::end(update_time_hist), 20000000);
    // The sum is 4000000000, while a signed 32-bit int ends at 2147483647.
    draw_perf_stats();
    int shown = 0;
    // The x test leaves out the graphs' peak labels, which have the same text but stand at their
    // bars.
    for (const Text& t : texts)
        shown += t.text == "20000000" && t.x == 1280;
    EXPECT_EQ(shown, 3);  // highest, average and lowest
}
