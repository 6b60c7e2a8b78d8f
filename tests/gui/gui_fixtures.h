#pragma once
// Shared by the GUI suites: a renderer of fixed size and fixed glyph width that records what is drawn, a
// handler that records the events it sees, and the queued-input helpers.
#include <string>
#include <vector>

#include "korv/gui.h"
#include "window_input.h"

struct FakeRenderer final : IGuiRenderer {
    struct Call {
        std::string what;  // "fill", "frame" or the text drawn
        float x0, y0, x1, y1;
        int hAlign, vAlign;
        u32 colour;
        int scale;
    };
    int w, h, fontHeight;
    int glyphWidth = 8;  // per character at scale 1
    std::vector<Call> calls;

    FakeRenderer(int w_, int h_, int fontHeight_) : w(w_), h(h_), fontHeight(fontHeight_) {}
    int getWidth() override { return w; }
    int getHeight() override { return h; }
    int getFontHeight() override { return fontHeight; }
    void fillRect(float x0, float y0, float x1, float y1, u32 colour) override
    {
        calls.push_back({"fill", x0, y0, x1, y1, 0, 0, colour, 0});
    }
    void frameRect(float x0, float y0, float x1, float y1, u32 colour) override
    {
        calls.push_back({"frame", x0, y0, x1, y1, 0, 0, colour, 0});
    }
    void drawText(const char* text, int, float x, float y, int hAlign, int vAlign, u32 colour, int scale) override
    {
        calls.push_back({text, x, y, 0, 0, hAlign, vAlign, colour, scale});
    }
    void measureText(const char* text, int, float* tw, float* th, int scale) override
    {
        *tw = float(std::string(text).size() * glyphWidth * scale);
        *th = float(fontHeight * scale);
    }
};

// Logs "<element name>:<event type>" for every event its mask accepts; answers `answer`.
struct RecordingHandler final : GuiEventHandler {
    std::vector<std::string>* log;
    int answer;
    std::string tag;
    RecordingHandler(std::vector<std::string>* log_, int mask_, int answer_ = 0, std::string tag_ = "")
        : GuiEventHandler(mask_), log(log_), answer(answer_), tag(tag_) {}
    int handleEvent(GuiEvent* event, GuiElement* element, int) override
    {
        log->push_back(std::string(element->name) + tag + ":" + std::to_string(event->type));
        return answer;
    }
    void onDetach(GuiElement* element) override { log->push_back(std::string(element->name) + tag + ":detach"); }
};

inline GuiElement* named(GuiElement* parent, const char* name)
{
    GuiElement* e = new_gui_element(parent, GuiLen(), GuiLen(), GuiLenRect(GuiUnits(0)), GuiLenRect(GuiUnits(0)));
    e->name.assign(name);
    return e;
}

// A box of fixed pixel size at (x, y) in its parent's content corner.
inline GuiElement* box(GuiElement* parent, const char* name, float x, float y, float w, float h)
{
    GuiElement* e = new_gui_element(parent, GuiPx(w), GuiPx(h), GuiLenRect(GuiUnits(0)), GuiLenRect(GuiUnits(0)));
    e->name.assign(name);
    e->x = GuiPx(x);
    e->y = GuiPx(y);
    return e;
}

