/*
 * Sends input through the test window and gives each test a new player and HUD. Events wait in a
 * queue until a HUD update or ctrl check handles them, so a click has no effect before that.
 */
#include "hudFixture.h"

#include "game/compiler/gameobj.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/compiler/spells.h"
#include "game/window.h"
#include "korv/d3d_device.h"
#include "korv/input.h"
#include "korv/korvGuiRenderer.h"
#include "window_input.h"

// --- input through the test window --------------------------------------------------------------------------
void hud_input_mouse(bool down, int button, int x, int y)
{
    test_input_event(down ? INPUT_MOUSE_DOWN : INPUT_MOUSE_UP, button, float(x), float(y));
}

void hud_input_move(int x, int y) { test_input_event(INPUT_MOUSE_MOVE, 0, float(x), float(y)); }

void hud_input_ctrl(bool down) { test_input_event(down ? INPUT_KEY_DOWN : INPUT_KEY_UP, VK_CONTROL, 0, 0); }

void hud_input_drop() { test_input_reset(); }

// --- the game --------------------------------------------------------------------------------------------
void HudGame::SetUp()
{
    screen_width = 1280;
    screen_height = 720;
    hud_input_drop();
    register_gui_behaviours();
    create_player();
    // Kept apart from cur_player, so a test can null the global and put it back.
    player = cur_player;
    gui_renderer = &renderer;
    hud_init();
}

void HudGame::TearDown()
{
    hud_input_ctrl(false);
    hud_input_drop();
    hud_close();
    destroy_all_objects();
    for (Spell* s : Spell::instances)
        s->kill();
    purge_killed();
    // These entries still point at the spells just purged.
    for (Spell*& s : spell_grid)
        s = nullptr;
    // A test may end with the grid open, and SetUp doesn't restore these two.
    spell_select_mode = false;
    mouse_look_active = true;
}

void HudGame::gridButtonCentre(int i, int* x, int* y)
{
    // Button ids start at 100. At 1280 x 720, entry 7 spans 512 to 768 by 672 to 720, so its
    // centre is (640, 696).
    GuiElement* button = hud_spell_grid->findById(100 + i);
    ASSERT_NE(button, nullptr);
    const GuiRect& r = button->paddingRect;
    *x = int((r.left + r.right) / 2);
    *y = int((r.top + r.bottom) / 2);
}

void HudGame::click(int button, int i)
{
    int x = 0, y = 0;
    gridButtonCentre(i, &x, &y);
    // The move comes first, so the pointer is over the button when the press arrives.
    hud_input_move(x, y);
    hud_input_mouse(true, button, x, y);
    hud_input_mouse(false, button, x, y);
}
