// The order in which the object pass updates the class lists, which is also the declaration order of the
// game-object classes, and the spell classes. Every class list appears here exactly once.
#include "game/compiler/manaBall.h"
#include "game/compiler/missiles.h"
#include "game/compiler/player.h"
#include "game/compiler/staticObjects.h"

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
  X(Stone1StaticObject)        \
  X(ManaBall)

#define SPELL_CLASSES(X)

void update_class_lists(float dt) {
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

void kill_object_class_lists(const GameObj* spared) {
#define X(Class) kill_list_except(Class::instances, spared);
  GAME_OBJECT_CLASSES(X)
#undef X
}
