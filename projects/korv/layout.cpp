// The layout pass: lengths evaluated against the parent and the screen fill each element's rectangles.
// Siblings do not flow; every element is placed from its parent's content corner.

#include <algorithm>

#include "korv/gui.h"
#include "korv/log.h"

static const float PERCENT = 0.01f;

// Without a screen the layout uses this unit and a 640 x 480 screen.
static const int DEFAULT_UNIT = 8;

// The mode picks the parent side, not the field that holds the length: a height of GuiPctW(25)
// under a parent 640 wide is 160 pixels.
float GuiLen::eval(float unit, float parentW, float parentH, float autoValue) const
{
    switch (mode) {
    case GUI_LEN_AUTO:
        return autoValue;
    case GUI_LEN_PX:
        return value;
    case GUI_LEN_UNITS:
        return value * unit;
    case GUI_LEN_PCT_W:
        return value * PERCENT * parentW;
    case GUI_LEN_PCT_H:
        return value * PERCENT * parentH;
    }
    ASSERT(!"unknown GuiLen mode");
    return 0;
}

void GuiLen::addTo(float* px, float* units, float* pctW, float* pctH) const
{
    switch (mode) {
    case GUI_LEN_AUTO:
        return;
    case GUI_LEN_PX:
        *px += value;
        return;
    case GUI_LEN_UNITS:
        *units += value;
        return;
    case GUI_LEN_PCT_W:
        *pctW += value * PERCENT;
        return;
    case GUI_LEN_PCT_H:
        *pctH += value * PERCENT;
        return;
    }
    ASSERT(!"unknown GuiLen mode");
}

GuiRect GuiLenRect::eval(float unit, float parentW, float parentH, float autoValue) const
{
    return GuiRect(top.eval(unit, parentW, parentH, autoValue), left.eval(unit, parentW, parentH, autoValue),
                   right.eval(unit, parentW, parentH, autoValue), bottom.eval(unit, parentW, parentH, autoValue));
}

float GuiScreen::getUnitLength()
{
    // Depends on scale, so scale must be settled before any layout runs.
    return float(renderer->getFontHeight() * scale);
}

GuiRect GuiScreen::getScreenRect()
{
    return GuiRect(0, 0, float(renderer->getWidth()), float(renderer->getHeight()));
}

void GuiScreen::measureElement(GuiElement* e, float* w, float* h)
{
    if (!e) {
        *w = *h = 0;
        return;
    }
    // The parent's size is not known at this point, so percentages count as 0, as does an auto
    // length without text.
    float unit = getUnitLength();
    *w = e->width.eval(unit, 0, 0, 0);
    *h = e->height.eval(unit, 0, 0, 0);
    // Text is measured only when an axis needs it, and it fills in only the auto axes; a fixed
    // length wins over its text.
    if (!e->text.empty() && (e->width.isAuto() || e->height.isAuto())) {
        float tw = 0, th = 0;
        renderer->measureText(e->text, -1, &tw, &th, e->textScale * scale);
        if (e->width.isAuto())
            *w = tw;
        if (e->height.isAuto())
            *h = th;
    }
}

void GuiScreen::relayout()
{
    int fontHeight = renderer->getFontHeight();
    // A font height of 0 would divide by zero; such a screen keeps scale 1.
    int cellsW = fontHeight * columns, cellsH = fontHeight * rows;
    scale = 1;
    // Integer division keeps whole scales. With a font height of 16 and 80 x 25 cells, the grid
    // needs 1280 x 400; a 2560 x 1440 screen gives 2 and 3, and the smaller, 2, fits both ways. A
    // screen smaller than the grid stays at 1.
    if (cellsW >= 1 && cellsH >= 1)
        scale = std::max(1, std::min(renderer->getWidth() / cellsW, renderer->getHeight() / cellsH));
    if (root)
        root->layout(this);
}

static int layout_unit(GuiScreen* screen)
{
    // The unit is cut to whole pixels, which matters if an override of getUnitLength returns a
    // fraction.
    return screen ? int(screen->getUnitLength()) : DEFAULT_UNIT;
}

void GuiElement::contentSize(GuiScreen* screen, float* w, float* h)
{
    *w = *h = 0;
    if (screen)
        screen->measureElement(this, w, h);
    // Children overlap instead of flowing, so the content is as large as the largest child, not
    // their sum. Their x and y offsets are not counted.
    for (int i = 0; i < children.size(); i++) {
        float cw, ch;
        children[i]->preferredSize(screen, &cw, &ch);
        *w = std::max(*w, cw);
        *h = std::max(*h, ch);
    }
}

// An auto size becomes the content's size in pixels.
static void resolve_auto_size(GuiElement* e, GuiScreen* screen, GuiLen* w, GuiLen* h)
{
    *w = e->width;
    *h = e->height;
    // The subtree is walked only for an auto axis. The result goes to the caller's copies, so the
    // element's own lengths stay auto and follow the content at the next layout.
    if (w->isAuto() || h->isAuto()) {
        float cw, ch;
        e->contentSize(screen, &cw, &ch);
        if (w->isAuto())
            *w = GuiPx(cw);
        if (h->isAuto())
            *h = GuiPx(ch);
    }
}

// Fixed parts of one axis, grown so that the percentage parts get their share of the parent.
static float preferred_extent(const GuiLen* parts[7], bool horizontal, int unit)
{
    float px = 0, units = 0, pctW = 0, pctH = 0;
    for (int i = 0; i < 7; i++)
        parts[i]->addTo(&px, &units, &pctW, &pctH);
    // Percentages of the other axis are left out, since that side of the parent is unknown here.
    float pct = horizontal ? pctW : pctH;
    float extent = px + units * float(unit);
    // With 90 fixed pixels and 10 percent, the extent is 90 / 0.9 = 100, of which the percentage
    // part takes 10. At 100 percent or more no finite extent would satisfy this, so the fixed part
    // stands alone.
    if (pct < 1)
        extent /= 1 - pct;
    return extent;
}

void GuiElement::preferredSize(GuiScreen* screen, float* w, float* h)
{
    int unit = layout_unit(screen);
    GuiLen sw, sh;
    resolve_auto_size(this, screen, &sw, &sh);
    // Auto margins and paddings add nothing here; they only receive space in gui_solve_axis, once
    // the parent's extent is known.
    const GuiLen* horizontal[7] = {&margin.left, &border.left, &padding.left, &sw,
                                   &padding.right, &border.right, &margin.right};
    const GuiLen* vertical[7] = {&margin.top, &border.top, &padding.top, &sh,
                                 &padding.bottom, &border.bottom, &margin.bottom};
    *w = preferred_extent(horizontal, true, unit);
    *h = preferred_extent(vertical, false, unit);
}

// A 200 pixel size with two auto margins in a span of 640 leaves 440, so each margin becomes 220
// and the element is centred. With only the first margin auto, it gets all 440 and pushes the
// element to the far end.
float gui_solve_axis(GuiLen& margin1, float border1, GuiLen& padding1, GuiLen& size, GuiLen& padding2,
                     float border2, GuiLen& margin2, float start, float end, float unit, float parentW,
                     float parentH)
{
    float span = std::max(end - start, 0.0f);
    float total = margin1.eval(unit, parentW, parentH, 0) + border1 + padding1.eval(unit, parentW, parentH, 0) +
                  size.eval(unit, parentW, parentH, 0) + padding2.eval(unit, parentW, parentH, 0) + border2 +
                  margin2.eval(unit, parentW, parentH, 0);
    // With nothing left to share, the auto lengths stay auto, and layout later evaluates them as
    // 0. An element larger than the span runs past its end.
    if (span <= total)
        return total;
    // The size is not among the shares: an auto size would count as 0, so callers resolve it to
    // pixels first.
    GuiLen* shares[4] = {&margin1, &padding1, &padding2, &margin2};
    int count = 0;
    for (GuiLen* l : shares)
        count += l->isAuto();
    if (count == 0)
        return total;
    float share = (span - total) / float(count);
    for (GuiLen* l : shares)
        if (l->isAuto())
            *l = GuiPx(share);
    return span;
}

void GuiElement::layout(GuiScreen* screen)
{
    // The parent's contentRect must already be set, so layout runs from the top down.
    GuiRect r = parent ? parent->contentRect : screen ? screen->getScreenRect() : GuiRect(0, 0, 640, 480);
    float parentW = r.width(), parentH = r.height();
    float unit = float(layout_unit(screen));

    GuiLen w, h;
    resolve_auto_size(this, screen, &w, &h);
    // Borders take no share of the free space: an auto border is 0 wide.
    borderWidth = border.eval(unit, parentW, parentH, 0);

    // The solver overwrites auto lengths with pixels. Working on copies keeps the element's own
    // margins and paddings auto, so they are shared out afresh when the screen size changes.
    GuiLenRect m = margin, p = padding;
    float outerW = gui_solve_axis(m.left, borderWidth.left, p.left, w, p.right, borderWidth.right, m.right, r.left,
                                  r.right, unit, parentW, parentH);
    float outerH = gui_solve_axis(m.top, borderWidth.top, p.top, h, p.bottom, borderWidth.bottom, m.bottom, r.top,
                                  r.bottom, unit, parentW, parentH);

    outerRect = GuiRect(r.top, r.left, r.left + outerW, r.top + outerH);
    // The offset moves the finished box and takes nothing from the free space: a box centred in
    // 640 pixels with x = 10 ends up 10 pixels right of centre. An auto offset is 0.
    outerRect.moveX(x.eval(unit, parentW, parentH, 0));
    outerRect.moveY(y.eval(unit, parentW, parentH, 0));
    paddingRect = outerRect;
    // The boxes are peeled from the outside in: margin and border off the outer box leave the
    // padding box, and padding off that leaves the content box.
    paddingRect.shrink(m.eval(unit, parentW, parentH, 0));
    paddingRect.shrink(borderWidth);
    contentRect = paddingRect;
    contentRect.shrink(p.eval(unit, parentW, parentH, 0));

    // Must come last, because the children read this element's contentRect.
    for (int i = 0; i < children.size(); i++)
        children[i]->layout(screen);
}
