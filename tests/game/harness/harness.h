#pragma once
// The simulation harness for game-object tests: small world fixtures, the tick without a renderer, and
// recording stand-ins for the calls that go up to the game (reset_view, new_world, flash_color, the HUD's
// spell grid, the frame's view). Every test that derives from SimWorld starts from an empty world and
// leaves none behind.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/math.h"
#include "korv/debugVis.h"

constexpr float TICK = 0.05f;

// --- world fixtures (terrain in hm_height and hm_target_height alike, water in hm_water) ---

// Flat land at height h, dry.
void world_flat(float h);
// A plane rising along +x by `slope` per unit between x = 64 and x = 192, flat outside.
void world_slope(float slope);
// Flat land at rimHeight with a square pit of floorHeight over [x0, x1) x [z0, z1), filled with water up to
// waterLevel.
void world_basin(int x0, int z0, int x1, int z1, float rimHeight, float floorHeight, float waterLevel);
// The surface height (land plus water) at cell (x, z).
float surface_at(int x, int z);
// Sum of all water depths.
double total_water();

// --- the upward calls, recorded ---
struct UpcallLog {
  int resetView = 0;
  int newWorld = 0;
};
extern UpcallLog upcalls;
// Where reset_view puts the player (the camera position of the stand-in).
extern float4 harness_camera_pos;

// --- the tick ---
// One tick of the world and the objects: the terrain relaxes, trails drift, the object pass runs.
void sim_tick();
void sim_ticks(int n);

// --- invariants ---
// Every object is in the cell its gridCell names, exactly once, no killed object is in the grid, and no
// cell holds anything else. Empty string when all holds, else the first violation.
std::string grid_violation();
int grid_population();

// Debug drawing captured per batch draw.
class DebugCapture : public DebugVisBackend {
 public:
  struct Draw {
    DebugVisPrim prim;
    std::vector<DebugVertex> verts;
  };
  std::vector<Draw> draws;
  int begins = 0, ends = 0;
  void beginBatch() override { begins++; }
  void drawBatch(DebugVisPrim prim, const DebugVertex* v, int primCount) override;
  void endBatch() override { ends++; }
};

// Resets everything the objects touch: objects and spells purged, grid checked empty, trails reset, the
// random generator reseeded, the upcall log and the frame's view cleared, the director's wyverns off
// (monsters_enabled false; its timer and count at their start), a flat world at height 0.
void reset_game_state();

class SimWorld : public ::testing::Test {
 protected:
  void SetUp() override { reset_game_state(); }
  void TearDown() override;
};
