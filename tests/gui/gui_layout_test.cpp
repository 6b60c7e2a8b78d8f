/*
 * Checks that GUI lengths, margins and alignment come out as the expected pixel rectangles, from
 * single functions up to whole screens. The first tests call scale choice, length evaluation, the
 * axis solver and the measuring methods directly. The golden tests build an element tree, hand it
 * to a GuiScreen over a FakeRenderer, then look elements up by path and compare their rectangles.
 * They ask for no layout themselves, so they rely on constructing the GuiScreen to have filled in
 * the rectangles. Expected text sizes assume characters 8 pixels wide, whatever the font height.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "gui_fixtures.h"

// Compares with a tolerance because percentage lengths are computed in float: 90% of 256 is not
// exactly 230.4. The label is printed on failure, which matters as many table rows share these
// four checks.
static void expect_rect(const GuiRect& r, float left, float top, float right, float bottom, const char* what)
{
    const float EPS = 1e-3f;
    EXPECT_NEAR(r.left, left, EPS) << what;
    EXPECT_NEAR(r.top, top, EPS) << what;
    EXPECT_NEAR(r.right, right, EPS) << what;
    EXPECT_NEAR(r.bottom, bottom, EPS) << what;
}

// The scale is the largest whole number at which columns x rows cells of fontHeight fit both ways,
// but at least 1. For 2560x1080 with 50x30 cells of 16, the width allows 3 (2560 / 800) and the
// height only 2 (1080 / 480), so 2 wins. 300x200 can't hold even 320x240 and still gets 1.
TEST(gui_layout, screen_scale_fits_the_cell_grid)
{
    struct Case {
        int w, h, fontHeight, columns, rows;
        int scale;
    } cases[] = {
        {640, 480, 8, 40, 30, 2},    {300, 200, 8, 40, 30, 1},   {1280, 720, 16, 50, 30, 1},
        {1920, 1080, 16, 50, 30, 2}, {2560, 1080, 16, 50, 30, 2}, {100, 100, 0, 40, 30, 1},  // no font height
    };
    for (const Case& c : cases) {
        FakeRenderer renderer(c.w, c.h, c.fontHeight);
        GuiScreen screen(&renderer, nullptr, c.columns, c.rows);
        EXPECT_EQ(screen.scale, c.scale) << c.w << "x" << c.h;
        // One unit is one text line at the screen's scale, so the row with font height 0 expects a
        // unit of 0 too.
        EXPECT_EQ(screen.getUnitLength(), float(c.fontHeight * c.scale));
        expect_rect(screen.getScreenRect(), 0, 0, float(c.w), float(c.h), "screen");
    }
}

// The arguments of eval are the unit length, the parent's width and height, and the value an auto
// length falls back to, here 7.
TEST(gui_layout, lengths_evaluate_by_mode)
{
    EXPECT_EQ(GuiLen().eval(16, 200, 100, 7), 7);
    EXPECT_EQ(GuiPx(3).eval(16, 200, 100, 7), 3);
    EXPECT_EQ(GuiUnits(1.5f).eval(16, 200, 100, 7), 24);
    // The expected value repeats the float multiplication in full, since 0.01f is inexact and
    // EXPECT_EQ allows no tolerance.
    EXPECT_EQ(GuiPctW(50).eval(16, 200, 100, 7), 50.0f * 0.01f * 200);
    EXPECT_EQ(GuiPctH(50).eval(16, 200, 100, 7), 50.0f * 0.01f * 100);
    // An unknown mode ends the process with code 100. EXPECT_EXIT runs the call in a child
    // process, so the tests after it still run.
    EXPECT_EXIT(GuiLen(1, 5).eval(16, 0, 0, 0), testing::ExitedWithCode(100), "unknown GuiLen mode");
}

// Each row is one axis: margin, border, padding, size, padding, border, margin, laid between start
// and end. Autos share what the fixed parts leave over. In "centred", 10 units of 16 plus two
// borders of 1 make 162, and the 238 left of 400 are split into 119 and 119. When nothing is left
// over, autos keep their mode and the result is the plain sum, as in 480 + 2 = 482.
TEST(gui_layout, axis_shares_free_space_among_auto_margins_and_paddings)
{
    const GuiLen A = GuiLen();
    struct Case {
        const char* what;
        GuiLen m1, p1, size, p2, m2;
        float start, end;
        float result, m1Px, m2Px;  // pixels given to the margins; -1: left as they were
    } cases[] = {
        {"centred", A, GuiPx(0), GuiUnits(10), GuiPx(0), A, 0, 400, 400, 119, 119},
        {"right auto: at the left edge", GuiPx(0), GuiPx(0), GuiUnits(10), GuiPx(0), A, 0, 400, 400, -1, 238},
        {"left auto: pushed right", A, GuiPx(0), GuiUnits(10), GuiPx(0), GuiPx(0), 100, 500, 400, 238, -1},
        {"overflow leaves autos alone", A, GuiPx(0), GuiUnits(30), GuiPx(0), A, 0, 400, 482, -1, -1},
        {"no autos: the parts", GuiPx(5), GuiPx(0), GuiUnits(10), GuiPx(0), GuiPx(5), 0, 400, 172, -1, -1},
        {"negative margin", A, GuiPx(0), GuiUnits(2), GuiPx(0), GuiUnits(-2.5f), 0, 240, 240, 246, -1},
        {"negative padding fills the span", GuiPx(0), GuiPx(0), GuiPx(256), GuiUnits(-0.125f), GuiPx(0), 0, 256, 256,
         -1, -1},
        {"inverted span", A, GuiPx(0), GuiPx(10), GuiPx(0), A, 50, 0, 12, -1, -1},
    };
    for (const Case& c : cases) {
        // The solver writes pixel values over auto lengths, so it works on copies and the table
        // row stays available for comparison.
        GuiLen m1 = c.m1, p1 = c.p1, size = c.size, p2 = c.p2, m2 = c.m2;
        // The two 1s are the border widths, so even a row of zero margins and paddings takes 2
        // pixels more than its size. In "negative margin", 32 + 2 - 40 is -6, which leaves 246 of
        // the 240 span for the left margin.
        float result = gui_solve_axis(m1, 1, p1, size, p2, 1, m2, c.start, c.end, 16, 400, 300);
        EXPECT_FLOAT_EQ(result, c.result) << c.what;
        EXPECT_EQ(p1.mode, c.p1.mode) << c.what;
        // The tuples are built after the solve, so got holds the margin as the solver left it and
        // given the one from the table.
        for (auto [got, given, px] : {std::make_tuple(m1, c.m1, c.m1Px), std::make_tuple(m2, c.m2, c.m2Px)}) {
            // A margin that received space must have turned into a pixel length; one marked -1
            // must keep its mode, auto or not.
            if (px >= 0) {
                EXPECT_EQ(got.mode, GUI_LEN_PX) << c.what;
                EXPECT_FLOAT_EQ(got.value, px) << c.what;
            } else {
                EXPECT_EQ(got.mode, given.mode) << c.what;
            }
        }
    }
}

// contentSize covers the text or children alone, while preferredSize adds padding, border and
// margin. The children are added after the screen is built, so these methods have to measure the
// tree as it stands when called.
TEST(gui_layout, content_and_preferred_sizes)
{
    FakeRenderer renderer(640, 480, 8);  // scale 2, unit 16
    GuiElement* root = named(nullptr, "root");
    GuiScreen screen(&renderer, root, 40, 30);
    GuiElement* label = named(root, "label");
    label->text.assign("abc");
    label->textScale = 2;
    // With two arguments the first is for top and bottom, the second for left and right; the sums
    // below depend on this. With four, the order is top, left, right, bottom.
    label->padding = GuiLenRect(GuiPx(1), GuiPx(2));
    label->border = GuiLenRect(GuiPx(1));
    label->margin = GuiLenRect(GuiUnits(1));

    float w, h;
    label->contentSize(&screen, &w, &h);
    EXPECT_EQ(w, 3 * 8 * 4);  // textScale x screen scale
    EXPECT_EQ(h, 8 * 4);
    label->preferredSize(&screen, &w, &h);
    // Each side adds padding 2, border 1 and margin 16, giving 134. Pixel lengths are not
    // multiplied by the screen scale; only the margin, given in units, follows it.
    EXPECT_EQ(w, 96 + 2 * (2 + 1 + 16));
    EXPECT_EQ(h, 32 + 2 * (1 + 1 + 16));

    // A parent of auto size takes the widest and the tallest child.
    GuiElement* parent = named(root, "parent");
    GuiElement* wide = named(parent, "wide");
    wide->width = GuiPx(50);
    wide->height = GuiPx(5);
    GuiElement* tall = named(parent, "tall");
    tall->width = GuiPx(10);
    tall->height = GuiPx(40);
    parent->contentSize(&screen, &w, &h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 40);

    // Percentages: a sum of 0.5 doubles the fixed part; 1 or more skips the division.
    GuiElement* pct = named(root, "pct");
    pct->width = GuiPx(30);
    pct->height = GuiUnits(1);
    pct->margin = GuiLenRect(GuiPx(0), GuiPctW(50), GuiPx(0), GuiPctH(100));
    // The left margin takes half of the final width, so the fixed 30 must be the other half: 30 /
    // (1 - 0.5) = 60. Vertically the bottom margin of 100% would make the divisor 0, so the height
    // stays at 16.
    pct->preferredSize(&screen, &w, &h);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 16);
    pct->margin.left = GuiPctW(100);
    pct->preferredSize(&screen, &w, &h);
    EXPECT_EQ(w, 30);

    // Measuring alone: percentages see parent sizes of 0.
    pct->width = GuiPctW(50);
    // The left margin of 100% is still set but also resolves against 0, so it adds nothing. The
    // height is given in units and needs no parent, so it stays 16.
    screen.measureElement(pct, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 16);
    screen.measureElement(nullptr, &w, &h);
    EXPECT_EQ(w + h, 0);
}

// With no screen, the root is laid out in 640x480 with a unit of 8. It is 80 wide and 240 high,
// and auto margins centre it at 280 and 120. The x offset of 3 is applied after that: it moves the
// whole box, margins included, and so the outer rectangle runs from 3 to 643.
TEST(gui_layout, without_a_screen_unit_8_and_640x480)
{
    GuiElement root;
    root.width = GuiUnits(10);
    root.height = GuiPctH(50);
    root.margin = GuiLenRect(GuiLen());
    root.x = GuiPx(3);
    root.layout(nullptr);
    expect_rect(root.paddingRect, 280 + 3, 120, 360 + 3, 360, "root");
    expect_rect(root.outerRect, 3, 0, 643, 480, "outer");
    // Stored lengths are left as they were.
    EXPECT_TRUE(root.margin.left.isAuto());
}

// ---------------------------------------------------------------------------------------------------------
// Golden layouts: the game's HUD and the launcher's options screen, built as those programs build them.

static const u32 FACE = 0x66777777;

// Builds a panel as two boxes: the outer one holds the place on the screen, the inner one fills it
// and carries padding and colour. The inner one is returned, so names and children given by the
// caller land there. With the negative padding used by the HUD its padding rectangle is smaller
// than its content: 254x46 inside 256x48.
static GuiElement* hud_framed_panel(GuiElement* parent, GuiLenRect margin, GuiLenRect padding, GuiLen w, GuiLen h)
{
    GuiElement* outer = new_gui_element(parent, w, h, margin, GuiLenRect(GuiUnits(0)));
    GuiElement* inner = new_gui_element(outer, GuiPctW(100), GuiPctH(100), GuiLenRect(GuiUnits(0)), padding);
    inner->fillColour = FACE;
    inner->vAlign = -1;
    return inner;
}

// Makes a centred frame 90% of the parent's content width, with a bar filling it. The name goes to
// the bar, not to the returned frame, so golden paths such as "healthBar" measure the bar. In a
// 256 pixel panel the frame is 230.4 wide and starts 12.8 from the left.
static GuiElement* hud_bar_frame(GuiElement* parent, GuiLenRect margin, const char* barName)
{
    GuiElement* frame =
        new_gui_element(parent, GuiPctW(90), GuiUnits(0.75f), margin, GuiLenRect(GuiUnits(0)));
    frame->fillColour = 0x33000000;
    GuiElement* bar = new_gui_element(frame, GuiPctW(100), GuiPctH(100),
                                      GuiLenRect(GuiLen(), GuiPx(0), GuiLen(), GuiLen()), GuiLenRect(GuiUnits(0)));
    bar->name.assign(barName);
    return frame;
}

// Id 0 makes a passive display with bars, and any other id makes a clickable button with three
// faces stacked in the same place. The outer box is returned, so a name set by the caller refers
// to the full cell, while ".normal" below it is the slightly smaller face.
static GuiElement* hud_spell_widget(GuiElement* parent, GuiLenRect margin, GuiLenRect padding, GuiLen w, GuiLen h,
                                    int id)
{
    GuiElement* outer = new_gui_element(parent, w, h, margin, GuiLenRect(GuiUnits(0)));
    outer->id = id;
    for (const char* state : {".normal", ".over", ".pressed"}) {
        GuiElement* face = new_gui_element(outer, GuiPctW(100), GuiPctH(100), GuiLenRect(GuiUnits(0)), padding);
        face->name.assign(state);
        face->fillColour = FACE;
        if (id == 0) {
            face->vAlign = -1;
            GuiElement* frame = new_gui_element(face, GuiPctW(90), GuiUnits(0.75f),
                                                GuiLenRect(GuiLen(), GuiLen(), GuiLen(), GuiUnits(0.5f)),
                                                GuiLenRect(GuiUnits(0)));
            // Each bar takes 45% of the frame's height, one held to the bottom and one to the top.
            // In a frame 12 pixels high that is 5.4 each, with a gap of 1.2 between them.
            new_gui_element(frame, GuiPctW(100), GuiPctH(45), GuiLenRect(GuiLen(), GuiPx(0), GuiLen(), GuiPx(0)),
                            GuiLenRect(GuiUnits(0)))
                ->name.assign(".manabar");
            new_gui_element(frame, GuiPctW(100), GuiPctH(45), GuiLenRect(GuiPx(0), GuiPx(0), GuiLen(), GuiLen()),
                            GuiLenRect(GuiUnits(0)))
                ->name.assign(".usesbar");
            // One-pixel ticks at multiples of a fifteenth of the frame's width, from 6.7% to
            // 93.3%. They divide the upper bar into 15 equal parts, and the two ends need no tick.
            for (int k = 1; k <= 14; k++)
                new_gui_element(frame, GuiPx(1), GuiPctH(45),
                                GuiLenRect(GuiPx(0), GuiPctW(k * 100 * 0.06666667f), GuiLen(), GuiLen()),
                                GuiLenRect(GuiUnits(0)));
            // The display has no hover or pressed look, so the loop stops after ".normal".
            break;
        }
    }
    if (id != 0) {
        outer->applyBehaviour("solidBox");
        outer->applyBehaviour("button");
    }
    return outer;
}

// Each piece is placed by its margins alone: a right margin of 20% puts a 20% wide box in the
// fourth fifth of the screen. Behaviours are applied by name while the tree is built, so they are
// registered first.
static GuiElement* build_hud_tree()
{
    register_gui_behaviours();
    const GuiLenRect pad(GuiPx(0), GuiPx(0), GuiUnits(-0.125f), GuiUnits(-0.125f));
    GuiElement* root =
        new_gui_element(nullptr, GuiPctW(100), GuiPctH(100), GuiLenRect(GuiUnits(0)), GuiLenRect(GuiUnits(0)));
    root->name.assign("root");
    hud_spell_widget(root, GuiLenRect(GuiPx(0), GuiLen(), GuiPctW(20), GuiLen()), pad, GuiPctW(20), GuiUnits(3), 0)
        ->name.assign("spellLeft");
    hud_spell_widget(root, GuiLenRect(GuiPx(0), GuiLen(), GuiPx(0), GuiLen()), pad, GuiPctW(20), GuiUnits(3), 0)
        ->name.assign("spellRight");
    GuiElement* health =
        hud_framed_panel(root, GuiLenRect(GuiPx(0), GuiLen(), GuiPctW(40), GuiLen()), pad, GuiPctW(20), GuiUnits(3));
    health->name.assign("health");
    hud_bar_frame(health, GuiLenRect(GuiUnits(0.5f), GuiLen(), GuiLen(), GuiLen()), "healthBar");
    hud_bar_frame(health, GuiLenRect(GuiLen(), GuiLen(), GuiLen(), GuiUnits(0.5f)), "manaBar");
    hud_framed_panel(root, GuiLenRect(GuiPx(0), GuiLen(), GuiPctW(60), GuiLen()), pad, GuiPctW(20), GuiUnits(3))
        ->name.assign("empty");
    GuiElement* castle =
        hud_framed_panel(root, GuiLenRect(GuiPx(0), GuiPx(0), GuiLen(), GuiLen()), pad, GuiPctW(20), GuiUnits(3));
    castle->name.assign("castle");
    hud_bar_frame(castle, GuiLenRect(GuiLen(), GuiLen(), GuiLen(), GuiUnits(0.5f)), "castleBar");
    // The grid's height is auto and comes from its children. Those in the second row have a top
    // margin of 3 units and a height of 3, so the grid becomes 6 units high, 96 pixels at scale 1,
    // and its auto top margin pushes it to the bottom edge.
    GuiElement* grid = new_gui_element(root, GuiPctW(100), GuiLen(), GuiLenRect(GuiLen(), GuiPx(0), GuiPx(0), GuiPx(0)),
                                       GuiLenRect(GuiUnits(0)));
    grid->name.assign("grid");
    // Ids run row by row from 100 to 109, so "#107" is row 1, column 2: 40% from the left and 3
    // units below the grid's top.
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 5; c++)
            hud_spell_widget(grid, GuiLenRect(GuiUnits(3.0f * r), GuiPctW(20.0f * c), GuiLen(), GuiLen()), pad,
                             GuiPctW(20), GuiUnits(3), 100 + r * 5 + c);
    return root;
}

struct GoldenRect {
    const char* path;  // "name" or "#id", optionally followed by "/descendant name"
    char which;        // 'p' padding rect, 'c' content rect
    float left, top, right, bottom;
};

// Names such as ".normal" occur in several widgets, so the part before the slash picks the subtree
// to search. Only that first part may be an id. Returns null if either step finds nothing.
static GuiElement* find_path(GuiElement* root, const char* path)
{
    std::string p(path);
    size_t slash = p.find('/');
    std::string first = p.substr(0, slash);
    GuiElement* e = first[0] == '#' ? root->findById(atoi(first.c_str() + 1)) : root->findByName(first.c_str());
    if (e && slash != std::string::npos)
        e = e->findByName(p.substr(slash + 1).c_str());
    return e;
}

static void check_golden(GuiElement* root, const std::vector<GoldenRect>& golden, const char* size)
{
    for (const GoldenRect& g : golden) {
        GuiElement* e = find_path(root, g.path);
        // A missing element ends the check for this screen size, since the next lines would read
        // through a null pointer. The calling loop still goes on to the next size.
        ASSERT_NE(e, nullptr) << g.path;
        std::string what = std::string(size) + " " + g.path;
        expect_rect(g.which == 'p' ? e->paddingRect : e->contentRect, g.left, g.top, g.right, g.bottom, what.c_str());
    }
}

// The two sizes give scale 1 with a unit of 16 and scale 2 with a unit of 32. Heights given in
// units double between them, while percentage widths follow the screen: a fifth is 256 pixels in
// one and 384 in the other.
TEST(gui_layout, golden_hud)
{
    struct Size {
        int w, h;
        std::vector<GoldenRect> golden;
    } sizes[] = {
        {1280, 720,
         {
             {"castle", 'p', 0, 0, 254, 46},          {"castle", 'c', 0, 0, 256, 48},
             {"empty", 'p', 256, 0, 510, 46},         {"health", 'p', 512, 0, 766, 46},
             {"spellLeft", 'p', 768, 0, 1024, 48},   {"spellLeft/.normal", 'p', 768, 0, 1022, 46},
             {"spellRight/.normal", 'p', 1024, 0, 1278, 46},
             {"healthBar", 'p', 524.8f, 8, 755.2f, 20}, {"manaBar", 'p', 524.8f, 28, 755.2f, 40},
             {"castleBar", 'p', 12.8f, 28, 243.2f, 40}, {"spellLeft/.manabar", 'p', 780.8f, 34.6f, 1011.2f, 40},
             {"spellLeft/.usesbar", 'p', 780.8f, 28, 1011.2f, 33.4f},
             {"grid", 'p', 0, 624, 1280, 720},        {"#100", 'p', 0, 624, 256, 672},
             {"#104", 'p', 1024, 624, 1280, 672},     {"#105", 'p', 0, 672, 256, 720},
             {"#107", 'p', 512, 672, 768, 720},       {"#109", 'p', 1024, 672, 1280, 720},
         }},
        {1920, 1080,
         {
             {"castle", 'p', 0, 0, 380, 92},          {"empty", 'p', 384, 0, 764, 92},
             {"health", 'p', 768, 0, 1148, 92},       {"spellLeft/.normal", 'p', 1152, 0, 1532, 92},
             {"spellRight/.normal", 'p', 1536, 0, 1916, 92},
             {"healthBar", 'p', 787.2f, 16, 1132.8f, 40}, {"manaBar", 'p', 787.2f, 56, 1132.8f, 80},
             {"grid", 'p', 0, 888, 1920, 1080},       {"#100", 'p', 0, 888, 384, 984},
             {"#106", 'p', 384, 984, 768, 1080},      {"#109", 'p', 1536, 984, 1920, 1080},
         }},
    };
    for (const Size& s : sizes) {
        FakeRenderer renderer(s.w, s.h, 16);
        GuiScreen screen(&renderer, build_hud_tree(), 50, 30);
        check_golden(screen.root, s.golden, (std::to_string(s.w) + "x" + std::to_string(s.h)).c_str());
    }
}

// The label's name is its own text, so the golden table can find it by what it shows. Width and
// height are auto and come from the text: "Quenmoor" at scale 4 is 8 x 8 x 4 = 256 wide and 64
// high.
static GuiElement* launcher_label(GuiElement* parent, const char* text, int scale, GuiLenRect margin)
{
    GuiElement* e = new_gui_element(parent, GuiLen(), GuiLen(), margin, GuiLenRect(GuiUnits(0)));
    e->text.assign(text);
    e->name.assign(text);
    e->textScale = int8_t(scale);
    return e;
}

// Gives a button its three faces, each with a size in units and a thin border. The button itself
// has auto size, so it grows to the face plus borders: 2 units make 32 + 2 = 34 pixels at scale 1.
static void launcher_states(GuiElement* button, float w, float h, const char* text, int scale, float pixel)
{
    for (const char* state : {".normal", ".over", ".pressed"}) {
        GuiElement* s =
            new_gui_element(button, GuiUnits(w), GuiUnits(h), GuiLenRect(GuiUnits(0)), GuiLenRect(GuiUnits(0)));
        s->name.assign(state);
        s->border = GuiLenRect(GuiUnits(pixel));
        s->text.assign(text);
        s->textScale = int8_t(scale);
        // Of the three state names only ".pressed" has a p after the dot. That face shifts down
        // and right by one pixel when it has text; the empty squares stay put.
        if (state[1] == 'p' && text[0]) {
            s->x = GuiUnits(pixel);
            s->y = GuiUnits(pixel);
        }
    }
    button->applyBehaviour("solidBox");
    button->applyBehaviour("button");
}

static GuiElement* build_launcher_tree(int fontHeight)
{
    register_gui_behaviours();
    // One font pixel expressed in units. A border given this way grows with the screen scale, from
    // 1 to 2 pixels, where GuiPx(1) would stay at 1 and break the doubling the golden test relies
    // on.
    const float pixel = 1.0f / float(fontHeight);
    const GuiLen A = GuiLen();
    GuiElement* root = new_gui_element(nullptr, GuiUnits(40), GuiUnits(30), GuiLenRect(A), GuiLenRect(GuiUnits(0)));
    root->name.assign("root");
    root->fillColour = 0xff222222;
    launcher_label(root, "Quenmoor", 4, GuiLenRect(GuiUnits(1), A, A, A));
    launcher_label(root, "Version 0.08 DEMO", 1, GuiLenRect(GuiUnits(5), A, A, A));
    struct Row {
        float position;
        const char* label;
        std::vector<int> ids;
    } rows[] = {{6.5f, "Fullscreen", {4}},         {9, "VSync", {6}},           {11.5f, "Graphics quality", {11, 12}},
                {14, "Anti-aliasing", {5}},       {16.5f, "Land shadows", {8, 9, 10}}, {19, "Object shadows", {7}}};
    for (const Row& r : rows) {
        GuiElement* row =
            new_gui_element(root, GuiUnits(15), GuiUnits(3), GuiLenRect(GuiUnits(r.position), A, A, A),
                            GuiLenRect(GuiUnits(0)));
        // The prefix keeps the row's name apart from that of its label, which is the bare text.
        row->name.assign((std::string("row ") + r.label).c_str());
        GuiElement* label = launcher_label(row, r.label, 1, GuiLenRect(A, GuiPx(0), GuiPx(0), A));
        label->hAlign = -1;
        for (size_t k = 0; k < r.ids.size(); k++) {
            // Further squares get a negative right margin and so stand outside the row, 40 pixels
            // apart at scale 1: "#11" ends at 440 on the row's edge, "#12" at 480.
            GuiElement* square = new_gui_element(row, A, A, GuiLenRect(A, A, GuiUnits(-2.5f * k), A),
                                                 GuiLenRect(GuiUnits(0)));
            square->id = r.ids[k];
            launcher_states(square, 2, 2, "", 1, pixel);
        }
    }
    struct Button {
        int id;
        const char* text;
        int scale;
        float w;
        GuiLenRect margin;
    } buttons[] = {{1, "Start", 3, 11, GuiLenRect(A, A, GuiUnits(1), GuiUnits(2))},
                   {2, "Quit", 3, 11, GuiLenRect(A, GuiUnits(1), A, GuiUnits(2))},
                   {3, "Visit site", 2, 13, GuiLenRect(A, A, A, GuiUnits(2))}};
    for (const Button& b : buttons) {
        // Auto margins choose the place along the bottom: the left one is auto for "Start", which
        // goes right, the right one for "Quit", which goes left, and both for "Visit site", which
        // is centred.
        GuiElement* button = new_gui_element(root, A, A, b.margin, GuiLenRect(GuiUnits(0)));
        button->id = b.id;
        launcher_states(button, b.w, 5, b.text, b.scale, pixel);
    }
    return root;
}

TEST(gui_layout, golden_launcher_options_screen)
{
    // At scale 1 relative to the root's corner; a screen of twice the cells doubles every value.
    const std::vector<GoldenRect> golden = {
        {"root", 'p', 0, 0, 640, 480},
        {"Quenmoor", 'p', 192, 16, 448, 80},
        {"Version 0.08 DEMO", 'p', 252, 80, 388, 96},
        {"row Fullscreen", 'p', 200, 104, 440, 152},
        {"row Fullscreen/Fullscreen", 'p', 200, 120, 280, 136},
        {"#4", 'p', 406, 111, 440, 145},
        {"#4/.normal", 'p', 407, 112, 439, 144},
        {"row Graphics quality", 'p', 200, 184, 440, 232},
        {"#11", 'p', 406, 191, 440, 225},
        {"#12", 'p', 446, 191, 480, 225},
        {"#10", 'p', 486, 271, 520, 305},
        {"#1", 'p', 446, 366, 624, 448},
        {"#1/.normal", 'p', 447, 367, 623, 447},
        {"#1/.pressed", 'p', 448, 368, 624, 448},
        {"#2", 'p', 16, 366, 194, 448},
        {"#3", 'p', 215, 366, 425, 448},
    };
    // At 800x600 the 640x480 root is centred, which leaves 80 and 60 pixels before it. At 1280x960
    // scale 2 fills the screen exactly, so the origin is 0.
    struct Size {
        int w, h;
        float originX, originY, k;
    } sizes[] = {{800, 600, 80, 60, 1}, {1280, 960, 0, 0, 2}};
    for (const Size& s : sizes) {
        FakeRenderer renderer(s.w, s.h, 16);
        GuiScreen screen(&renderer, build_launcher_tree(16), 40, 30);
        // A fresh copy for each size, so that scaling starts from the scale 1 values and not from
        // those of the size before.
        std::vector<GoldenRect> scaled = golden;
        for (GoldenRect& g : scaled) {
            g.left = s.originX + g.left * s.k;
            g.right = s.originX + g.right * s.k;
            g.top = s.originY + g.top * s.k;
            g.bottom = s.originY + g.bottom * s.k;
        }
        check_golden(screen.root, scaled, (std::to_string(s.w) + "x" + std::to_string(s.h)).c_str());
    }
}
