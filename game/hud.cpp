/*
 * Builds the in-game display as one tree of GUI elements and refreshes it from the current player.
 * hud_init creates the tree and the screen that owns its input and drawing; until then, and after
 * hud_close, the update, input, layout and render functions find game_screen null and do nothing.
 * Each update copies mana, health, castle and spell values into bar widths and texts. Clicks go
 * the other way: a grid button's command reaches the handler on the root, which assigns the spell
 * to the player, and the next update shows it in a panel.
 */
#include "game/hud.h"

#include <cmath>
#include <initializer_list>

#include "game/compiler/gameHooks.h"
#include "game/compiler/gameobj.h"
#include "game/compiler/player.h"
#include "game/compiler/spells.h"
#include "game/window.h"
#include "korv/input.h"
#include "korv/korvGuiRenderer.h"

GuiScreen* game_screen = nullptr;
// These element pointers are set by build_hud and not cleared by hud_close, so test game_screen,
// not them, before use.
GuiElement* hud_spell_panel_left = nullptr;
GuiElement* hud_spell_panel_right = nullptr;
GuiElement* hud_health_bar = nullptr;
GuiElement* hud_mana_bar = nullptr;
GuiElement* hud_castle_panel = nullptr;
GuiElement* hud_castle_bar = nullptr;
GuiElement* hud_spell_grid = nullptr;
bool spell_select_mode = false;
SpellUiHandler spell_ui_handler;

namespace {

constexpr u32 FACE_FILL = 0x66777777, FACE_TEXT = 0x66000000;
constexpr u32 OVER_FILL = 0xaa999999, OVER_TEXT = 0xaa000000;
constexpr u32 PRESSED_FILL = 0xaa666666, PRESSED_TEXT = 0xaaffffff;
constexpr u32 BAR_FRAME_FILL = 0x33000000;
constexpr u32 HEALTH_FILL = 0x66990000;
constexpr u32 BAR_FILL = 0xaabbbbbb;
constexpr u32 TICK_FILL = 0x44000000;
constexpr int USES_SHOWN = 15;          // casts a full uses bar stands for
constexpr float FIFTEENTH = 0.06666667f;  // of the uses bar, per cast
// Nonzero on purpose: make_spell_widget takes id 0 as a plain display panel, so the grid's first
// button needs another id.
constexpr int SPELL_COMMAND_BASE = 100;

const GuiLenRect ZERO_UNITS(GuiUnits(0));
// The faces of panels and buttons stop an eighth of a unit short of their right and bottom neighbours.
const GuiLenRect PANEL_PADDING(GuiPx(0), GuiPx(0), GuiUnits(-0.125f), GuiUnits(-0.125f));

// A margin lists top, left, right and bottom, and a side given as GuiLen() is left open. The
// padding insets the filled area.
GuiElement* filled(GuiElement* parent, GuiLen width, GuiLen height, GuiLenRect margin, GuiLenRect padding,
                   u32 fill)
{
    GuiElement* e = new_gui_element(parent, width, height, margin, padding);
    e->fillColour = fill;
    return e;
}

// Stretches over the whole outer element, so several faces of one widget lie on top of each other.
// The name is how set_widget_text finds them.
GuiElement* face(GuiElement* outer, GuiLenRect padding, const char* name, u32 fill, u32 text)
{
    GuiElement* e = filled(outer, GuiPctW(100), GuiPctH(100), ZERO_UNITS, padding, fill);
    e->name.assign(name);
    e->textColour = text;
    return e;
}

// A dark frame of 90 % of its parent's width and 0.75 units of height; `margin` places it.
GuiElement* bar_frame(GuiElement* parent, GuiLenRect margin)
{
    return filled(parent, GuiPctW(90), GuiUnits(0.75f), margin, ZERO_UNITS, BAR_FRAME_FILL);
}

// A bar filling its frame from the left edge; its width follows a percentage.
GuiElement* frame_bar(GuiElement* frame, u32 fill)
{
    return filled(frame, GuiPctW(100), GuiPctH(100), GuiLenRect(GuiLen(), GuiPx(0), GuiLen(), GuiLen()), ZERO_UNITS,
                  fill);
}

float clamp_percent(float p)
{
    // Written so that a NaN (a ratio of 0 / 0) gives an empty bar.
    return p > 100.0f ? 100.0f : p >= 0.0f ? p : 0.0f;
}

}  // namespace

// Takes the base off the command id, so id 107 selects grid entry 7. The right button fills spell
// slot 1 and other buttons slot 0, the slots shown in the right and left panels. An empty grid
// entry or a missing player leaves the spells as they are.
int SpellUiHandler::handleEvent(GuiEvent* event, GuiElement*, int)
{
    GuiCommandEvent* command = static_cast<GuiCommandEvent*>(event);
    const int index = command->id - SPELL_COMMAND_BASE;
    // Other elements may carry ids past the grid; only the grid's own commands select a spell.
    if (index >= 0 && index < spell_grid_rows * spell_grid_cols && index < SPELL_GRID_ENTRIES) {
        Spell* spell = spell_grid[index];
        if (spell && cur_player)
            cur_player->setSpell(command->button == 2 ? 1 : 0, spell);
    }
    return 1;
}

// Returns the inner face, not the outer element, so callers put text and bars straight onto the
// filled area; make_spell_widget returns its outer element instead.
GuiElement* make_framed_panel(GuiElement* parent, GuiLenRect margin, GuiLenRect padding, GuiLen width,
                              GuiLen height)
{
    GuiElement* outer = new_gui_element(parent, width, height, margin, ZERO_UNITS);
    GuiElement* inner = filled(outer, GuiPctW(100), GuiPctH(100), ZERO_UNITS, padding, FACE_FILL);
    inner->textColour = FACE_TEXT;
    inner->hAlign = 0;
    inner->vAlign = -1;
    return inner;
}

// A nonzero id makes a clickable button with three faces; id 0 makes a display panel with one face
// and two bars, which update_spell_panel later looks up by name.
GuiElement* make_spell_widget(GuiElement* parent, GuiLenRect margin, GuiLenRect padding, GuiLen width,
                              GuiLen height, int id)
{
    GuiElement* outer = new_gui_element(parent, width, height, margin, ZERO_UNITS);
    outer->id = id;
    GuiElement* normal = face(outer, padding, ".normal", FACE_FILL, FACE_TEXT);
    if (id != 0) {
        face(outer, padding, ".over", OVER_FILL, OVER_TEXT);
        face(outer, padding, ".pressed", PRESSED_FILL, PRESSED_TEXT);
        outer->applyBehaviour("solidBox");
        outer->applyBehaviour("button");
        return outer;
    }
    normal->vAlign = -1;
    GuiElement* frame = bar_frame(normal, GuiLenRect(GuiLen(), GuiLen(), GuiLen(), GuiUnits(0.5f)));
    // The lower bar is pinned to the frame's bottom and the upper one to its top; at 45 % each, a
    // tenth of the height stays free between them.
    filled(frame, GuiPctW(100), GuiPctH(45), GuiLenRect(GuiLen(), GuiPx(0), GuiLen(), GuiPx(0)), ZERO_UNITS, BAR_FILL)
        ->name.assign(".manabar");
    filled(frame, GuiPctW(100), GuiPctH(45), GuiLenRect(GuiPx(0), GuiPx(0), GuiLen(), GuiLen()), ZERO_UNITS, BAR_FILL)
        ->name.assign(".usesbar");
    // Fourteen dividers cut the uses bar into 15 cells; the third stands at 3 * 6.667 = 20 % of
    // the width.
    for (int k = 1; k < USES_SHOWN; k++)
        filled(frame, GuiPx(1), GuiPctH(45), GuiLenRect(GuiPx(0), GuiPctW(float(k) * 100.0f * FIFTEENTH), GuiLen(), GuiLen()),
               ZERO_UNITS, TICK_FILL);
    return outer;
}

GuiElement* build_hud()
{
    GuiElement* root = new_gui_element(nullptr, GuiPctW(100), GuiPctH(100), ZERO_UNITS, ZERO_UNITS);
    root->name.assign("root");
    const GuiLen panelW = GuiPctW(20), panelH = GuiUnits(3);
    // Each top panel sits a fixed share of the width from the right edge.
    auto topRight = [](GuiLen right) { return GuiLenRect(GuiPx(0), GuiLen(), right, GuiLen()); };

    // The top row is five panels of 20 % each, filling the width: right spell at offset 0 from the
    // right edge, left spell at 20, vitals at 40, an empty panel at 60, and the castle panel from
    // the left edge.
    hud_spell_panel_left = make_spell_widget(root, topRight(GuiPctW(20)), PANEL_PADDING, panelW, panelH, 0);
    hud_spell_panel_right = make_spell_widget(root, topRight(GuiPx(0)), PANEL_PADDING, panelW, panelH, 0);

    GuiElement* vitals = make_framed_panel(root, topRight(GuiPctW(40)), PANEL_PADDING, panelW, panelH);
    hud_health_bar = frame_bar(bar_frame(vitals, GuiLenRect(GuiUnits(0.5f), GuiLen(), GuiLen(), GuiLen())),
                               HEALTH_FILL);
    hud_mana_bar = frame_bar(bar_frame(vitals, GuiLenRect(GuiLen(), GuiLen(), GuiLen(), GuiUnits(0.5f))), BAR_FILL);

    make_framed_panel(root, topRight(GuiPctW(60)), PANEL_PADDING, panelW, panelH);

    hud_castle_panel = make_framed_panel(root, GuiLenRect(GuiPx(0), GuiPx(0), GuiLen(), GuiLen()), PANEL_PADDING,
                                         panelW, panelH);
    hud_castle_bar = frame_bar(bar_frame(hud_castle_panel, GuiLenRect(GuiLen(), GuiLen(), GuiLen(), GuiUnits(0.5f))),
                               BAR_FILL);

    // Pinned left, right and bottom with top and height open, so the grid sits at the bottom of
    // the screen.
    hud_spell_grid = new_gui_element(root, GuiPctW(100), GuiLen(), GuiLenRect(GuiLen(), GuiPx(0), GuiPx(0), GuiPx(0)),
                                     ZERO_UNITS);
    for (int r = 0; r < spell_grid_rows; r++) {
        for (int c = 0; c < spell_grid_cols; c++) {
            // Entries run row by row: with five columns, row 1 and column 2 give entry 7 and
            // command id 107.
            const int i = r * spell_grid_cols + c;
            GuiElement* button = make_spell_widget(
                hud_spell_grid, GuiLenRect(GuiUnits(3.0f * float(r)), GuiPctW(20.0f * float(c)), GuiLen(), GuiLen()),
                PANEL_PADDING, panelW, panelH, SPELL_COMMAND_BASE + i);
            // The grid may have more cells than there are entries, so the index is checked and the
            // extra buttons stay blank.
            Spell* spell = i < SPELL_GRID_ENTRIES ? spell_grid[i] : nullptr;
            set_widget_text(button, spell ? spell->displayName : "");
        }
    }
    return root;
}

void set_widget_text(GuiElement* widget, const char* text)
{
    for (const char* name : {".normal", ".over", ".pressed"}) {
        // Display panels have only the ".normal" face, so names that are not found are skipped.
        if (GuiElement* e = widget->findByName(name))
            e->text.assign(text);
    }
}

// Lays out the bar at once against game_screen, so the screen must exist by then.
void set_bar_percent(GuiElement* bar, float percent)
{
    bar->width = GuiPctW(clamp_percent(percent));
    bar->layout(game_screen);
}

// Splits mana / cost into whole casts and the progress toward the next. With mana 50 and cost 20
// the ratio is 2.5: the uses bar shows 2 * 6.667 = 13.3 % and the other bar 50 %. Beyond 15 casts
// the uses bar stays full. With mana and cost both 0 the ratio is NaN, which clamp_percent turns
// into empty bars.
void update_spell_panel(GuiElement* panel, Spell* spell)
{
    GuiElement* uses = panel->findByName(".usesbar");
    GuiElement* progress = panel->findByName(".manabar");
    const float mana = cur_player ? cur_player->mana : 0.0f;
    if (!spell) {
        set_widget_text(panel, "");
        set_bar_percent(uses, 0.0f);
        set_bar_percent(progress, 0.0f);
        return;
    }
    set_widget_text(panel, spell->displayName);
    float whole;
    const float frac = modff(mana / spell->manaCost(), &whole);
    set_bar_percent(uses, whole * 100.0f * FIFTEENTH);
    set_bar_percent(progress, frac * 100.0f);
}

void hud_update(float)
{
    if (!game_screen)
        return;
    // The player can be missing; all bars then drop to 0 and the spell panels go blank, so no
    // stale values remain.
    Player* player = cur_player;
    update_spell_panel(hud_spell_panel_left, player ? player->spells[0] : nullptr);
    update_spell_panel(hud_spell_panel_right, player ? player->spells[1] : nullptr);
    set_bar_percent(hud_health_bar, player ? player->healthRatio() * 100.0f : 0.0f);
    set_bar_percent(hud_mana_bar, player ? player->manaRatio() * 100.0f : 0.0f);
    GameObj* castle = player ? player->castle.get() : nullptr;
    if (castle) {
        hud_castle_panel->text.assign("Castle level 3");
        // Hides or shows the bar's parent, because the dark frame has to go along with the bar.
        hud_castle_bar->parent->setHidden(false);
        set_bar_percent(hud_castle_bar, castle->manaRatio() * 100.0f);
    } else {
        hud_castle_panel->text.assign("");
        hud_castle_bar->parent->setHidden(true);
    }
    game_screen->processInput();
}

// Reads the key's present state, so the grid is visible just as long as Ctrl is held. The grid is
// shown before processInput runs, which lets it take part in the input of the same call. The
// result tells the caller whether spell selection is on.
bool hud_check_ctrl(float)
{
    if (!game_screen)
        return false;
    const bool ctrl = input_key_down(VK_CONTROL);
    spell_select_mode = ctrl;
    hud_spell_grid->setHidden(!ctrl);
    game_screen->processInput();
    mouse_look_active = !ctrl;
    return ctrl;
}

void hud_init()
{
    GuiElement* root = build_hud();
    game_screen = new GuiScreen(gui_renderer, root, 50, 30);
    // One handler on the root serves the whole grid and tells the buttons apart by command id.
    root->addHandler(&spell_ui_handler, -1);
}

// Deleting null does nothing, so this may run before hud_init or twice.
void hud_close()
{
    delete game_screen;
    game_screen = nullptr;
}

void hud_relayout()
{
    if (game_screen)
        game_screen->relayout();
}

void hud_render(float)
{
    if (game_screen)
        game_screen->render();
}
