#pragma once
// Recording stand-ins for what the world's drawing reads from the game and calls on it.
#include <vector>

struct BuildingTileCall {
  int x, z;
};
extern std::vector<BuildingTileCall> building_tile_calls;
