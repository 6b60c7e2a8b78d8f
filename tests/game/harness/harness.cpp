/*
 * Builds small terrain and water worlds, steps them without drawing, and checks that objects and
 * grid still agree. Globals the game objects read are defined here, and calls to reset_view and
 * new_world are counted in upcalls. A SimWorld test starts with reset_game_state, lays its own
 * land over the flat default, advances it with sim_tick, and is emptied again by TearDown.
 */
#include "harness.h"
#include <cstring>
#include "core/rnd.h"
#include "game/compiler/gameHooks.h"
#include "game/compiler/gameobj.h"
#include "game/compiler/objGrid.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/shadows.h"
#include "game/trailFx.h"
#include "korv/input.h"
#include "world/hmap.h"

// The frame's and the game's globals that the objects read.
float4 view_center(128.0f, 0.0f, 128.0f, 1.0f);
float4 flash_color;
bool spell_select_mode = false;
float4x4 camera_matrix = float4x4::identity();
float4x4 view_proj = float4x4::identity();
float4 view_proj_extent(1.0f, 1.0f, 1.0f, 0.0f);
float4 sun_dir_blend(0.0f, 1.0f, 0.0f, 0.0f);

int screen_width = 1280;
int screen_height = 720;

UpcallLog upcalls;
float4 harness_camera_pos(128.0f, 0.0f, 128.0f, 1.0f);

void reset_view() {
  upcalls.resetView++;
  if (cur_player) cur_player->setPos(harness_camera_pos);
}

// The minimal new world: the old objects go, the player is reset, every trail dies. The land stays.
void new_world() {
  upcalls.newWorld++;
  kill_all_objects();
  if (cur_player) cur_player->reset();
  trails_reset();
}

// Height and target height get the same value, so fresh land has no difference left to relax.
static void set_cell(int x, int z, float h, float water) {
  const int i = hm_index(x, z);
  hm_height[i] = h;
  hm_target_height[i] = h;
  hm_water[i] = WaterCell{water, 0.0f, 0.0f, 0.0f};
}

void world_flat(float h) {
  hm_clear();
  for (int z = 0; z < HMAP_SIZE; z++)
    for (int x = 0; x < HMAP_SIZE; x++) set_cell(x, z, h, 0.0f);
}

void world_slope(float slope) {
  hm_clear();
  for (int z = 0; z < HMAP_SIZE; z++)
    for (int x = 0; x < HMAP_SIZE; x++) {
      // Clamping x keeps both ends flat: with slope 0.5, x = 10 gives 0, x = 100 gives 18, and x =
      // 250 gives 64.
      const int cx = x < 64 ? 64 : x > 192 ? 192 : x;
      set_cell(x, z, slope * float(cx - 64), 0.0f);
    }
}

void world_basin(int x0, int z0, int x1, int z1, float rimHeight, float floorHeight, float waterLevel) {
  hm_clear();
  for (int z = 0; z < HMAP_SIZE; z++)
    for (int x = 0; x < HMAP_SIZE; x++) {
      const bool inside = x >= x0 && x < x1 && z >= z0 && z < z1;
      const float h = inside ? floorHeight : rimHeight;
      // Water is stored as depth over the land: level -1 over a floor at -4 is 3 deep, while a rim
      // at 0 stays dry. A level above the rim floods the rim too.
      set_cell(x, z, h, waterLevel > h ? waterLevel - h : 0.0f);
    }
}

float surface_at(int x, int z) {
  const int i = hm_index(x, z);
  return hm_height[i] + hm_water[i].depth;
}

double total_water() {
  double sum = 0.0;
  for (const WaterCell& w : hm_water) sum += w.depth;
  return sum;
}

void sim_tick() {
  // Objects go last, so they meet the land and trails of this tick.
  hm_relax_heights(TICK);
  trails_update(TICK);
  update_objects(TICK);
}

void sim_ticks(int n) {
  for (int i = 0; i < n; i++) sim_tick();
}

std::string grid_violation() {
  int filed = 0;
  for (GameObj* obj : GameObj::instances) {
    const int c = obj->getGridCell();
    if (c < 0) continue;
    // This bound must hold before c indexes obj_grid below.
    if (c >= OBJ_GRID_CELLS) return std::string(obj->className()) + " names a cell past the grid";
    if (obj->isKilled()) return std::string("killed ") + obj->className() + " is still in the grid";
    int seen = 0;
    for (GameObj* o : obj_grid[c]) seen += o == obj;
    if (seen != 1) return std::string(obj->className()) + " is in its cell " + std::to_string(seen) + " times";
    filed++;
  }
  // The loop only proves that filed objects are where they say. Comparing totals finds the rest,
  // such as an entry whose object has a negative cell.
  if (filed != grid_population()) return "the grid holds objects whose gridCell does not name their cell";
  return "";
}

int grid_population() {
  int n = 0;
  for (const auto& cell : obj_grid) n += cell.size();
  return n;
}

void DebugCapture::drawBatch(DebugVisPrim prim, const DebugVertex* v, int primCount) {
  // Four triangles copy 12 vertices; four of any other primitive copy 8.
  const int per = prim == DEBUG_VIS_TRIANGLES ? 3 : 2;
  draws.push_back(Draw{prim, std::vector<DebugVertex>(v, v + per * primCount)});
}

// Spells live until the program ends; between tests they are killed and purged like everything else.
static void purge_everything() {
  destroy_all_objects();
  for (Spell* s : Spell::instances) s->kill();
  purge_killed();
}

void reset_game_state() {
  // Purging comes before the log is cleared, so calls made by dying objects don't count towards
  // the next test.
  purge_everything();
  trails_reset();
  shadows_begin_frame();
  // A fixed seed makes a test's random sequence independent of the tests run before it.
  game_rnd.state = 12345;
  upcalls = UpcallLog{};
  flash_color = float4::zero();
  spell_select_mode = false;
  memset(key_table, 0, sizeof key_table);
  camera_matrix = float4x4::identity();
  view_center = float4(128.0f, 0.0f, 128.0f, 1.0f);
  // The director stays quiet unless a test is about it.
  monsters_enabled = false;
  wyvern_timer = WYVERN_INTERVAL;
  wyverns_spawned = 0;
  harness_camera_pos = float4(128.0f, 0.0f, 128.0f, 1.0f);
  debug_vis_set_backend(nullptr);
  world_flat(0.0f);
}

void SimWorld::TearDown() {
  purge_everything();
  EXPECT_EQ(grid_population(), 0) << "objects left in the grid after the world was emptied";
  EXPECT_EQ(GameObj::instances.size(), 0);
  EXPECT_EQ(Spell::instances.size(), 0);
}
