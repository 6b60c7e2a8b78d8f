#include "tests/world/upcallsStub.h"

#include "korv/timer.h"
#include "world/hmUpcalls.h"
#include "world/hmap.h"

std::vector<float4> camera_pos_calls;
std::vector<BuildingTileCall> building_tile_calls;

float4 view_center;
int cfg_gfx_quality = 1;

void set_camera_pos(float4 pos) { camera_pos_calls.push_back(pos); }
void add_building_tile(const GroundCell*, int x, int z) { building_tile_calls.push_back({x, z}); }

// The world times its work; the timer needs its rate before the first conversion.
static const bool timer_ready = (timer_init(), true);
