// The element tree, event dispatch, the screen's input and drawing, and the built-in behaviours.

#include "korv/gui.h"

#include <strings.h>

#include <cstring>

#include "korv/log.h"

// ---------------------------------------------------------------------------------------------------------
// Elements

// Shared by addChild and addHandler: a negative index counts from the end, then the result is clamped.
static int insertion_index(int index, int count)
{
    // With 3 entries, -5 becomes -2 and is raised to 0, while 7 is lowered to 3, so the result is
    // a valid place to insert.
    if (index < 0)
        index += count;
    if (index < 0)
        index = 0;
    if (index > count)
        index = count;
    return index;
}

static bool is_self_or_ancestor(const GuiElement* e, const GuiElement* of)
{
    for (const GuiElement* a = of; a; a = a->parent)
        if (a == e)
            return true;
    return false;
}

// With a parent, the new element belongs to it and is deleted with it; without one, the caller
// owns it until it is added to a tree.
GuiElement* new_gui_element(GuiElement* parent, GuiLen width, GuiLen height, GuiLenRect margin,
                            GuiLenRect padding)
{
    GuiElement* e = new GuiElement;
    e->width = width;
    e->height = height;
    e->margin = margin;
    e->padding = padding;
    if (parent)
        parent->addChild(e, -1);
    return e;
}

GuiElement::~GuiElement()
{
    // Leaves the parent's list first, so that the parent is not left with a pointer to a deleted
    // element.
    detach();
    // The loop ends because each deleted child takes itself out of children through detach.
    // Children must therefore come from new.
    while (!children.empty())
        delete children.last();  // the child detaches itself from this list
    while (!handlers.empty()) {
        // Unlinked before onDetach: a handler that owns itself is gone once onDetach returns.
        GuiEventHandler* h = handlers.last();
        handlers.pop();
        h->onDetach(this);
    }
    ASSERT(children.empty());
    ASSERT(handlers.empty());
}

void GuiElement::addChild(GuiElement* child, int index)
{
    if (!child)
        return;
    // A tree that contains itself would make layout, drawing and teardown recurse without end.
    bool cycle = is_self_or_ancestor(child, this);
    ASSERT(!cycle);
    // Detached before the index is worked out: a child moved within the same parent is then not
    // counted in children.size() and can't be listed twice.
    child->detach();
    children.insertAt(insertion_index(index, children.size()), child);
    child->parent = this;
}

// Only unlinks: whoever detaches an element has to delete it or add it elsewhere. Without a parent
// it does nothing.
void GuiElement::detach()
{
    if (!parent)
        return;
    DynArray<GuiElement*>& siblings = parent->children;
    for (int i = siblings.size() - 1; i >= 0; i--) {
        if (siblings[i] == this) {
            siblings.remove(i, 1);
            break;
        }
    }
    parent = nullptr;
}

// Searches depth first, the element itself before its children, so the first match in tree order
// wins. An empty name finds nothing.
GuiElement* GuiElement::findByName(const char* wanted)
{
    if (!wanted || !wanted[0])
        return nullptr;
    if (strcmp(name, wanted) == 0)
        return this;
    for (int i = 0; i < children.size(); i++)
        if (GuiElement* found = children[i]->findByName(wanted))
            return found;
    return nullptr;
}

GuiElement* GuiElement::findById(int wanted)
{
    // 0 stands for "no id", so it must not match elements that have none.
    if (wanted == 0)
        return nullptr;
    if (id == wanted)
        return this;
    for (int i = 0; i < children.size(); i++)
        if (GuiElement* found = children[i]->findById(wanted))
            return found;
    return nullptr;
}

// A hidden ancestor hides everything below it, so the flag of the element alone is not enough.
bool GuiElement::isVisible() const
{
    for (const GuiElement* e = this; e; e = e->parent)
        if (e->isHidden())
            return false;
    return true;
}

void GuiElement::setHidden(bool hidden)
{
    // Without a change no notification goes out. ButtonEventHandler answers one with further
    // setHidden calls, and those stop here once the states already fit.
    if (hidden == isHidden())
        return;
    if (hidden)
        flags |= GUI_HIDDEN;
    else
        flags &= ~GUI_HIDDEN;
    GuiNotifyEvent event(this);
    // Sent after the flag has changed, so handlers in the subtree see the new state.
    gui_dispatch(&event, this, GUI_DISPATCH_SUBTREE, nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Handlers and dispatch

void GuiElement::addHandler(GuiEventHandler* h, int index)
{
    if (!h)
        return;
    handlers.insertAt(insertion_index(index, handlers.size()), h);
    h->onAttach(this);
    // The union of the handlers' masks lets offerEvent turn down an event type with one test. It
    // is read after onAttach, so a handler may still set its mask there; a change made later is
    // not picked up here.
    handlerMask |= h->mask;
}

u32 GuiElement::removeHandler(GuiEventHandler* h)
{
    if (!h)
        return 0;
    for (int i = handlers.size() - 1; i >= 0; i--) {
        if (handlers[i] == h) {
            // Unlinked before onDetach, because a handler may delete itself there; h must not be
            // used after that call.
            handlers.remove(i, 1);
            h->onDetach(this);
            break;
        }
    }
    // Rebuilt from the handlers that remain, since another one may still want a type that the
    // removed one had.
    handlerMask = 0;
    for (int i = 0; i < handlers.size(); i++)
        handlerMask |= handlers[i]->mask;
    return handlerMask;
}

// Offers the event to the handlers in list order; the first non-zero result ends the offer and
// goes back to the dispatcher, which gives it its meaning.
int GuiElement::offerEvent(GuiEvent* event, int mode)
{
    if (!(handlerMask & event->type))
        return 0;
    // By index: a handler may show or hide children, which dispatches nested events meanwhile.
    for (int i = 0; i < handlers.size(); i++) {
        GuiEventHandler* h = handlers[i];
        if (h->mask & event->type)
            if (int result = h->handleEvent(event, this, mode))
                return result;
    }
    return 0;
}

static int dispatch_tunnel(GuiEvent* event, GuiElement* e, GuiElement* stop)
{
    // Climbs before offering, so the outermost element comes first. With root > panel > button and
    // stop = panel, the order is panel, button; a null stop begins at the root.
    if (e != stop && e->parent)
        if (int result = dispatch_tunnel(event, e->parent, stop))
            return result;
    return e->offerEvent(event, GUI_DISPATCH_TUNNEL);
}

static int dispatch_subtree(GuiEvent* event, GuiElement* e)
{
    int result = e->offerEvent(event, GUI_DISPATCH_SUBTREE);
    // A result of 2 skips this element's children but lets the walk go on with its siblings. Any
    // other non-zero result ends the whole walk.
    if (result == 2)
        return 0;
    if (result)
        return result;
    for (int i = 0; i < e->children.size(); i++)
        if ((result = dispatch_subtree(event, e->children[i])))
            return result;
    return 0;
}

// Returns the result that ended the dispatch, or 0 when nobody took the event. Only tunnel and
// bubble use stop, and the stop element itself still gets the event.
int gui_dispatch(GuiEvent* event, GuiElement* target, int mode, GuiElement* stop)
{
    if (!target)
        return 0;
    switch (mode) {
    case GUI_DISPATCH_TUNNEL:
        return dispatch_tunnel(event, target, stop);
    case GUI_DISPATCH_BUBBLE:
        for (GuiElement* e = target; e; e = e->parent) {
            if (int result = e->offerEvent(event, mode))
                return result;
            if (e == stop)
                break;
        }
        return 0;
    case GUI_DISPATCH_DIRECT:
        return target->offerEvent(event, mode);
    case GUI_DISPATCH_SUBTREE:
        return dispatch_subtree(event, target);
    }
    ASSERT(!"unknown dispatch mode");
    return 0;
}

// The event carries the answer back: the handler that accepts the point stores its element in
// result and returns 1, which ends the walk. An element without a handler for GUI_EV_HITTEST can't
// be found.
GuiElement* gui_hittest(GuiElement* root, float x, float y)
{
    GuiHittestEvent event(x, y);
    gui_dispatch(&event, root, GUI_DISPATCH_SUBTREE, nullptr);
    return event.result;
}

bool GuiHittestHandler::isInside(GuiElement* e, float x, float y)
{
    const GuiRect& r = e->paddingRect;
    const GuiRect& b = e->borderWidth;
    // Tests the box including its border, with the right and bottom edges excluded so that two
    // touching boxes don't both claim a point. A padding box from 10 to 20 with a border of 2
    // accepts 8 <= x < 22.
    return r.left - b.left <= x && x < r.right + b.right && r.top - b.top <= y && y < r.bottom + b.bottom;
}

int GuiHittestHandler::handleEvent(GuiEvent* event, GuiElement* element, int)
{
    if (event->type != GUI_EV_HITTEST)
        return 0;
    GuiHittestEvent* hit = static_cast<GuiHittestEvent*>(event);
    if (element->isHidden() || !isInside(element, hit->x, hit->y))
        return 0;
    hit->result = element;
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Screen: construction, input and drawing (layout is in layout.cpp)

GuiScreen::GuiScreen(IGuiRenderer* renderer_, GuiElement* root_, int columns_, int rows_)
    : root(root_), captured(nullptr), hovered(nullptr), scale(1), columns(columns_), rows(rows_),
      renderer(renderer_)
{
    // Laid out at once, so that the rectangles are set before the first hit test or drawing.
    relayout();
}

GuiScreen::~GuiScreen()
{
    // The screen owns the tree it was given. captured and hovered only point into it, so they are
    // cleared with it.
    delete root;
    root = nullptr;
    captured = nullptr;
    hovered = nullptr;
}

// Empties the input queue. Each event first updates hovered, sending LEAVE and ENTER, and then
// goes to its target: the captured element while there is one, else the element under the pointer.
void GuiScreen::processInput()
{
    GuiInputEvent event;
    while (input_pop_event(&event.input)) {
        float x = event.input.x, y = event.input.y;
        GuiElement* target;
        if (captured) {
            target = captured;
            if (!input_key_down(1) && !input_key_down(2)) {
                // Only the member is cleared; target still holds the element, so the event that
                // ends the capture, usually the button's release, reaches it even when the pointer
                // is elsewhere.
                captured = nullptr;
            } else {
                // While a button is held only the captured element can become hovered again.
                GuiElement* hit = gui_hittest(root, x, y);
                if (hit != hovered) {
                    if (hovered) {
                        event.type = GUI_EV_LEAVE;
                        gui_dispatch(&event, hovered, GUI_DISPATCH_DIRECT, root);
                        hovered = nullptr;
                    }
                    // Over any other element hovered stays null. Dragging off a pressed button and
                    // back therefore sends it LEAVE and then ENTER, and nothing else is entered on
                    // the way.
                    if (hit == captured) {
                        hovered = hit;
                        event.type = GUI_EV_ENTER;
                        gui_dispatch(&event, hovered, GUI_DISPATCH_DIRECT, root);
                    }
                }
            }
        } else {
            // Without a tree the event is dropped, but the loop goes on so that the queue still
            // empties.
            if (!root)
                continue;
            GuiElement* hit = gui_hittest(root, x, y);
            if (hit != hovered) {
                if (hovered) {
                    // One event object serves for LEAVE, ENTER and the input itself: its input
                    // part stays as queued, so handlers can read the buttons, and dispatchInput
                    // sets the type anew.
                    event.type = GUI_EV_LEAVE;
                    gui_dispatch(&event, hovered, GUI_DISPATCH_DIRECT, root);
                }
                hovered = hit;
                if (hovered) {
                    event.type = GUI_EV_ENTER;
                    gui_dispatch(&event, hovered, GUI_DISPATCH_DIRECT, root);
                }
            }
            target = hit;
        }
        // target is null when the pointer is over nothing; gui_dispatch then does nothing.
        dispatchInput(&event, target);
    }
}

void GuiScreen::dispatchInput(GuiInputEvent* event, GuiElement* target)
{
    switch (event->input.kind) {
    // There is no keyboard focus: keys go to the captured element, or else to the one under the
    // pointer.
    case INPUT_KEY_DOWN:
    case INPUT_KEY_UP:
        event->type = GUI_EV_KEY;
        break;
    case INPUT_MOUSE_DOWN:
        // A press over nothing leaves captured null. A second button pressed during a capture
        // keeps the same element, because target is already the captured one.
        captured = target;
        event->type = GUI_EV_MOUSE_DOWN;
        break;
    case INPUT_MOUSE_UP:
        event->type = GUI_EV_MOUSE_UP;
        break;
    case INPUT_MOUSE_MOVE:
        event->type = GUI_EV_MOUSE_MOVE;
        break;
    case INPUT_WHEEL:
        event->type = GUI_EV_WHEEL;
        break;
    default:
        ASSERT(!"unknown input event type");
    }
    gui_dispatch(event, target, GUI_DISPATCH_DIRECT, root);
}

void GuiScreen::render()
{
    if (root)
        renderElement(root);
}

// Picks the point of the content box that the text is aligned to: between 10 and 30, -1 gives 10,
// 0 gives 20 and 1 gives 30. drawText gets the same alignment, so the text stays on the inner side
// of that edge.
static float align_anchor(int align, float low, float high)
{
    if (align < 0)
        return low;
    if (align > 0)
        return high;
    return (low + high) * 0.5f;
}

void GuiScreen::renderElement(GuiElement* e)
{
    // Returning here skips the children too, so hiding an element hides its whole subtree.
    if (e->isHidden())
        return;
    const GuiRect& r = e->paddingRect;
    const GuiRect& b = e->borderWidth;
    if (e->fillColour)
        renderer->fillRect(r.left, r.top, r.right, r.bottom, e->fillColour);
    // Each bar takes one corner, so the outline is covered once.
    if (b.top > 0 && e->borderColour[0])
        renderer->fillRect(r.left - b.left, r.top - b.top, r.right, r.top, e->borderColour[0]);
    if (b.left > 0 && e->borderColour[1])
        renderer->fillRect(r.left - b.left, r.top, r.left, r.bottom + b.bottom, e->borderColour[1]);
    if (b.right > 0 && e->borderColour[2])
        renderer->fillRect(r.right, r.top - b.top, r.right + b.right, r.bottom, e->borderColour[2]);
    if (b.bottom > 0 && e->borderColour[3])
        renderer->fillRect(r.left, r.bottom, r.right + b.right, r.bottom + b.bottom, e->borderColour[3]);
    if (!e->text.empty() && e->textColour) {
        const GuiRect& c = e->contentRect;
        renderer->drawText(e->text, -1, align_anchor(e->hAlign, c.left, c.right),
                           align_anchor(e->vAlign, c.top, c.bottom), e->hAlign, e->vAlign, e->textColour,
                           e->textScale * scale);
    }
    // Children come after the element's own box and text and so cover them; a later child covers
    // an earlier one.
    for (int i = 0; i < e->children.size(); i++)
        renderElement(e->children[i]);
}

// ---------------------------------------------------------------------------------------------------------
// Behaviours

static DynArray<GuiBehaviour*> gui_behaviours;

// The list keeps the pointer without owning it, so a behaviour must stay alive while it is
// registered. Null and repeated registrations are ignored.
void register_gui_behaviour(GuiBehaviour* b)
{
    if (b && gui_behaviours.find(b, 0) < 0)
        gui_behaviours.push(b);
}

void unregister_gui_behaviour(GuiBehaviour* b)
{
    int i = gui_behaviours.find(b, 0);
    if (i >= 0)
        gui_behaviours.removeFast(i, 1);
}

// Case is ignored and the first match in the list wins; an unknown name gives null, which
// applyBehaviour passes over silently.
GuiBehaviour* find_gui_behaviour(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < gui_behaviours.size(); i++)
        if (strcasecmp(gui_behaviours[i]->getName(), name) == 0)
            return gui_behaviours[i];
    return nullptr;
}

void GuiElement::applyBehaviour(const char* behaviourName)
{
    if (GuiBehaviour* b = find_gui_behaviour(behaviourName))
        b->apply(this);
}

void GuiElement::addBehaviour(GuiBehaviour* b)
{
    if (b)
        b->apply(this);
}

namespace {

// One handler serves all solid boxes, since it works on the element passed to handleEvent and
// stores nothing of its own.
GuiHittestHandler solid_box_handler;

class SolidBoxBehaviour final : public GuiBehaviour {
public:
    const char* getName() override { return "solidBox"; }
    void apply(GuiElement* e) override { e->addHandler(&solid_box_handler, -1); }
};

class ButtonBehaviour final : public GuiBehaviour {
public:
    const char* getName() override { return "button"; }
    // Each button needs its own handler, which remembers its element and state children; it is
    // freed in onDetach.
    void apply(GuiElement* e) override { e->addHandler(new ButtonEventHandler, -1); }
};

SolidBoxBehaviour solid_box_behaviour;
ButtonBehaviour button_behaviour;

}  // namespace

void register_gui_behaviours()
{
    register_gui_behaviour(&solid_box_behaviour);
    register_gui_behaviour(&button_behaviour);
}

// The state children are looked up once, so they must exist before the behaviour is applied and
// must not be deleted while the button is in use. A missing one stays null.
void ButtonEventHandler::onAttach(GuiElement* e)
{
    element = e;
    normal = e->findByName(".normal");
    over = e->findByName(".over");
    pressed = e->findByName(".pressed");
    showState(normal);
}

void ButtonEventHandler::onDetach(GuiElement*)
{
    // The handler owns itself, so it must be made with new and belong to one element only.
    delete this;
}

// Shows one state and hides the others. If the wanted state has no element, the ones that exist
// are all hidden.
void ButtonEventHandler::showState(GuiElement* state)
{
    GuiElement* states[3] = {normal, over, pressed};
    for (GuiElement* s : states)
        if (s)
            s->setHidden(s != state);
}

int ButtonEventHandler::handleEvent(GuiEvent* event, GuiElement*, int)
{
    if (event->type == GUI_EV_NOTIFY) {
        // A change of visibility puts the button back to normal, so it doesn't reappear looking
        // hovered or pressed.
        showState(normal);
        return 0;  // the notification goes on through the subtree
    }
    if (!element->isVisible())
        return 0;
    // The cast is unchecked: apart from GUI_EV_NOTIFY, the handler's mask may only let input
    // events through.
    const InputEvent& input = static_cast<GuiInputEvent*>(event)->input;
    bool held = (input.flags & (INPUT_LMB | INPUT_RMB)) != 0;
    switch (event->type) {
    case GUI_EV_ENTER:
        // Coming back onto the button with the mouse button still down shows it pressed again, as
        // before the pointer left.
        showState(held ? pressed : over);
        return 1;
    case GUI_EV_LEAVE:
        showState(normal);
        return 1;
    case GUI_EV_MOUSE_DOWN:
        showState(pressed);
        return 1;
    case GUI_EV_MOUSE_UP: {
        // held: the other main button is still down, so this is no click yet.
        bool inside = gui_hittest(element, input.x, input.y) == element;
        showState(held ? pressed : inside ? over : normal);
        if (!held && inside) {
            GuiCommandEvent command(element->id, input.key, element);
            // The command starts at the button and climbs to the root until a handler returns
            // non-zero, so a parent can serve many buttons and tell them apart by id.
            gui_dispatch(&command, element, GUI_DISPATCH_BUBBLE, nullptr);
        }
        return 1;
    }
    }
    return 0;
}
