#pragma once
// The retained GUI shared by the game's HUD and the launcher: lengths and rectangles, the element tree, its
// layout, events and their dispatch, the screen that feeds queued input to the tree, behaviours, and the
// interface of the drawing back end.

#include "misc/qz_types.h"

#include "cont/qz_dynArray.h"
#include "misc/qz_utils.h"
#include "korv/input.h"

struct GuiElement;
class GuiScreen;
class GuiEventHandler;
class GuiBehaviour;
struct GuiEvent;

// ---------------------------------------------------------------------------------------------------------
// Lengths and rectangles

enum {
    GUI_LEN_AUTO = 0,   // a size takes its content's, a margin or padding a share of the free space
    GUI_LEN_PX = 1,     // pixels
    GUI_LEN_UNITS = 2,  // times the screen's unit length (font height times screen scale)
    GUI_LEN_PCT_W = 3,  // percent of the parent's content width
    GUI_LEN_PCT_H = 4,  // percent of the parent's content height
};

struct GuiLen {
    float value;
    int mode;

    GuiLen() : value(0), mode(GUI_LEN_AUTO) {}
    GuiLen(float v, int m) : value(v), mode(m) {}

    bool isAuto() const { return mode == GUI_LEN_AUTO; }
    float eval(float unit, float parentW, float parentH, float autoValue) const;
    // Adds the value to the sum of its mode (percentages as fractions); auto adds nothing.
    void addTo(float* px, float* units, float* pctW, float* pctH) const;
};

inline GuiLen GuiPx(float v) { return GuiLen(v, GUI_LEN_PX); }
inline GuiLen GuiUnits(float v) { return GuiLen(v, GUI_LEN_UNITS); }
inline GuiLen GuiPctW(float v) { return GuiLen(v, GUI_LEN_PCT_W); }
inline GuiLen GuiPctH(float v) { return GuiLen(v, GUI_LEN_PCT_H); }

// Screen pixels, x to the right, y downward.
struct GuiRect {
    float top, left, right, bottom;

    GuiRect() : top(0), left(0), right(0), bottom(0) {}
    explicit GuiRect(float v) : top(v), left(v), right(v), bottom(v) {}
    GuiRect(float t, float l, float r, float b) : top(t), left(l), right(r), bottom(b) {}

    float width() const { return right - left; }
    float height() const { return bottom - top; }
    void shrink(const GuiRect& by) { left += by.left; right -= by.right; top += by.top; bottom -= by.bottom; }
    void grow(const GuiRect& by) { left -= by.left; right += by.right; top -= by.top; bottom += by.bottom; }
    void moveX(float dx) { left += dx; right += dx; }
    void moveY(float dy) { top += dy; bottom += dy; }
};

// Sides in CSS order: one length for all, (vertical, horizontal), (top, horizontal, bottom), or all four.
struct GuiLenRect {
    GuiLen top, left, right, bottom;

    GuiLenRect() {}
    explicit GuiLenRect(GuiLen all) : top(all), left(all), right(all), bottom(all) {}
    GuiLenRect(GuiLen vertical, GuiLen horizontal)
        : top(vertical), left(horizontal), right(horizontal), bottom(vertical) {}
    GuiLenRect(GuiLen t, GuiLen horizontal, GuiLen b) : top(t), left(horizontal), right(horizontal), bottom(b) {}
    GuiLenRect(GuiLen t, GuiLen l, GuiLen r, GuiLen b) : top(t), left(l), right(r), bottom(b) {}

    GuiRect eval(float unit, float parentW, float parentH, float autoValue) const;
};

// ---------------------------------------------------------------------------------------------------------
// Elements

enum { GUI_HIDDEN = 0x1 };

struct GuiElement {
    GuiRect contentRect;  // text and children; set by the layout
    GuiRect paddingRect;  // the filled area: content plus padding
    GuiRect outerRect;    // the box with border and margin
    GuiRect borderWidth;  // evaluated border widths
    StaticString<64> name;
    GuiElement* parent = nullptr;
    DynArray<GuiElement*> children;  // drawing and hit-test order
    u32 fillColour = 0;         // 0: not filled
    u32 borderColour[4] = {0xff808080, 0xff808080, 0xff808080, 0xff808080};  // top, left, right, bottom
    StaticString<256> text;
    u32 textColour = 0xffffffff;  // 0: text not drawn
    int8_t textScale = 1;              // times the screen scale
    int8_t hAlign = 0;                 // -1 left, 0 centre, +1 right
    int8_t vAlign = 0;                 // -1 top, 0 centre, +1 bottom
    u8 flags = 0;
    GuiLen width, height;
    GuiLen x = GuiUnits(0), y = GuiUnits(0);  // offset from the parent's content corner
    GuiLenRect padding = GuiLenRect(GuiUnits(0));
    GuiLenRect border = GuiLenRect(GuiUnits(0));
    GuiLenRect margin = GuiLenRect(GuiUnits(0));
    DynArray<GuiEventHandler*> handlers;
    u32 handlerMask = 0;  // OR of the handlers' masks
    int id = 0;                // command id; 0 = none

    GuiElement() {}
    GuiElement(const GuiElement&) = delete;
    GuiElement& operator=(const GuiElement&) = delete;
    // Detaches, deletes the children last to first, then removes the handlers last to first.
    ~GuiElement();

    // A negative index counts from the end, so -1 inserts before the current last child.
    void addChild(GuiElement* child, int index);
    void detach();
    GuiElement* findByName(const char* name);
    GuiElement* findById(int id);
    bool isHidden() const { return (flags & GUI_HIDDEN) != 0; }
    bool isVisible() const;
    // Notifies the whole subtree when the bit changes.
    void setHidden(bool hidden);

    // Events (same index rule as addChild).
    void addHandler(GuiEventHandler* h, int index);
    u32 removeHandler(GuiEventHandler* h);
    int offerEvent(GuiEvent* event, int mode);

    void applyBehaviour(const char* name);
    void addBehaviour(GuiBehaviour* b);

    // Layout.
    void contentSize(GuiScreen* screen, float* w, float* h);
    void preferredSize(GuiScreen* screen, float* w, float* h);
    void layout(GuiScreen* screen);
};

GuiElement* new_gui_element(GuiElement* parent, GuiLen width, GuiLen height, GuiLenRect margin,
                            GuiLenRect padding);

// One axis of an element: automatic margins and paddings share the free space of [start, end) equally.
// Answers the extent the element takes; the auto lengths passed in receive their shares in pixels.
float gui_solve_axis(GuiLen& margin1, float border1, GuiLen& padding1, GuiLen& size, GuiLen& padding2,
                     float border2, GuiLen& margin2, float start, float end, float unit, float parentW,
                     float parentH);

// ---------------------------------------------------------------------------------------------------------
// Events

enum {
    GUI_EV_COMMAND = 1,
    GUI_EV_HITTEST = 2,
    GUI_EV_KEY = 4,
    GUI_EV_ENTER = 16,
    GUI_EV_LEAVE = 32,
    GUI_EV_MOUSE_UP = 64,
    GUI_EV_MOUSE_DOWN = 128,
    GUI_EV_MOUSE_MOVE = 256,
    GUI_EV_WHEEL = 512,
    GUI_EV_NOTIFY = 1024,
};

enum {
    GUI_DISPATCH_TUNNEL = 0,   // from the top ancestor (stop, or the root) down to the target
    GUI_DISPATCH_BUBBLE = 1,   // the target, then its parents up to stop inclusive (the root when null)
    GUI_DISPATCH_DIRECT = 2,   // the target only
    GUI_DISPATCH_SUBTREE = 3,  // the target's subtree in pre-order; an answer of 2 skips an element's children
};

struct GuiEvent {
    int type;
    explicit GuiEvent(int t) : type(t) {}
    virtual ~GuiEvent() {}
};

struct GuiCommandEvent : GuiEvent {
    int id;
    int button;  // 1 left, 2 right, 4 middle
    GuiElement* element;
    GuiCommandEvent(int id_, int button_, GuiElement* element_)
        : GuiEvent(GUI_EV_COMMAND), id(id_), button(button_), element(element_) {}
};

struct GuiHittestEvent : GuiEvent {
    float x, y;
    GuiElement* result = nullptr;
    GuiHittestEvent(float x_, float y_) : GuiEvent(GUI_EV_HITTEST), x(x_), y(y_) {}
};

// Also carries enter and leave: the input event that caused them, with the type changed.
struct GuiInputEvent : GuiEvent {
    InputEvent input{};
    GuiInputEvent() : GuiEvent(GUI_EV_KEY) {}
};

struct GuiNotifyEvent : GuiEvent {
    GuiElement* element;  // the element whose hidden bit changed
    explicit GuiNotifyEvent(GuiElement* e) : GuiEvent(GUI_EV_NOTIFY), element(e) {}
};

class GuiEventHandler {
public:
    int mask;
    explicit GuiEventHandler(int mask_) : mask(mask_) {}
    // 0: not handled, go on; non-zero ends the dispatch; in subtree mode 2 skips the element's subtree.
    virtual int handleEvent(GuiEvent* event, GuiElement* element, int mode) = 0;
    virtual void onAttach(GuiElement*) {}
    // Handlers that own themselves delete themselves here; the element no longer lists them.
    virtual void onDetach(GuiElement*) {}

protected:
    ~GuiEventHandler() {}
};

// Answers hit tests inside the border box of elements whose own hidden bit is clear. One shared instance
// serves every "solidBox" element.
class GuiHittestHandler : public GuiEventHandler {
public:
    GuiHittestHandler() : GuiEventHandler(GUI_EV_HITTEST) {}
    int handleEvent(GuiEvent* event, GuiElement* element, int mode) override;
    virtual bool isInside(GuiElement* e, float x, float y);
};

int gui_dispatch(GuiEvent* event, GuiElement* target, int mode, GuiElement* stop);
GuiElement* gui_hittest(GuiElement* root, float x, float y);

// ---------------------------------------------------------------------------------------------------------
// Drawing back end: pixels, origin at the top-left corner, y downward, colours ARGB.

class IGuiRenderer {
public:
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual int getFontHeight() = 0;  // one text line at scale 1
    virtual void fillRect(float x0, float y0, float x1, float y1, u32 colour) = 0;
    virtual void frameRect(float x0, float y0, float x1, float y1, u32 colour) = 0;
    // len -1: up to the terminator; the anchor is the text's left/centre/right and top/middle/bottom.
    virtual void drawText(const char* text, int len, float x, float y, int hAlign, int vAlign, u32 colour,
                          int scale) = 0;
    virtual void measureText(const char* text, int len, float* w, float* h, int scale) = 0;

protected:
    ~IGuiRenderer() {}
};

// ---------------------------------------------------------------------------------------------------------
// Screen: owns one tree, lays it out on the renderer, draws it and feeds it the queued input.

class GuiScreen {
public:
    GuiElement* root;      // owned
    GuiElement* captured;  // set by a button press, cleared by the first event with no button held
    GuiElement* hovered;
    int scale;
    int columns, rows;  // the grid of text cells that must fit the screen
    IGuiRenderer* renderer;

    GuiScreen(IGuiRenderer* renderer, GuiElement* root, int columns, int rows);
    GuiScreen(const GuiScreen&) = delete;
    GuiScreen& operator=(const GuiScreen&) = delete;
    virtual ~GuiScreen();
    virtual float getUnitLength();
    virtual GuiRect getScreenRect();
    virtual void measureElement(GuiElement* e, float* w, float* h);
    virtual void renderElement(GuiElement* e);
    virtual void render();
    virtual void processInput();
    virtual void dispatchInput(GuiInputEvent* event, GuiElement* target);
    virtual void relayout();
};

// ---------------------------------------------------------------------------------------------------------
// Behaviours: named recipes that attach handlers ("solidBox", "button").

class GuiBehaviour {
public:
    virtual const char* getName() = 0;
    virtual void apply(GuiElement* e) = 0;

protected:
    ~GuiBehaviour() {}
};

void register_gui_behaviour(GuiBehaviour* b);
void register_gui_behaviours();
void unregister_gui_behaviour(GuiBehaviour* b);
GuiBehaviour* find_gui_behaviour(const char* name);  // ignoring case

// Switches the button's ".normal", ".over" and ".pressed" children and fires a command on a click. Owned by
// its element: it deletes itself when detached.
class ButtonEventHandler final : public GuiEventHandler {
public:
    GuiElement* element = nullptr;
    GuiElement* normal = nullptr;
    GuiElement* over = nullptr;
    GuiElement* pressed = nullptr;

    ButtonEventHandler()
        : GuiEventHandler(GUI_EV_NOTIFY | GUI_EV_MOUSE_DOWN | GUI_EV_MOUSE_UP | GUI_EV_LEAVE | GUI_EV_ENTER) {}
    int handleEvent(GuiEvent* event, GuiElement* element, int mode) override;
    void onAttach(GuiElement* e) override;
    void onDetach(GuiElement* e) override;
    void showState(GuiElement* state);
};
