/*
 * Tests the element tree itself: where children are inserted, how they are found, how hiding
 * spreads, and in what order things are taken apart. Most tests build a small tree with named()
 * and compare the children's order, or a log filled by the handlers, with an expected text.
 * Handlers on the stack must outlive or leave their elements, while a self-deleting one is freed
 * by its detach call. The death tests check that a cycle in the tree stops the program.
 */
#include <gtest/gtest.h>

#include "gui_fixtures.h"

// The program's screen, which layouts and the test window take.
int screen_width = 1000, screen_height = 1000;

// Joins the names without a separator, which is clear enough because the names compared are single
// letters.
static std::string child_names(GuiElement* e)
{
    std::string s;
    for (int i = 0; i < e->children.size(); i++)
        s += std::string(e->children[i]->name);
    return s;
}

TEST(gui_element, add_child_index_rule)
{
    struct Case {
        const char* add;  // "x" is a new element, otherwise an existing child
        // 0 is the front and -1 is just before the last child, so x goes into "abc" as "abxc".
        // Values beyond either end are clamped: 100 appends and -100 puts the element first.
        int index;
        const char* expected;
    } cases[] = {
        {"x", 0, "xabc"},
        {"x", -1, "abxc"},
        {"x", 100, "abcx"},
        {"x", -100, "xabc"},
        {"b", -1, "abc"},  // detached first: -1 then points before c
        {"a", 100, "bca"},
        {"c", 0, "cab"},
    };
    for (const Case& c : cases) {
        GuiElement parent;
        GuiElement* a = new GuiElement;
        GuiElement* b = new GuiElement;
        GuiElement* cc = new GuiElement;
        a->name.assign("a");
        b->name.assign("b");
        cc->name.assign("c");
        parent.addChild(a, 100);
        parent.addChild(b, 100);
        parent.addChild(cc, 100);
        // "x" is not in the tree, so the search gives null and a new element is made. The other
        // names give a child that is already there and is moved.
        GuiElement* added = parent.findByName(c.add);
        if (!added) {
            added = new GuiElement;
            added->name.assign("x");
        }
        parent.addChild(added, c.index);
        EXPECT_EQ(child_names(&parent), c.expected) << c.add << " at " << c.index;
        EXPECT_EQ(added->parent, &parent);
    }
}

TEST(gui_element, new_elements_go_before_the_first_one)
{
    GuiElement root;
    for (const char* name : {"A", "B", "C", "D"})
        named(&root, name);
    // Each new element goes in just before the last child: "A", "BA", "BCA", "BCDA".
    EXPECT_EQ(child_names(&root), "BCDA");

    GuiElement other;
    GuiElement* moved = root.findByName("C");
    // Adding an element to another parent moves it: it leaves root's list, and its parent pointer
    // follows.
    other.addChild(moved, 0);
    EXPECT_EQ(child_names(&root), "BDA");
    EXPECT_EQ(moved->parent, &other);
    root.addChild(nullptr, 0);
    EXPECT_EQ(root.children.size(), 3);
}

TEST(gui_element, find_by_name_and_id)
{
    GuiElement root;  // empty name, id 0
    GuiElement* a = named(&root, "a");
    GuiElement* a1 = named(a, "dup");
    GuiElement* b = named(&root, "b");
    named(b, "dup");
    a1->id = 7;
    b->id = 7;
    // Children are [a-last order]: b was inserted before a, so b's subtree is searched first.
    ASSERT_EQ(child_names(&root), "ba");
    EXPECT_EQ(root.findByName("dup")->parent, b);
    EXPECT_EQ(root.findById(7), b);
    // A search covers only the subtree it starts from, so a finds its own child although b has the
    // same id.
    EXPECT_EQ(a->findById(7), a1);
    EXPECT_EQ(root.findByName("a"), a);
    EXPECT_EQ(root.findByName("A"), nullptr);  // case matters
    // The root's own name is empty and its id is 0, yet neither lookup returns it: these values
    // mean "not set".
    EXPECT_EQ(root.findByName(""), nullptr);
    EXPECT_EQ(root.findByName(nullptr), nullptr);
    EXPECT_EQ(root.findById(0), nullptr);
}

TEST(gui_element, set_hidden_notifies_the_subtree_once_per_change)
{
    std::vector<std::string> log;
    RecordingHandler notify(&log, GUI_EV_NOTIFY);
    GuiElement root;
    root.name.assign("root");
    GuiElement* parent = named(&root, "p");
    GuiElement* child = named(parent, "c");
    GuiElement* grandchild = named(child, "g");
    for (GuiElement* e : {&root, parent, child, grandchild})
        e->addHandler(&notify, -1);

    parent->setHidden(true);
    parent->setHidden(true);
    // The second call changed nothing and added no entries. The root lies above the change and is
    // not told.
    EXPECT_EQ(log, (std::vector<std::string>{"p:1024", "c:1024", "g:1024"}));
    EXPECT_TRUE(parent->isHidden());
    // isHidden() reads the element's own bit, while isVisible() also takes its ancestors into
    // account.
    EXPECT_FALSE(child->isHidden());
    EXPECT_FALSE(grandchild->isVisible());
    EXPECT_TRUE(root.isVisible());

    log.clear();
    parent->setHidden(false);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_TRUE(grandchild->isVisible());
    for (GuiElement* e : {&root, parent, child, grandchild})
        e->removeHandler(&notify);
}

// Deletes itself when detached, as the button's handler does; touching it afterwards shows under ASan.
struct SelfDeletingHandler final : GuiEventHandler {
    std::vector<std::string>* log;
    explicit SelfDeletingHandler(std::vector<std::string>* log_) : GuiEventHandler(GUI_EV_COMMAND), log(log_) {}
    int handleEvent(GuiEvent*, GuiElement*, int) override { return 0; }
    // The handler must come from new, and the caller may not touch it after this call. The log
    // entry is written first because log is a member and is gone after the delete.
    void onDetach(GuiElement* e) override
    {
        log->push_back(std::string(e->name) + ":self");
        delete this;
    }
};

TEST(gui_element, teardown_detaches_children_and_handlers_last_to_first)
{
    std::vector<std::string> log;
    RecordingHandler first(&log, GUI_EV_COMMAND, 0, "1"), second(&log, GUI_EV_NOTIFY, 0, "2");
    GuiElement* root = new GuiElement;
    root->name.assign("root");
    GuiElement* x = named(root, "x");
    GuiElement* y = named(root, "y");
    named(root, "z");  // children: y z x
    // Index 100 appends, so the handlers stand in the order first, self-deleting, second, and
    // teardown goes through them backwards.
    x->addHandler(&first, 100);
    x->addHandler(new SelfDeletingHandler(&log), 100);
    x->addHandler(&second, 100);
    y->addHandler(new SelfDeletingHandler(&log), 0);
    EXPECT_EQ(x->handlerMask, u32(GUI_EV_COMMAND | GUI_EV_NOTIFY));

    delete y;  // leaves its parent first
    EXPECT_EQ(child_names(root), "zx");
    EXPECT_EQ(log, (std::vector<std::string>{"y:self"}));

    log.clear();
    delete root;
    EXPECT_EQ(log, (std::vector<std::string>{"x2:detach", "x:self", "x1:detach"}));
}

TEST(gui_element, remove_handler_recomputes_the_mask)
{
    std::vector<std::string> log;
    RecordingHandler a(&log, GUI_EV_COMMAND, 0, "a"), b(&log, GUI_EV_NOTIFY | GUI_EV_COMMAND, 0, "b");
    GuiElement e;
    e.name.assign("e");
    e.addHandler(&a, -1);
    e.addHandler(&b, -1);
    EXPECT_EQ(e.removeHandler(&b), u32(GUI_EV_COMMAND));
    // A null handler gives 0, not the current mask: a is still attached here and is detached only
    // by the next call.
    EXPECT_EQ(e.removeHandler(nullptr), 0u);
    EXPECT_EQ(e.removeHandler(&a), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"eb:detach", "ea:detach"}));
}

TEST(gui_element_death, a_tree_cannot_contain_itself)
{
    // EXPECT_EXIT runs the block in a child process, so the exit does not end the test run. Both
    // the exit code 100 and the text on stderr must match.
    EXPECT_EXIT(
        {
            GuiElement root;
            GuiElement* child = named(&root, "child");
            GuiElement* grandchild = named(child, "grandchild");
            grandchild->addChild(&root, 0);
        },
        testing::ExitedWithCode(100), "failed ASSERT");
    // The shortest cycle: an element added to itself.
    EXPECT_EXIT(
        {
            GuiElement root;
            root.addChild(&root, 0);
        },
        testing::ExitedWithCode(100), "failed ASSERT");
}
