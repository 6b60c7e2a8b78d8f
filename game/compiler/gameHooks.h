#pragma once
// The calls the game objects make to the layers above them (camera, new world, tick state, HUD). The game
// implements them; the simulation tests link recording stand-ins.
#include "core/math.h"

// Zoom and motion back to rest; the player is put at the camera position.
void reset_view();
// Replaces the world; the player object, its spell bar and the HUD survive it.
void new_world();
// The full-screen flash colour (r, g, b, alpha) that the tick fades.
extern float4 flash_color;
// The HUD's spell grid is open: the player neither casts nor respawns.
extern bool spell_select_mode;
// The camera of the last frame: rows right, up, forward, position (view_center is its position row).
extern float4x4 camera_matrix;
