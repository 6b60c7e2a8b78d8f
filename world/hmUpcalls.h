#pragma once
// The few calls the world makes to the layers above it. The game implements set_camera_pos and
// add_building_tile (and defines view_center, see hmap.h); the engine implements show_loading_screen.
#include "core/math.h"

struct GroundCell;

// Places the camera without interpolation (generation's start height after recentring).
void set_camera_pos(float4 pos);
// One building tile for the building cell at world cell (x, z), met while the land is prepared for drawing.
void add_building_tile(const GroundCell* cell, int x, int z);
// Draws and presents the loading screen at once; progress < 0 draws no bar.
void show_loading_screen(const char* message, float progress);

// The game's graphics quality setting: 1 high, 0 low.
extern int cfg_gfx_quality;
