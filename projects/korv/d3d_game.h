#pragma once
// What the renderer calls above itself, defined by the program (the game) and by recording stand-ins in tests.

// Draws the scene of one frame inside the renderer's scene bracket; lag is the time since the last tick (s).
void game_render(float lag);
// After every successful device reset, with the new screen size already set.
void game_on_resize();
// Draws the loading screen's message and progress (the font module); called inside a scene bracket.
void draw_loading_screen();

// Settings the game's loader writes before init_d3d.
extern bool cfg_vsync;
extern bool cfg_msaa;         // always false in the game
extern bool cfg_no_scene_rt;  // always true in the game
