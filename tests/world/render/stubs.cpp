/*
 * Gives the world's drawing code the globals and functions it links to; the functions do nothing,
 * except that add_building_tile appends its cell position to building_tile_calls, which grows
 * until a test clears it.
 */
#include "stubs.h"

#include "core/math.h"
#include "korv/meshCache.h"
#include "world/hmap.h"

struct Texture;

std::vector<BuildingTileCall> building_tile_calls;

float4 view_center;
float4x4 camera_matrix = float4x4::identity();
Texture* scene_image;
float4 flash_color_frame;
bool cfg_antialias = false;
bool cfg_postfx = false;
int cfg_gfx_quality = 0;
int cfg_land_shadows = 2;
bool cfg_vsync = false;
bool cfg_msaa = false;
bool cfg_no_scene_rt = true;

void set_camera_pos(float4) {}
void add_building_tile(const GroundCell*, int x, int z) { building_tile_calls.push_back({x, z}); }
void game_render(float) {}
void game_on_resize() {}
void unload_all_meshes() {}  // no meshes in the world's drawing
