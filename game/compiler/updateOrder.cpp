// The order in which the object pass updates the class lists, which is also the declaration order of the
// game-object classes, and the spell classes. Every class list appears here exactly once.
#include "game/compiler/castle.h"
#include "game/compiler/gatherer.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/missiles.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/compiler/portal.h"
#include "game/compiler/spells.h"
#include "game/compiler/staticObjects.h"
#include "game/compiler/wyvern.h"

// The order is behaviour: Fireball comes before WyvernMonster, so wyverns test fireballs that have
// already been updated in this tick. A class added here needs a static instances list, and is then
// updated, purged and killed with the others.
#define GAME_OBJECT_CLASSES(X) \
  X(Player)                    \
  X(WaterSource)               \
  X(Fireball)                  \
  X(Waterball)                 \
  X(FaultMissile)              \
  X(HouseMissile)              \
  X(CraterMissile)             \
  X(HillMissile)               \
  X(PitMissile)                \
  X(WaterSourceMissile)        \
  X(WaterSinkMissile)          \
  X(WyvernMonster)             \
  X(Stone1StaticObject)        \
  X(ManaGatherer)              \
  X(CastleObject)              \
  X(CastleMissile)             \
  X(ManaBall)                  \
  X(WorldPortal)

// Kept apart from the objects because spells take part in the purge but not in the updates or in
// kill_object_class_lists.
#define SPELL_CLASSES(X) \
  X(FireballSpell)       \
  X(WaterballSpell)      \
  X(FaultSpell)          \
  X(HouseSpell)          \
  X(CraterSpell)         \
  X(HillSpell)           \
  X(PitSpell)            \
  X(WaterSourceSpell)    \
  X(WaterSinkSpell)      \
  X(CastleSpell)         \
  X(UsePortalSpell)

void update_class_lists(float dt) {
  // Runs before the lists, so a wyvern created here is already in WyvernMonster::instances when
  // that list is updated.
  update_spawner(dt);
#define X(Class) update_list(Class::instances, dt);
  GAME_OBJECT_CLASSES(X)
#undef X
}

void purge_class_lists() {
#define X(Class) purge_list(Class::instances);
  GAME_OBJECT_CLASSES(X)
  SPELL_CLASSES(X)
#undef X
}

// The spared object can be of any listed class, so the same pointer goes to every list.
void kill_object_class_lists(const GameObj* spared) {
#define X(Class) kill_list_except(Class::instances, spared);
  GAME_OBJECT_CLASSES(X)
#undef X
}
