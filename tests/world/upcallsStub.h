#pragma once
// Recording stand-ins for the calls the world makes to the game.
#include <vector>

#include "core/math.h"

struct BuildingTileCall {
  int x, z;
};

extern std::vector<float4> camera_pos_calls;
extern std::vector<BuildingTileCall> building_tile_calls;
