#pragma once
// The game-mode heads-up display: five translucent panels across the top of the screen (castle, an empty
// panel, health and mana, the spells on the left and the right mouse button) and the spell grid along the
// bottom, whose buttons show while Ctrl is held and put a spell on the mouse button that clicks them.
// Updated once per tick and drawn once per frame, in game mode only.
#include "korv/gui.h"

class Spell;

extern GuiScreen* game_screen;  // null before hud_init and after hud_close
extern GuiElement* hud_spell_panel_left;
extern GuiElement* hud_spell_panel_right;
extern GuiElement* hud_health_bar;
extern GuiElement* hud_mana_bar;
extern GuiElement* hud_castle_panel;  // its text names the castle
extern GuiElement* hud_castle_bar;    // its parent frame is hidden while the player has no castle
extern GuiElement* hud_spell_grid;
// Ctrl was held at the last frame's check: the grid is open and the player does not cast.
extern bool spell_select_mode;

// Grid buttons fire commands 100 + the spell_grid index; the left button fills slot 0, the right slot 1.
class SpellUiHandler final : public GuiEventHandler {
public:
    SpellUiHandler() : GuiEventHandler(GUI_EV_COMMAND) {}
    int handleEvent(GuiEvent* event, GuiElement* element, int mode) override;
};
extern SpellUiHandler spell_ui_handler;

// The screen draws through gui_renderer; call after register_gui_behaviours and once the spell bar exists.
void hud_init();
void hud_close();
void hud_relayout();
void hud_render(float lag);
// Once per frame while the mouse is over the active window: Ctrl opens the grid and frees the cursor; the
// queued input reaches the buttons. Answers whether Ctrl is held (false without a HUD).
bool hud_check_ctrl(float lag);
// Once per tick in game mode: bars, texts and the castle panel, then the queued input.
void hud_update(float dt);

GuiElement* build_hud();
// An outer element of the given size and margin holding a filled inner one with the given padding and its
// text at the top centre; answers the inner one.
GuiElement* make_framed_panel(GuiElement* parent, GuiLenRect margin, GuiLenRect padding, GuiLen width,
                              GuiLen height);
// A spell panel with its uses and progress bars (id 0) or a grid button firing command `id`; answers the
// outer element.
GuiElement* make_spell_widget(GuiElement* parent, GuiLenRect margin, GuiLenRect padding, GuiLen width,
                              GuiLen height, int id);
// The text of the widget's ".normal", ".over" and ".pressed" faces that exist.
void set_widget_text(GuiElement* widget, const char* text);
// The spell's name, its affordable casts (a fifteenth of the bar each) and the progress to the next one.
void update_spell_panel(GuiElement* panel, Spell* spell);
// Width = percent (clamped to [0, 100]) of the parent's width, laid out again.
void set_bar_percent(GuiElement* bar, float percent);
