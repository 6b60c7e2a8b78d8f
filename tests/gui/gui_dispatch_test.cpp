/*
 * Tests how events travel through the element tree, how a point finds its element, how queued
 * input becomes enter, leave, move and button events, and what is drawn. Recording handlers write
 * each event they see into a shared log, and the tests compare that log, or the renderer's list of
 * calls, with an exact expected sequence. FiveNodes serves the dispatch modes; InputTree puts two
 * solid boxes side by side for hover and capture. In the input tests events are queued first and
 * take effect at processInput(), so what is queued between two calls forms one batch.
 */
#include <gtest/gtest.h>

#include <map>

#include "gui_fixtures.h"

using Log = std::vector<std::string>;

// root ─ a ─ a1
//      │   └ a2
//      └ b
struct FiveNodes {
    Log log;
    GuiElement* root = named(nullptr, "root");
    GuiElement* a = named(root, "a");
    GuiElement* b = named(root, "b");  // inserted before a: children are [b a]
    GuiElement* a1 = named(a, "a1");
    GuiElement* a2 = named(a, "a2");   // [a2 a1]
    std::vector<RecordingHandler*> handlers;

    // answers: element name -> the answer its recorder gives
    explicit FiveNodes(std::map<std::string, int> answers = {})
    {
        for (GuiElement* e : {root, a, b, a1, a2}) {
            // Names that are not in the map get 0 from operator[], the answer that lets the walk
            // go on.
            handlers.push_back(new RecordingHandler(&log, GUI_EV_COMMAND, answers[std::string(e->name)]));
            e->addHandler(handlers.back(), -1);
        }
    }
    ~FiveNodes()
    {
        // The tree goes first: its teardown calls onDetach on the handlers, which must still exist
        // and still have their log.
        delete root;
        for (RecordingHandler* h : handlers)
            delete h;
    }
    // An empty name gives null, which is how the table writes "no stop" and "no target".
    GuiElement* get(const std::string& name) { return name.empty() ? nullptr : root->findByName(name.c_str()); }
};

TEST(gui_dispatch, order_by_mode)
{
    struct Case {
        int mode;
        const char* target;
        const char* stop;
        std::map<std::string, int> answers;
        const char* visited;
        // The answer that ended the walk, else 0. Bubbling ends at the 5 given by a and returns
        // it, while in a subtree walk a 2 only skips the children of the element that gave it and
        // the result stays 0.
        int result;
    } cases[] = {
        {GUI_DISPATCH_BUBBLE, "a1", "", {}, "a1 a root", 0},
        {GUI_DISPATCH_BUBBLE, "a1", "a", {}, "a1 a", 0},
        {GUI_DISPATCH_BUBBLE, "a1", "b", {}, "a1 a root", 0},  // stop not an ancestor: up to the root
        {GUI_DISPATCH_BUBBLE, "a1", "", {{"a", 5}}, "a1 a", 5},
        {GUI_DISPATCH_TUNNEL, "a1", "", {}, "root a a1", 0},
        {GUI_DISPATCH_TUNNEL, "a1", "a", {}, "a a1", 0},
        {GUI_DISPATCH_TUNNEL, "a1", "", {{"root", 1}}, "root", 1},
        {GUI_DISPATCH_DIRECT, "a", "root", {}, "a", 0},
        {GUI_DISPATCH_SUBTREE, "root", "", {}, "root b a a2 a1", 0},
        {GUI_DISPATCH_SUBTREE, "root", "", {{"a", 2}}, "root b a", 0},      // 2 skips a's children only
        {GUI_DISPATCH_SUBTREE, "root", "", {{"b", 2}}, "root b a a2 a1", 0},
        {GUI_DISPATCH_SUBTREE, "root", "", {{"root", 2}}, "root", 0},
        {GUI_DISPATCH_SUBTREE, "root", "", {{"a2", 1}}, "root b a a2", 1},  // 1 ends the walk
        {GUI_DISPATCH_SUBTREE, "a", "", {}, "a a2 a1", 0},
        {GUI_DISPATCH_SUBTREE, "", "", {}, "", 0},
    };
    for (const Case& c : cases) {
        FiveNodes tree(c.answers);
        GuiCommandEvent event(1, 1, nullptr);
        int result = gui_dispatch(&event, tree.get(c.target), c.mode, tree.get(c.stop));
        std::string visited;
        // Entries read "a1:<type>"; cutting at the colon leaves the names in the order they were
        // visited.
        for (const std::string& entry : tree.log)
            visited += (visited.empty() ? "" : " ") + entry.substr(0, entry.find(':'));
        EXPECT_EQ(visited, c.visited) << "mode " << c.mode << " target " << c.target << " stop " << c.stop;
        EXPECT_EQ(result, c.result) << "mode " << c.mode << " target " << c.target;
    }
}

TEST(gui_dispatch, handlers_see_only_the_types_of_their_mask)
{
    Log log;
    RecordingHandler command(&log, GUI_EV_COMMAND, 0, "c"), notify(&log, GUI_EV_NOTIFY, 0, "n");
    GuiElement e;
    e.name.assign("e");
    e.addHandler(&command, -1);
    e.addHandler(&notify, -1);
    GuiNotifyEvent event(&e);
    e.offerEvent(&event, GUI_DISPATCH_DIRECT);
    GuiHittestEvent hit(0, 0);
    EXPECT_EQ(e.offerEvent(&hit, GUI_DISPATCH_DIRECT), 0);
    // Element name "e", tag "n", then the event type. The command handler was passed over, and the
    // hit test matched neither mask, so it left no entry.
    EXPECT_EQ(log, Log{"en:1024"});
    // Comes after the check of the log, because detaching a RecordingHandler adds an entry.
    e.removeHandler(&command);
    e.removeHandler(&notify);
}

// ---------------------------------------------------------------------------------------------------------
// Hit tests

TEST(gui_hittest, first_solid_box_in_pre_order_inside_the_border_box)
{
    register_gui_behaviours();
    FakeRenderer renderer(200, 100, 8);
    GuiElement* root = named(nullptr, "root");
    GuiElement* panel = box(root, "panel", 10, 10, 100, 50);
    GuiElement* inner = box(panel, "inner", 0, 0, 40, 40);
    // Covers the whole screen and is inserted before panel in root's list, so each hit on panel
    // shows that the search went past it.
    GuiElement* ghost = box(root, "ghost", 0, 0, 200, 100);  // no solidBox: transparent
    GuiElement* bordered = box(root, "bordered", 150, 20, 20, 20);
    // Four different widths tell the sides apart. The border lies outside the 20 by 20 box: 150 +
    // 3 + 20 + 4 = 177 across and 20 + 2 + 20 + 5 = 47 down.
    bordered->border = GuiLenRect(GuiPx(2), GuiPx(3), GuiPx(4), GuiPx(5));  // top left right bottom
    for (GuiElement* e : {panel, inner, bordered})
        e->applyBehaviour("solidBox");
    GuiScreen screen(&renderer, root, 25, 12);
    (void)ghost;
    // Padding box of bordered: x 153..173, y 22..42; border box x 150..177, y 20..47.

    struct Case {
        // Points on the left and top edges are inside, points on the right and bottom edges are
        // not: 150 hits and 177 misses, though 176.9 still hits.
        float x, y;
        const char* hit;
    } cases[] = {
        {20, 20, "panel"},    // parent before child in pre-order
        {5, 5, ""},           {109.9f, 59.9f, "panel"}, {110, 30, ""},
        {150, 30, "bordered"}, {149.9f, 30, ""},         {176.9f, 30, "bordered"}, {177, 30, ""},
        {160, 20, "bordered"}, {160, 46.9f, "bordered"}, {160, 47, ""},
    };
    for (const Case& c : cases) {
        GuiElement* hit = gui_hittest(root, c.x, c.y);
        EXPECT_EQ(hit ? std::string(hit->name) : "", c.hit) << c.x << "," << c.y;
    }

    // Only the element's own hidden bit counts: a visible child of a hidden parent is still hit.
    panel->setHidden(true);
    EXPECT_EQ(gui_hittest(root, 20, 20), inner);
    // With both hidden nothing solid is left at this point, as neither root nor ghost has a
    // solidBox.
    inner->setHidden(true);
    EXPECT_EQ(gui_hittest(root, 20, 20), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Input: hover, capture and delivery

struct InputTree {
    // A and B end at x 200, so the last 100 pixels have no solid element under them.
    FakeRenderer renderer{300, 100, 8};
    Log log;
    // Takes all types but hit tests, which would otherwise fill the log with entries the tests do
    // not look for.
    RecordingHandler recorder{&log, ~GUI_EV_HITTEST};
    GuiElement* root = named(nullptr, "root");
    GuiElement* A = box(root, "A", 0, 0, 100, 100);
    GuiElement* B = box(root, "B", 100, 0, 100, 100);
    GuiScreen* screen;

    InputTree()
    {
        test_input_reset();
        // The root records as well. The expected logs name only A and B, so an event that also
        // reached their parent would fail the tests.
        for (GuiElement* e : {root, A, B})
            e->addHandler(&recorder, -1);
        A->applyBehaviour("solidBox");  // not the root: it would take every hit
        B->applyBehaviour("solidBox");
        screen = new GuiScreen(&renderer, root, 30, 10);
    }
    ~InputTree()
    {
        // The recorder and its log are members, so they outlive this call and can take the detach
        // notices of a teardown.
        delete screen;
        test_input_reset();
    }
    // Moves of one element in a row count once: the cursor warp after a release arrives as moves.
    Log take()
    {
        Log out;
        // Drops an entry only when it is a move equal to the one just kept: "A:256", "A:256",
        // "B:256" becomes "A:256", "B:256". Two equal key entries in a row both stay.
        for (const std::string& entry : log)
            if (out.empty() || out.back() != entry || entry.find(":256") == std::string::npos)
                out.push_back(entry);
        // Emptied so that the next call returns only what has happened since.
        log.clear();
        return out;
    }
};

// Builds an entry in the form RecordingHandler writes when it has no tag.
static std::string ev(const char* element, int type)
{
    return std::string(element) + ":" + std::to_string(type);
}

TEST(gui_input, drag_off_and_back_then_release_elsewhere)
{
    register_gui_behaviours();
    InputTree t;
    t.screen->processInput();  // nothing queued

    test_input_event(INPUT_MOUSE_MOVE, 0, 50, 50);
    t.screen->processInput();
    EXPECT_EQ(t.take(), (Log{ev("A", GUI_EV_ENTER), ev("A", GUI_EV_MOUSE_MOVE)}));

    test_input_event(INPUT_MOUSE_DOWN, 1, 50, 50);
    t.screen->processInput();
    EXPECT_EQ(t.take(), (Log{ev("A", GUI_EV_MOUSE_DOWN)}));
    EXPECT_EQ(t.screen->captured, t.A);

    // Held over B: A is left, B is not entered, the move goes to A.
    test_input_event(INPUT_MOUSE_MOVE, 0, 150, 50);
    t.screen->processInput();
    EXPECT_EQ(t.take(), (Log{ev("A", GUI_EV_LEAVE), ev("A", GUI_EV_MOUSE_MOVE)}));
    EXPECT_EQ(t.screen->hovered, nullptr);

    // A second move over B gives no second leave, since A was already left.
    test_input_event(INPUT_MOUSE_MOVE, 0, 160, 50);
    t.screen->processInput();
    EXPECT_EQ(t.take(), (Log{ev("A", GUI_EV_MOUSE_MOVE)}));

    // Coming back enters A again, for it still holds the capture.
    test_input_event(INPUT_MOUSE_MOVE, 0, 40, 50);
    t.screen->processInput();
    EXPECT_EQ(t.take(), (Log{ev("A", GUI_EV_ENTER), ev("A", GUI_EV_MOUSE_MOVE)}));

    // Both events are queued before one processInput(), unlike in the next test, where the move is
    // processed while the button is still held.
    test_input_event(INPUT_MOUSE_MOVE, 0, 150, 50);
    test_input_event(INPUT_MOUSE_UP, 1, 150, 50);
    t.screen->processInput();
    // Nothing is held any more when the batch is processed: the first event ends the capture and still goes
    // to A; the release then goes to the element under the cursor, and the cursor put back there moves.
    EXPECT_EQ(t.take(), (Log{ev("A", GUI_EV_MOUSE_MOVE), ev("A", GUI_EV_LEAVE), ev("B", GUI_EV_ENTER),
                             ev("B", GUI_EV_MOUSE_UP), ev("B", GUI_EV_MOUSE_MOVE)}));
    EXPECT_EQ(t.screen->captured, nullptr);
    EXPECT_EQ(t.screen->hovered, t.B);
}

TEST(gui_input, release_while_captured_goes_to_the_captured_element)
{
    register_gui_behaviours();
    InputTree t;
    // No move comes first: the press carries its own position, and that alone is enough to capture
    // A.
    test_input_event(INPUT_MOUSE_DOWN, 1, 50, 50);
    t.screen->processInput();
    test_input_event(INPUT_MOUSE_MOVE, 0, 150, 50);
    t.screen->processInput();
    t.take();
    test_input_event(INPUT_MOUSE_UP, 1, 150, 50);
    t.screen->processInput();
    // A was left by the earlier move, so no leave appears here. The release ends the capture, and
    // only then is B entered; the last move comes from the cursor being put back.
    EXPECT_EQ(t.take(), (Log{ev("A", GUI_EV_MOUSE_UP), ev("B", GUI_EV_ENTER), ev("B", GUI_EV_MOUSE_MOVE)}));
    EXPECT_EQ(t.screen->captured, nullptr);
}

TEST(gui_input, press_move_release_in_one_batch)
{
    register_gui_behaviours();
    InputTree t;
    test_input_event(INPUT_MOUSE_DOWN, 1, 50, 50);
    test_input_event(INPUT_MOUSE_MOVE, 0, 60, 50);
    test_input_event(INPUT_MOUSE_UP, 1, 60, 50);
    t.screen->processInput();
    // The press sets the hover and the capture by itself. All three events go to A, and the final
    // move is again the cursor put back after the release.
    EXPECT_EQ(t.take(), (Log{ev("A", GUI_EV_ENTER), ev("A", GUI_EV_MOUSE_DOWN), ev("A", GUI_EV_MOUSE_MOVE),
                             ev("A", GUI_EV_MOUSE_UP), ev("A", GUI_EV_MOUSE_MOVE)}));
    EXPECT_EQ(t.screen->captured, nullptr);
}

TEST(gui_input, wheel_and_keys_reach_the_hovered_element_only)
{
    register_gui_behaviours();
    InputTree t;
    GuiElement* child = box(t.A, "child", 0, 0, 10, 10);  // not solid: the hit stays with A
    // Recorded too, so that input given to the child instead of A would show. The cursor at (5, 5)
    // lies inside both.
    child->addHandler(&t.recorder, -1);
    // The child was added after the screen was built, so the layout has to be run again.
    t.screen->relayout();
    test_input_event(INPUT_MOUSE_MOVE, 0, 5, 5);
    t.screen->processInput();
    t.take();
    test_input_event(INPUT_WHEEL, 1, 5, 5);
    test_input_event(INPUT_KEY_DOWN, 'Q', 5, 5);
    test_input_event(INPUT_KEY_UP, 'Q', 5, 5);
    t.screen->processInput();
    // Key down and key up have the same type, hence two equal entries.
    EXPECT_EQ(t.take(), (Log{ev("A", GUI_EV_WHEEL), ev("A", GUI_EV_KEY), ev("A", GUI_EV_KEY)}));

    // Outside every solid element input is dropped.
    test_input_event(INPUT_MOUSE_MOVE, 0, 250, 50);
    test_input_event(INPUT_WHEEL, 1, 250, 50);
    t.screen->processInput();
    // The move only makes A lose the hover. Neither it nor the wheel has an element to go to.
    EXPECT_EQ(t.take(), (Log{ev("A", GUI_EV_LEAVE)}));
    child->removeHandler(&t.recorder);
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

TEST(gui_render, fill_border_bars_and_text)
{
    FakeRenderer renderer(100, 100, 8);  // scale 1 on a 10 x 10 grid
    GuiElement* root = named(nullptr, "root");
    GuiElement* e = box(root, "e", 10, 20, 30, 10);
    e->border = GuiLenRect(GuiPx(1));
    e->fillColour = 0xff00ff00;
    e->borderColour[2] = 0;  // no right bar
    e->text.assign("hi");
    e->textScale = 2;
    e->hAlign = -1;
    e->vAlign = 1;
    GuiScreen screen(&renderer, root, 10, 10);
    // Padding box: x 11..41, y 21..31 (the border sits outside it).
    screen.render();
    // One fill, three bars and the text. The right bar is missing because its colour is 0, and the
    // text comes last, at index 4.
    ASSERT_EQ(renderer.calls.size(), 5u);
    const FakeRenderer::Call& fill = renderer.calls[0];
    EXPECT_EQ(fill.what, "fill");
    EXPECT_EQ(std::vector<float>({fill.x0, fill.y0, fill.x1, fill.y1}), std::vector<float>({11, 21, 41, 31}));
    const FakeRenderer::Call& text = renderer.calls[4];
    EXPECT_EQ(text.what, "hi");
    // drawText gets the anchor point together with the alignments, not the top left corner of the
    // text.
    EXPECT_EQ(text.x0, 11);  // left
    EXPECT_EQ(text.y0, 31);  // bottom
    EXPECT_EQ(text.hAlign, -1);
    EXPECT_EQ(text.vAlign, 1);
    EXPECT_EQ(text.scale, 2);

    // With all four bars, rasterised as x0 <= x < x1, the outline is covered exactly once.
    e->borderColour[2] = 0xff808080;
    e->text.assign("");
    renderer.calls.clear();
    screen.render();
    // Five again, but now the fill and four bars: an empty text makes no call.
    ASSERT_EQ(renderer.calls.size(), 5u);
    std::map<std::pair<int, int>, int> covered;
    // Starts at 1 to leave out the fill, so only the bars are counted. Bars overlapping at a
    // corner would give that pixel a 2.
    for (size_t i = 1; i < renderer.calls.size(); i++) {
        const FakeRenderer::Call& c = renderer.calls[i];
        for (int y = int(c.y0); y < int(c.y1); y++)
            for (int x = int(c.x0); x < int(c.x1); x++)
                covered[{x, y}]++;
    }
    int outline = 0;
    for (int y = 20; y < 32; y++)
        for (int x = 10; x < 42; x++) {
            bool onOutline = x == 10 || x == 41 || y == 20 || y == 31;
            // Asks count() first because operator[] would insert a zero entry for each inner pixel
            // and spoil the size compared below.
            int times = covered.count(std::make_pair(x, y)) ? covered[std::make_pair(x, y)] : 0;
            EXPECT_EQ(times, onOutline ? 1 : 0) << x << "," << y;
            outline += onOutline;
        }
    // The outline has 2 * 32 + 2 * 10 = 84 pixels. Equal sizes also show that no bar reaches
    // outside the 32 by 12 area scanned above.
    EXPECT_EQ(int(covered.size()), outline);
}

TEST(gui_render, hidden_subtrees_and_zero_colours_draw_nothing)
{
    FakeRenderer renderer(100, 100, 8);
    GuiElement* root = named(nullptr, "root");
    GuiElement* shown = box(root, "shown", 0, 0, 10, 10);
    GuiElement* hidden = box(root, "hidden", 0, 0, 10, 10);
    GuiElement* inside = box(hidden, "inside", 0, 0, 5, 5);
    for (GuiElement* e : {shown, hidden, inside}) {
        e->fillColour = 0xff000000;
        e->text.assign("x");
    }
    // This element is visible and has text and a border, but with all its colours 0 nothing is
    // drawn for it.
    shown->textColour = 0;
    shown->fillColour = 0;
    shown->border = GuiLenRect(GuiPx(1));
    for (u32& c : shown->borderColour)
        c = 0;
    // Only this element's bit is set; inside is left out because its parent is hidden.
    hidden->setHidden(true);
    GuiScreen screen(&renderer, root, 10, 10);
    screen.render();
    EXPECT_TRUE(renderer.calls.empty());

    // Text anchors by alignment within the content box.
    hidden->setHidden(false);
    struct Case {
        int h, v;
        float x, y;
    } cases[] = {{-1, -1, 0, 0}, {0, 0, 5, 5}, {1, 1, 10, 10}, {1, -1, 10, 0}};
    for (const Case& c : cases) {
        // The box is 10 by 10 at the origin, so -1, 0 and 1 give 0, 5 and 10 on each axis. No new
        // layout is asked for: the next render picks the alignment up.
        hidden->hAlign = int8_t(c.h);
        hidden->vAlign = int8_t(c.v);
        renderer.calls.clear();
        screen.render();
        ASSERT_EQ(renderer.calls.size(), 4u);  // fill, text, and the child's fill and text
        EXPECT_EQ(renderer.calls[1].x0, c.x);
        EXPECT_EQ(renderer.calls[1].y0, c.y);
    }
}
