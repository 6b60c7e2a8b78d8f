// The root of the object family: construction into the registries, kill, the purge and the mass kills.
#include "game/compiler/gameobj.h"
#include "game/compiler/player.h"
#include "korv/log.h"
#include "misc/qz_heap.h"

DynArray<GameObj*> GameObj::instances;
DynArray<Spell*> Spell::instances;
// Filled by BaseObject::kill and emptied by purge_killed, which owns the deletion of whatever is
// queued here.
DynArray<BaseObject*> kill_list;
Player* cur_player = nullptr;

static bool update_pass_running = false;

bool in_update_pass() { return update_pass_running; }

// Running out of memory ends the program here, so code that creates objects need not test for
// null.
void* BaseObject::operator new(size_t size) {
  void* p = heap_realloc(nullptr, size);
  if (!p) fatal_error("Not enough memory");
  return p;
}

void BaseObject::operator delete(void* p) { heap_free(p); }

// The flag is set before onKill runs, so a kill that comes back to the same object from there
// returns at once and the object is queued, and later deleted, a single time. The memory stays
// valid until the purge, which lets a method go on using its object after calling kill.
void BaseObject::kill() {
  if (killed) return;
  killed = 1;
  kill_list.push(this);
  onKill();
}

GameObj::GameObj() { instances.push(this); }

// An override that does not call this one must call leaveGrid itself, or the grid would keep a
// pointer to a deleted object.
void GameObj::onKill() { leaveGrid(); }

[[noreturn]] static void pure_call(const char* cls, const char* op) {
  fatal_error("pure virtual call %s::%s()", cls, op);
}

// The slots a class must override before anything calls them.
#define GAMEOBJ_STUB(ret, name, params) \
  ret GameObj::name params { pure_call("GameObj", #name); }
#define GAMEOBJ_STUB_CONST(ret, name, params) \
  ret GameObj::name params const { pure_call("GameObj", #name); }

// One row per virtual operation that GameObj declares without a body. A new one needs its row
// here, in the CONST form for a const method, or the program does not link.
GAMEOBJ_STUB(void, reset, ())
GAMEOBJ_STUB_CONST(float, maxMana, ())
GAMEOBJ_STUB(float, manaRatio, ())
GAMEOBJ_STUB(bool, consumeMana, (float))
GAMEOBJ_STUB_CONST(float, distToCastle, ())
GAMEOBJ_STUB(void, updateControl, (float, float, float4&, const float4x4&, int))
GAMEOBJ_STUB(void, update, (float))
GAMEOBJ_STUB(void, setSpell, (int, Spell*))
GAMEOBJ_STUB(void, onDamage, (float))
GAMEOBJ_STUB(void, onDeath, ())
GAMEOBJ_STUB(void, onCastleDestroyed, ())
GAMEOBJ_STUB_CONST(float4, getPos, ())
GAMEOBJ_STUB(void, setPos, (float4))
GAMEOBJ_STUB_CONST(float, healthRatio, ())
GAMEOBJ_STUB(void, addDamage, (float))
GAMEOBJ_STUB_CONST(bool, isDead, ())
GAMEOBJ_STUB_CONST(bool, isAlive, ())
GAMEOBJ_STUB_CONST(float4, interpPos, (float))
GAMEOBJ_STUB_CONST(float, getRadius, ())
GAMEOBJ_STUB_CONST(bool, testBallColl, (float4, float))
GAMEOBJ_STUB_CONST(bool, collideBall, (float4, float, float4*))
GAMEOBJ_STUB_CONST(float4, calcLandDepth, ())
GAMEOBJ_STUB_CONST(bool, collideWithObjects, (float4*))
GAMEOBJ_STUB_CONST(bool, collidesWithGround, ())
GAMEOBJ_STUB(void, collide, (float4, float))
GAMEOBJ_STUB(void, placeOnGround, ())
GAMEOBJ_STUB(void, updatePos, (float))
GAMEOBJ_STUB(void, renderDebug, (float, float))
GAMEOBJ_STUB(void, onHitObject, (GameObj*))
GAMEOBJ_STUB(void, onHitGround, ())
GAMEOBJ_STUB(float4, calcTargetPos, ())
GAMEOBJ_STUB(void, updateLogic, (float))
GAMEOBJ_STUB(void, onHit, (float4))
GAMEOBJ_STUB(void, forceChainPos, ())
GAMEOBJ_STUB(void, renderShadow, (float, float))
GAMEOBJ_STUB(void, render, (float, float))
GAMEOBJ_STUB(float4, updateMoveTo, (float4, float, float))
GAMEOBJ_STUB(void, setPlayer, (Player*))
GAMEOBJ_STUB(void, killTrails, ())
GAMEOBJ_STUB(float, consumed, ())
GAMEOBJ_STUB(void, setAmount, (float))
GAMEOBJ_STUB(void, addMana, (float))

#undef GAMEOBJ_STUB
#undef GAMEOBJ_STUB_CONST

Spell::Spell() { instances.push(this); }

bool Spell::payCost() { return cur_player ? cur_player->consumeMana(manaCost()) : true; }

void Spell::castSpell(float4, float4, GameObj*) { pure_call("Spell", "castSpell"); }

void update_objects(float dt) {
  struct PassFlag {
    PassFlag() { update_pass_running = true; }
    ~PassFlag() { update_pass_running = false; }
  };
  {
    // The inner block ends the flag's life before purge_killed is called, which asserts that no
    // pass is running.
    PassFlag pass;
    update_class_lists(dt);
  }
  purge_killed();
}

void purge_killed() {
  // A purge inside the pass would pull objects out from under the list walk.
  ASSERT(!in_update_pass());
  if (kill_list.empty()) return;
  // The registries are cleaned before anything is deleted: purge_list reads the killed flag
  // through the stored pointers, and an entry left behind would point to freed memory.
  purge_list(GameObj::instances);
  purge_class_lists();
  purge_list(Spell::instances);
  for (int i = 0; i < kill_list.size(); i++) delete kill_list[i];
  kill_list.clear();
}

void kill_all_objects() {
  ASSERT(!in_update_pass());
  // Told first, while the old world's objects still exist.
  if (cur_player) cur_player->onCastleDestroyed();
  // By index with the count read anew: objects that the kills create (mana scattered by a dying castle)
  // are appended and killed by the same walk, so nothing of the old world survives into the new one.
  kill_list_except(GameObj::instances, cur_player);
  // An object already killed by the walk above returns from kill at once, so being in both kinds
  // of list does no harm.
  kill_object_class_lists(cur_player);
  purge_killed();
}

void destroy_all_objects() {
  // With cur_player cleared, the mass kill below spares nobody and skips the onCastleDestroyed
  // call. The player object itself stays allocated until the purge, so a dying castle can still
  // reach it through its owner reference.
  if (cur_player) cur_player->kill();
  cur_player = nullptr;
  kill_all_objects();
  purge_killed();
}
