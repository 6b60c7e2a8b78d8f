/*
 * Carries out the two casts that are more than a thrown missile, and fills the spell bar. Both
 * casts test their conditions, take the cost through payCost and then act, so a cast refused by an
 * earlier test costs nothing. init_spell_bar also hands two of its spells to cur_player, so the
 * player has to exist by then for the buttons to be set.
 */
#include "game/compiler/spells.h"
#include <cfloat>
#include "game/compiler/castle.h"
#include "game/compiler/gameHooks.h"
#include "game/compiler/missiles.h"
#include "game/compiler/player.h"
#include "game/compiler/portal.h"

DynArray<FireballSpell*> FireballSpell::instances;
DynArray<WaterballSpell*> WaterballSpell::instances;
DynArray<FaultSpell*> FaultSpell::instances;
DynArray<HouseSpell*> HouseSpell::instances;
DynArray<CraterSpell*> CraterSpell::instances;
DynArray<HillSpell*> HillSpell::instances;
DynArray<PitSpell*> PitSpell::instances;
DynArray<WaterSourceSpell*> WaterSourceSpell::instances;
DynArray<WaterSinkSpell*> WaterSinkSpell::instances;
DynArray<CastleSpell*> CastleSpell::instances;
DynArray<UsePortalSpell*> UsePortalSpell::instances;

int spell_grid_rows = 2;
int spell_grid_cols = 5;
Spell* spell_grid[SPELL_GRID_ENTRIES];

CastleSpell::CastleSpell() {
  displayName = "Castle";
  instances.push(this);
}

void CastleSpell::castSpell(float4 start, float4 dir, GameObj* caster) {
  Player* p = cur_player;
  if (!p || p->castleMissile.get()) return;
  if (!payCost()) return;
  if (p->castle.get()) return;
  (new CastleMissile(start, dir, caster))->setPlayer(p);
}

UsePortalSpell::UsePortalSpell() {
  displayName = "Use portal";
  instances.push(this);
}

void UsePortalSpell::castSpell(float4 start, float4, GameObj*) {
  const WorldPortal* nearest = nullptr;
  float best = FLT_MAX;
  for (int i = 0; i < WorldPortal::instances.size(); i++) {
    const WorldPortal* portal = WorldPortal::instances[i];
    const float d = length_sq3(portal->pos - start).getX();
    // Distances stay squared, so the range test below compares with 20 x 20 = 400; a portal
    // exactly 20 units away still works.
    if (d <= best) {
      best = d;
      nearest = portal;
    }
  }
  if (!nearest || best > USE_PORTAL_RANGE * USE_PORTAL_RANGE) return;
  if (!payCost()) return;
  reset_view();
  new_world();
  // Placing comes after new_world because the player must stand on the new land, not at a height
  // taken from the old one.
  if (cur_player) cur_player->placeOnGround();
}

void init_spell_bar() {
  for (int i = 0; i < spell_grid_rows * spell_grid_cols; i++) spell_grid[i] = nullptr;
  spell_grid[0] = new FireballSpell;
  spell_grid[1] = new WaterballSpell;
  spell_grid[2] = new FaultSpell;
  // The indices assume 5 columns: 6 is row 1, column 1, and 9 is row 1, column 4. Entries 3, 4, 5
  // and 8 stay null.
  spell_grid[6] = new WaterSinkSpell;
  spell_grid[7] = new UsePortalSpell;
  spell_grid[9] = new CastleSpell;
  if (cur_player) {
    cur_player->spells[0] = spell_grid[0];
    cur_player->spells[1] = spell_grid[9];
  }
}
