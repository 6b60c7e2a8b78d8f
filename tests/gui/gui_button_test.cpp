/*
 * Tests the behaviour registry, then drives a button with queued mouse input and checks which
 * state child shows and which commands come out. ButtonScreen builds the tree and its screen,
 * step() turns one action letter into one event or a change of the panel's hidden bit and has the
 * screen process it, and shown() reads the result back from the hidden bits of the state children.
 * Commands are collected by a recorder on the root. The last test covers the lifetime of the
 * handlers that a behaviour adds to an element.
 */
#include <gtest/gtest.h>

#include "gui_fixtures.h"

TEST(gui_behaviour, registry_finds_names_ignoring_case)
{
    register_gui_behaviours();
    register_gui_behaviours();  // twice: still one entry each
    GuiBehaviour* button = find_gui_behaviour("BUTTON");
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(button->getName(), "button");
    EXPECT_STREQ(find_gui_behaviour("SolidBox")->getName(), "solidBox");
    EXPECT_EQ(find_gui_behaviour("slider"), nullptr);
    EXPECT_EQ(find_gui_behaviour(nullptr), nullptr);

    // Unregistering only takes the behaviour out of the registry. The pointer stays usable, which
    // is why the same object can be registered again below.
    unregister_gui_behaviour(button);
    EXPECT_EQ(find_gui_behaviour("button"), nullptr);
    unregister_gui_behaviour(button);  // not registered: nothing happens
    register_gui_behaviour(button);
    register_gui_behaviour(nullptr);
    EXPECT_EQ(find_gui_behaviour("button"), button);

    GuiElement e;
    // An unknown name and a null behaviour both leave the element as it is, so the single handler
    // counted below comes from "SOLIDBOX", and the mask is that handler's alone.
    e.applyBehaviour("no such behaviour");
    EXPECT_TRUE(e.handlers.empty());
    e.applyBehaviour("SOLIDBOX");
    e.addBehaviour(nullptr);
    EXPECT_EQ(e.handlers.size(), 1);
    EXPECT_EQ(e.handlerMask, u32(GUI_EV_HITTEST));
}

struct CommandRecorder final : GuiEventHandler {
    std::vector<std::pair<int, int>> commands;  // id, button
    CommandRecorder() : GuiEventHandler(GUI_EV_COMMAND) {}
    int handleEvent(GuiEvent* event, GuiElement*, int) override
    {
        GuiCommandEvent* command = static_cast<GuiCommandEvent*>(event);
        commands.push_back({command->id, command->button});
        return 1;
    }
};

// root ─ panel ─ button (0..50 x 0..50, id 42) ─ .normal .over .pressed ─ [a solid child sticking out]
//      └ other (100..150)
struct ButtonScreen {
    FakeRenderer renderer{200, 100, 8};
    CommandRecorder recorder;
    // Members are initialised in declaration order, so root and panel must stay above the elements
    // that take them as parent.
    GuiElement* root = named(nullptr, "root");
    GuiElement* panel = named(root, "panel");
    GuiElement* other = box(root, "other", 100, 0, 50, 50);
    GuiElement* button = box(panel, "button", 0, 0, 50, 50);
    GuiScreen* screen;
    float x = 0, y = 0;

    explicit ButtonScreen(bool allStates, bool stickingOutChild = false)
    {
        register_gui_behaviours();
        test_input_reset();
        for (const char* state : {".normal", ".over", ".pressed"}) {
            // The letter after the dot tells the states apart; with allStates false only ".normal"
            // is made.
            if (!allStates && state[1] != 'n')
                continue;
            GuiElement* s = new_gui_element(button, GuiPctW(100), GuiPctH(100), GuiLenRect(GuiUnits(0)),
                                            GuiLenRect(GuiUnits(0)));
            s->name.assign(state);
        }
        // Spans x 40..70, so a point such as (60, 5) is on the child but outside the button, which
        // ends at 50.
        if (stickingOutChild)
            box(button, "child", 40, 0, 30, 10)->applyBehaviour("solidBox");
        button->id = 42;
        button->applyBehaviour("solidBox");
        button->applyBehaviour("button");
        other->applyBehaviour("solidBox");
        // Sits two levels above the button, so a command is recorded only if it makes its way up
        // the tree.
        root->addHandler(&recorder, -1);
        screen = new GuiScreen(&renderer, root, 25, 12);
    }
    ~ButtonScreen()
    {
        // The recorder is a member and is destroyed after this body, so it is still alive while
        // the screen is torn down.
        delete screen;
        test_input_reset();
    }

    // "normal", "over", "pressed", "" when none shows, or several joined by '+'.
    std::string shown()
    {
        std::string s;
        // isHidden() looks at the element's own bit only. With the panel hidden this still gives
        // "normal", although nothing of the button can be seen.
        for (const char* state : {".normal", ".over", ".pressed"})
            if (GuiElement* e = button->findByName(state))
                if (!e->isHidden())
                    s += (s.empty() ? "" : "+") + std::string(state + 1);
        return s;
    }

    // Only 'm' uses ax and ay. The other actions reuse the position of the last move, so the zeros
    // beside them in the tables mean nothing. Each step is processed as its own batch.
    void step(char action, float ax, float ay)
    {
        switch (action) {
        case 'm':
            x = ax;
            y = ay;
            test_input_event(INPUT_MOUSE_MOVE, 0, x, y);
            break;
        case 'L':
        case 'R':
        case 'M':
            // The buttons are bits: 1 left, 2 right, 4 middle. The same values come back as the
            // second number of a recorded command.
            test_input_event(INPUT_MOUSE_DOWN, action == 'L' ? 1 : action == 'R' ? 2 : 4, x, y);
            break;
        case 'l':
        case 'r':
        case 'c':  // middle button up
            test_input_event(INPUT_MOUSE_UP, action == 'l' ? 1 : action == 'r' ? 2 : 4, x, y);
            break;
        case 'h':
            panel->setHidden(true);
            break;
        case 's':
            panel->setHidden(false);
            break;
        }
        screen->processInput();
    }
};

TEST(gui_button, state_sequences_and_commands)
{
    struct Step {
        char action;  // m move, L/R/M press, l/r/c release, h/s hide/show the panel
        float x, y;
        const char* shown;
    };
    struct Case {
        const char* what;
        bool allStates, stickingOutChild;
        std::vector<Step> steps;
        // Expected {id, button} pairs. With left and right both down, the left release yields
        // nothing and the right release that ends the press yields {42, 2}.
        std::vector<std::pair<int, int>> commands;
    } cases[] = {
        {"hover, press, release inside", true, false,
         {{'m', 10, 10, "over"}, {'L', 0, 0, "pressed"}, {'l', 0, 0, "over"}},
         {{42, 1}}},
        {"press, leave, enter with the button held, release inside", true, false,
         {{'m', 10, 10, "over"}, {'L', 0, 0, "pressed"}, {'m', 120, 10, "normal"}, {'m', 170, 10, "normal"},
          {'m', 20, 20, "pressed"}, {'l', 0, 0, "over"}},
         {{42, 1}}},
        {"press, leave, release outside", true, false,
         {{'m', 10, 10, "over"}, {'L', 0, 0, "pressed"}, {'m', 120, 10, "normal"}, {'l', 0, 0, "normal"}},
         {}},
        {"release left with right still held, then right", true, false,
         {{'m', 10, 10, "over"}, {'L', 0, 0, "pressed"}, {'R', 0, 0, "pressed"}, {'l', 0, 0, "pressed"},
          {'r', 0, 0, "over"}},
         {{42, 2}}},
        {"middle click", true, false, {{'m', 10, 10, "over"}, {'M', 0, 0, "pressed"}, {'c', 0, 0, "over"}}, {{42, 4}}},
        {"press elsewhere, release on the button", true, false,
         {{'m', 120, 10, "normal"}, {'L', 0, 0, "normal"}, {'m', 10, 10, "normal"},
          {'l', 0, 0, "over"}},  // the release goes to the other element; the cursor is then over the button
         {}},
        {"only a normal state", false, false, {{'m', 10, 10, ""}, {'L', 0, 0, ""}, {'l', 0, 0, ""}}, {{42, 1}}},
        {"hidden ancestor: reset to normal, input ignored", true, false,
         {{'m', 10, 10, "over"}, {'h', 0, 0, "normal"}, {'L', 0, 0, "normal"}, {'l', 0, 0, "normal"},
          {'s', 0, 0, "normal"}, {'m', 12, 12, "normal"}, {'m', 120, 10, "normal"}, {'m', 10, 10, "over"}},
         {}},
        {"click on a solid child", true, true,
         {{'m', 60, 5, "normal"}, {'L', 0, 0, "normal"}, {'l', 0, 0, "normal"}},
         {}},
    };
    for (const Case& c : cases) {
        // A new tree and emptied input for each case, so no held button or hover carries over.
        ButtonScreen t(c.allStates, c.stickingOutChild);
        EXPECT_EQ(t.shown(), "normal") << c.what;
        for (size_t i = 0; i < c.steps.size(); i++) {
            t.step(c.steps[i].action, c.steps[i].x, c.steps[i].y);
            EXPECT_EQ(t.shown(), c.steps[i].shown) << c.what << ", step " << i;
        }
        EXPECT_EQ(t.recorder.commands, c.commands) << c.what;
    }
}

TEST(gui_button, handler_is_deleted_with_its_element)
{
    // Under ASan a second delete, or a handler left behind, shows here.
    register_gui_behaviours();
    GuiElement* root = named(nullptr, "root");
    GuiElement* button = named(root, "button");
    named(button, ".normal");
    button->applyBehaviour("button");
    button->applyBehaviour("button");
    // Applying the same behaviour twice is not merged: each call adds a handler of its own, and
    // both must go with the element.
    ASSERT_EQ(button->handlers.size(), 2);
    delete button;
    // The deleted button has left its parent's list, so deleting root does not reach it a second
    // time.
    EXPECT_TRUE(root->children.empty());
    delete root;
}
