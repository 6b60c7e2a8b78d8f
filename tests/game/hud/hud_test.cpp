#include <gtest/gtest.h>

#include <cmath>

#include "game/compiler/castle.h"
#include "game/compiler/gameobj.h"
#include "game/compiler/player.h"
#include "game/compiler/spells.h"
#include "game/window.h"
#include "hudFixture.h"
#include "korv/korvGuiRenderer.h"

namespace {

// The bar's share of its frame's width, in percent.
float bar_percent(GuiElement* bar)
{
    return 100.0f * bar->paddingRect.width() / bar->parent->contentRect.width();
}

GuiElement* outer_of_panel(GuiElement* inner) { return inner->parent; }

}  // namespace

TEST_F(HudGame, layout_puts_five_panels_on_top_and_the_grid_along_the_bottom)
{
    struct Size {
        int w, h;
        float unit;
    };
    for (Size s : {Size{1280, 720, 16}, Size{1920, 1080, 32}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        renderer.w = s.w;
        renderer.h = s.h;
        hud_relayout();
        ASSERT_EQ(game_screen->getUnitLength(), s.unit);
        const float fifth = float(s.w) / 5, panelH = 3 * s.unit;

        // Left to right: castle, empty, health and mana, left spell, right spell.
        GuiElement* empty = game_screen->root->children[2];  // each new child goes before the first one made
        GuiElement* panels[5] = {outer_of_panel(hud_castle_panel), empty,
                                 outer_of_panel(hud_health_bar->parent->parent), hud_spell_panel_left,
                                 hud_spell_panel_right};
        for (int i = 0; i < 5; i++) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(panels[i]->paddingRect.left, fifth * i);
            EXPECT_FLOAT_EQ(panels[i]->paddingRect.right, fifth * (i + 1));
            EXPECT_FLOAT_EQ(panels[i]->paddingRect.top, 0);
            EXPECT_FLOAT_EQ(panels[i]->paddingRect.bottom, panelH);
        }
        EXPECT_STREQ(empty->children[0]->text.c_str(), "");
        EXPECT_EQ(empty->children[0]->children.size(), 0);
        // The filled faces leave a gap of an eighth of a unit to their right and bottom neighbours.
        EXPECT_FLOAT_EQ(empty->children[0]->paddingRect.right, 2 * fifth - s.unit / 8);
        EXPECT_FLOAT_EQ(hud_spell_panel_left->findByName(".normal")->paddingRect.bottom, panelH - s.unit / 8);

        // Health above mana, each 0.75 units high, half a unit from the panel's edge.
        GuiElement* healthFrame = hud_health_bar->parent;
        GuiElement* manaFrame = hud_mana_bar->parent;
        EXPECT_FLOAT_EQ(healthFrame->paddingRect.top, 0.5f * s.unit);
        EXPECT_FLOAT_EQ(healthFrame->paddingRect.height(), 0.75f * s.unit);
        EXPECT_FLOAT_EQ(manaFrame->paddingRect.bottom, panelH - 0.5f * s.unit);
        EXPECT_NEAR(healthFrame->paddingRect.width(), 0.9f * fifth, 1e-3);
        EXPECT_NEAR(healthFrame->paddingRect.left - 2 * fifth, 0.05f * fifth, 1e-3);  // centred
        EXPECT_FLOAT_EQ(hud_castle_bar->parent->paddingRect.bottom, manaFrame->paddingRect.bottom);

        // Two rows of five buttons, 6 units high in all, at the bottom.
        EXPECT_FLOAT_EQ(hud_spell_grid->paddingRect.top, s.h - 2 * panelH);
        EXPECT_FLOAT_EQ(hud_spell_grid->paddingRect.bottom, s.h);
        for (int i = 0; i < 10; i++) {
            SCOPED_TRACE(i);
            GuiElement* b = hud_spell_grid->findById(100 + i);
            ASSERT_NE(b, nullptr);
            EXPECT_FLOAT_EQ(b->paddingRect.left, fifth * (i % 5));
            EXPECT_FLOAT_EQ(b->paddingRect.right, fifth * (i % 5 + 1));
            EXPECT_FLOAT_EQ(b->paddingRect.top, s.h - 2 * panelH + panelH * (i / 5));
            EXPECT_FLOAT_EQ(b->paddingRect.bottom, s.h - panelH + panelH * (i / 5));
        }
    }
}

TEST_F(HudGame, grid_buttons_name_their_spells_and_have_three_faces)
{
    const char* names[10] = {"Fireball", "Water globe", "Fracture", "", "", "", "Water sink", "Use portal", "", "Castle"};
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE(i);
        GuiElement* b = hud_spell_grid->findById(100 + i);
        for (const char* face : {".normal", ".over", ".pressed"}) {
            GuiElement* f = b->findByName(face);
            ASSERT_NE(f, nullptr) << face;
            EXPECT_STREQ(f->text.c_str(), names[i]);
        }
        EXPECT_EQ(b->handlerMask, u32(GUI_EV_HITTEST | GUI_EV_NOTIFY | GUI_EV_MOUSE_DOWN | GUI_EV_MOUSE_UP |
                                      GUI_EV_LEAVE | GUI_EV_ENTER));
    }
    // The panels are faces only, with their bars.
    EXPECT_EQ(hud_spell_panel_left->findByName(".over"), nullptr);
    EXPECT_EQ(hud_spell_panel_left->handlerMask, 0u);
    EXPECT_NE(hud_spell_panel_left->findByName(".usesbar"), nullptr);
    EXPECT_NE(hud_spell_panel_left->findByName(".manabar"), nullptr);
}

TEST_F(HudGame, spell_panel_shows_affordable_casts_and_progress)
{
    struct Case {
        Spell* spell;
        float mana;
        float uses, progress;  // percent of the frame
        const char* text;
    };
    const Case cases[] = {
        {spell_grid[1], 2.5f, 2 * 100 * 0.06666667f, 50, "Water globe"},  // cost 1: two casts and a half
        {spell_grid[0], 4.0f, 100, 0, "Fireball"},                         // cost 0.1: at most 15 casts shown
        {spell_grid[7], 15.0f, 0, 50, "Use portal"},                       // cost 30: none yet, half way
        {spell_grid[1], 0.0f, 0, 0, "Water globe"},
        {nullptr, 3.0f, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        player->mana = c.mana;
        update_spell_panel(hud_spell_panel_left, c.spell);
        EXPECT_STREQ(hud_spell_panel_left->findByName(".normal")->text.c_str(), c.text);
        GuiElement* uses = hud_spell_panel_left->findByName(".usesbar");
        GuiElement* progress = hud_spell_panel_left->findByName(".manabar");
        EXPECT_NEAR(uses->width.value, c.uses, 1e-4);
        EXPECT_NEAR(progress->width.value, c.progress, 1e-4);
        // Laid out again at once.
        EXPECT_NEAR(bar_percent(uses), c.uses, 1e-3);
        EXPECT_NEAR(bar_percent(progress), c.progress, 1e-3);
    }
}

TEST_F(HudGame, tick_update_fills_the_bars_and_the_castle_panel)
{
    player->health = 5;  // of 20
    player->mana = 3;    // of 4
    player->spells[1] = spell_grid[7];
    hud_update(0.05f);
    EXPECT_NEAR(bar_percent(hud_health_bar), 25, 1e-3);
    EXPECT_NEAR(bar_percent(hud_mana_bar), 75, 1e-3);
    EXPECT_STREQ(hud_spell_panel_left->findByName(".normal")->text.c_str(), "Fireball");
    EXPECT_STREQ(hud_spell_panel_right->findByName(".normal")->text.c_str(), "Use portal");

    // No castle: no name and no bar.
    EXPECT_STREQ(hud_castle_panel->text.c_str(), "");
    EXPECT_FALSE(hud_castle_bar->isVisible());

    CastleObject* castle = new CastleObject(float4(100, 0, 100, 1), player);
    castle->mana = 7;  // of 35
    hud_update(0.05f);
    EXPECT_STREQ(hud_castle_panel->text.c_str(), "Castle level 3");
    EXPECT_TRUE(hud_castle_bar->isVisible());
    EXPECT_NEAR(bar_percent(hud_castle_bar), 20, 1e-3);
    castle->mana = 40;  // an overshooting ball: the bar stays full
    hud_update(0.05f);
    EXPECT_NEAR(bar_percent(hud_castle_bar), 100, 1e-3);

    // Over-full mana and health clamp too; the castle going away empties the panel again.
    player->mana = 9;
    castle->kill();
    purge_killed();
    hud_update(0.05f);
    EXPECT_NEAR(bar_percent(hud_mana_bar), 100, 1e-3);
    EXPECT_STREQ(hud_castle_panel->text.c_str(), "");
    EXPECT_FALSE(hud_castle_bar->isVisible());

    // Without a player everything reads empty.
    cur_player = nullptr;
    hud_update(0.05f);
    cur_player = player;
    EXPECT_NEAR(bar_percent(hud_health_bar), 0, 1e-3);
    EXPECT_NEAR(bar_percent(hud_mana_bar), 0, 1e-3);
    EXPECT_STREQ(hud_spell_panel_left->findByName(".normal")->text.c_str(), "");
}

TEST_F(HudGame, ctrl_opens_the_grid_and_frees_the_cursor_frame_by_frame)
{
    // Open until the first check.
    EXPECT_FALSE(hud_spell_grid->isHidden());
    EXPECT_FALSE(hud_check_ctrl(0));
    EXPECT_TRUE(hud_spell_grid->isHidden());
    EXPECT_FALSE(spell_select_mode);
    EXPECT_TRUE(mouse_look_active);

    hud_input_ctrl(true);
    EXPECT_TRUE(hud_check_ctrl(0));
    EXPECT_FALSE(hud_spell_grid->isHidden());
    EXPECT_TRUE(spell_select_mode);
    EXPECT_FALSE(mouse_look_active);

    // Drawn while open; hidden again at the first frame after the release.
    renderer.calls.clear();
    hud_render(0);
    int buttonsDrawn = 0;
    for (const auto& c : renderer.calls)
        buttonsDrawn += c.what == "Use portal";
    EXPECT_EQ(buttonsDrawn, 1);

    hud_input_ctrl(false);
    EXPECT_FALSE(hud_check_ctrl(0));
    EXPECT_TRUE(hud_spell_grid->isHidden());
    EXPECT_FALSE(spell_select_mode);
    EXPECT_TRUE(mouse_look_active);
    renderer.calls.clear();
    hud_render(0);
    for (const auto& c : renderer.calls)
        EXPECT_NE(c.what, "Use portal");
}

TEST_F(HudGame, grid_clicks_put_spells_on_the_mouse_buttons)
{
    hud_input_ctrl(true);
    hud_check_ctrl(0);

    click(1, 7);  // left: Use portal on the left button
    hud_check_ctrl(0);
    EXPECT_EQ(player->spells[0], spell_grid[7]);
    EXPECT_EQ(player->spells[1], spell_grid[9]);

    click(2, 1);  // right: Water globe on the right button; the panel shows it at the next tick
    hud_update(0.05f);
    EXPECT_EQ(player->spells[1], spell_grid[1]);
    EXPECT_STREQ(hud_spell_panel_right->findByName(".normal")->text.c_str(), "Castle");
    hud_update(0.05f);
    EXPECT_STREQ(hud_spell_panel_right->findByName(".normal")->text.c_str(), "Water globe");

    click(1, 3);  // an empty entry
    click(2, 8);
    hud_check_ctrl(0);
    EXPECT_EQ(player->spells[0], spell_grid[7]);
    EXPECT_EQ(player->spells[1], spell_grid[1]);

    // Pressed on one button, dragged over frames and released on another: no click.
    int x0, y0, x1, y1;
    gridButtonCentre(0, &x0, &y0);
    gridButtonCentre(2, &x1, &y1);
    hud_input_move(x0, y0);
    hud_input_mouse(true, 1, x0, y0);
    hud_check_ctrl(0);
    hud_input_move(x1, y1);
    hud_check_ctrl(0);
    hud_input_mouse(false, 1, x1, y1);
    hud_check_ctrl(0);
    EXPECT_EQ(player->spells[0], spell_grid[7]);

    // With the grid closed its buttons take no clicks.
    hud_input_ctrl(false);
    hud_check_ctrl(0);
    click(1, 0);
    hud_check_ctrl(0);
    EXPECT_EQ(player->spells[0], spell_grid[7]);
}

TEST_F(HudGame, commands_that_name_no_grid_entry_change_nothing)
{
    for (int id : {99, 110, 100000, 5}) {
        SCOPED_TRACE(id);
        GuiCommandEvent command(id, 1, game_screen->root);
        EXPECT_EQ(gui_dispatch(&command, game_screen->root, GUI_DISPATCH_BUBBLE, nullptr), 1);
        EXPECT_EQ(player->spells[0], spell_grid[0]);
    }
    // Without a player a grid command is still taken, and nothing happens.
    cur_player = nullptr;
    GuiCommandEvent command(101, 2, game_screen->root);
    EXPECT_EQ(gui_dispatch(&command, game_screen->root, GUI_DISPATCH_BUBBLE, nullptr), 1);
    cur_player = player;
    EXPECT_EQ(player->spells[1], spell_grid[9]);
}

TEST(hud, does_nothing_before_init_and_after_close)
{
    RecordingGuiRenderer renderer(640, 480, 16);
    gui_renderer = &renderer;
    hud_init();
    hud_close();
    EXPECT_EQ(game_screen, nullptr);
    hud_update(0.05f);
    hud_relayout();
    hud_render(0);
    EXPECT_FALSE(hud_check_ctrl(0));
    EXPECT_TRUE(renderer.calls.empty());
}
