/*
 * Fills a new world with stones and sometimes with hidden water sources, whose flow is simulated
 * before play, then spawns the portal and wyverns as play goes on. walk_map cuts the map into
 * square cells for a visitor, which scatters the stones. The draws share game_rnd, so reordering
 * them changes the world that results.
 */
#include "game/compiler/population.h"
#include "core/rnd.h"
#include "game/compiler/castle.h"
#include "game/compiler/player.h"
#include "game/compiler/portal.h"
#include "game/compiler/spells.h"
#include "game/compiler/staticObjects.h"
#include "game/compiler/wyvern.h"
#include "world/hmUpcalls.h"
#include "world/hmWater.h"
#include "world/hmap.h"

float wyvern_timer = WYVERN_INTERVAL;
int wyverns_spawned = 0;
bool monsters_enabled = true;

static const float PRESIM_STEP = 0.05f;
static const int LOADING_REDRAW_STEPS = 20;

void GenMapCellPoints::visitCell(float x, float z, float size) {
  for (int i = 0; i < count; i++) {
    const float u1 = game_rnd.uniform();
    const float u2 = game_rnd.uniform();
    target->visitPoint(x + u1 * size, z + u2 * size);
  }
}

void walk_map(int level, IWalkMapGrid* visitor) {
  // The cell size is 2 to the power of level: 3 gives 32 x 32 cells of 8 units, -1 gives cells of
  // half a unit.
  if (level > 8) level = 8;
  if (level < -4) level = -4;
  if (level >= 0) {
    const int size = 1 << level;
    for (int z = 0; z < HMAP_SIZE; z += size)
      for (int x = 0; x < HMAP_SIZE; x += size) visitor->visitCell(float(x), float(z), float(size));
  } else {
    const int n = 1 << -level;
    const float size = 1.0f / float(n);
    for (int j = 0; j < HMAP_SIZE * n; j++)
      for (int i = 0; i < HMAP_SIZE * n; i++) visitor->visitCell(float(i) * size, float(j) * size, size);
  }
}

void create_player() {
  cur_player = new Player(float4(0.0f, 0.0f, 0.0f, 1.0f));
  init_spell_bar();
}

// A source or sink at a random point: z from the first draw, x from the second.
static void add_hidden_source(float amount) {
  const float u1 = game_rnd.uniform();
  const float u2 = game_rnd.uniform();
  if (WaterSource* s = add_water_source(float4(u2 * 256.0f, 0.0f, u1 * 256.0f, 1.0f), 3.0f, amount))
    s->hideMarker = true;
}

void populate_world() {
  wyverns_spawned = 0;
  PlaceObject<Stone1StaticObject> placeStone;
  GenMapCellPoints stones(&placeStone, 1);
  walk_map(3, &stones);

  // About 70% of worlds stop here, with neither hidden sources nor the water simulation.
  if (!(double(game_rnd.uniform()) < 0.3)) return;
  const int groups = int(game_rnd.next() & 3) + 1;
  for (int g = 0; g < groups; g++) {
    // One source of 5 against three sinks of 5, so the amounts of a group sum to -10.
    add_hidden_source(5.0f);
    for (int k = 0; k < 3; k++) add_hidden_source(-5.0f);
  }
  if (game_rnd.uniform() < 0.5f) {
    const float u = game_rnd.uniform();
    hm_add_water_everywhere(1.0f + 4.0f * u);
  }

  int redraw = 0;
  for (float s = 0.0f; s < PRESIM_SECONDS; s += PRESIM_STEP) {
    if (redraw == 0) {
      show_loading_screen("Simulating water", s / PRESIM_SECONDS);
      // One step draws and the next 20 count down, so the screen is redrawn every 21 steps, or
      // 1.05 simulated seconds.
      redraw = LOADING_REDRAW_STEPS;
    } else {
      redraw--;
    }
    // A source merged away (killed) adds nothing; it waits only for the purge.
    for (int i = 0; i < WaterSource::instances.size(); i++) {
      WaterSource* w = WaterSource::instances[i];
      if (!w->isKilled()) w->update(PRESIM_STEP);
    }
    hm_simulate_water(PRESIM_STEP);
  }
}

static const CastleObject* player_castle() {
  if (!cur_player) return nullptr;
  // The reference is typed GameObj, so this cast relies on only a CastleObject being stored in it.
  return static_cast<const CastleObject*>(cur_player->castle.get());
}

bool portal_ready() {
  const CastleObject* c = player_castle();
  return c && c->mana >= PORTAL_MANA;
}

void update_spawner(float dt) {
  const CastleObject* castle = player_castle();
  const bool full = castle && castle->mana >= PORTAL_MANA;
  if (full && WorldPortal::instances.empty()) {
    const float u1 = game_rnd.uniform();
    const float u2 = game_rnd.uniform();
    new WorldPortal(float4(u2 * 256.0f, -100.0f, u1 * 256.0f, 1.0f));
  }

  int alive = 0;
  // A dead wyvern still in the list does not count towards the limit.
  for (int i = 0; i < WyvernMonster::instances.size(); i++) alive += WyvernMonster::instances[i]->isAlive();

  // At the limit the timer is reset, not paused, so a full interval follows once the number drops.
  // The tick that runs it out also returns; spawning waits for the next call.
  if (wyvern_timer > 0.0f) {
    wyvern_timer -= dt;
    // The countdown waits while the limit is reached.
    if (alive >= MAX_LIVE_WYVERNS) wyvern_timer = WYVERN_INTERVAL;
    return;
  }
  // A refusal leaves the timer expired, so the test repeats each call and a wyvern can appear as
  // soon as nothing blocks it.
  if (alive >= MAX_LIVE_WYVERNS || !monsters_enabled || full || wyverns_spawned >= MAX_WYVERNS_PER_WORLD) return;
  const int x = int(game_rnd.next() & 255);
  const int z = int(game_rnd.next() & 255);
  // Under the ground: its terrain avoidance lifts it out.
  new WyvernMonster(float4(float(x), hm_height[z * HMAP_SIZE + x] - 10.0f, float(z), 1.0f));
  wyverns_spawned++;
  wyvern_timer = WYVERN_INTERVAL;
}

void toggle_monsters() {
  monsters_enabled = !monsters_enabled;
  if (monsters_enabled) return;
  // The forward loop relies on kill leaving the entry in instances; removal at once would make it
  // skip wyverns.
  for (int i = 0; i < WyvernMonster::instances.size(); i++) WyvernMonster::instances[i]->kill();
}
