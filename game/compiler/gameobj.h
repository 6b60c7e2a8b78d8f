#pragma once
// The game-object family: BaseObject (weak-reference target with a kill flag), GameObj with its virtual
// operations, the Spell branch, the constant kind sets, the registries and deferred deletion.
//
// Objects are created with new (on the program heap, through the family's own operator new), register
// themselves in GameObj::instances (or Spell::instances) and in their class list, and are never deleted
// directly: BaseObject::kill queues them in kill_list and purge_killed deletes them once per tick.
#include <cstddef>
#include <cstdint>
#include "cont/qz_dynArray.h"
#include "cont/qz_weakRef.h"
#include "core/math.h"

class GameObj;
class Player;
class Spell;

// --- kind sets --------------------------------------------------------------------------------------------
// Class identity is tested with these constant 64-bit sets, never with run-time type information.

template <class... Bits>
constexpr uint64_t kind_set(Bits... bits) {
  return (uint64_t(0) | ... | (uint64_t(1) << bits));
}
// Bits outside 0..63 are in no set.
constexpr bool kind_set_has(uint64_t set, int bit) { return bit >= 0 && bit < 64 && ((set >> bit) & 1) != 0; }

// Traits the system tests.
constexpr int KIND_GAME_OBJECT = 1;
constexpr int KIND_IN_GRID = 2;         // files itself in obj_grid at the end of its update
constexpr int KIND_HEALTH = 3;          // onDamage, onDeath, healthRatio .. isAlive
constexpr int KIND_POSITION = 4;        // getPos, setPos, interpPos
constexpr int KIND_PUSHABLE = 10;       // with KIND_BALL: pushed by collideWithObjects
constexpr int KIND_BALL = 12;           // getRadius .. placeOnGround
constexpr int KIND_DEBUG_DRAWN = 13;    // walked by the debug pass
constexpr int KIND_SPELL = 27;
constexpr int KIND_RENDERED = 38;       // walked by the render pass
constexpr int KIND_SHADOW = 39;         // walked by the shadow pass
constexpr int KIND_MANA_BALL = 45;

constexpr uint64_t KINDS_GAMEOBJ = kind_set(1);
constexpr uint64_t KINDS_MISSILE = kind_set(1, 2, 4, 6, 7, 9, 11, 12, 13, 14, 15);
constexpr uint64_t KINDS_PLAYER = kind_set(1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 16);
constexpr uint64_t KINDS_WATER_SOURCE = kind_set(1, 2, 4, 6, 9, 13, 17);
constexpr uint64_t KINDS_FIREBALL = KINDS_MISSILE | kind_set(18);
constexpr uint64_t KINDS_WATERBALL = KINDS_MISSILE | kind_set(19);
constexpr uint64_t KINDS_FAULT_MISSILE = KINDS_MISSILE | kind_set(20);
constexpr uint64_t KINDS_HOUSE_MISSILE = KINDS_MISSILE | kind_set(21);
constexpr uint64_t KINDS_CRATER_MISSILE = KINDS_MISSILE | kind_set(22);
constexpr uint64_t KINDS_HILL_MISSILE = KINDS_MISSILE | kind_set(23);
constexpr uint64_t KINDS_PIT_MISSILE = KINDS_MISSILE | kind_set(24);
constexpr uint64_t KINDS_WATER_SOURCE_MISSILE = KINDS_MISSILE | kind_set(25);
constexpr uint64_t KINDS_WATER_SINK_MISSILE = KINDS_MISSILE | kind_set(26);
constexpr uint64_t KINDS_SPELL = kind_set(27);
// The nine missile spells, in the order Fireball, Waterball, Fault, House, Crater, Hill, Pit, WaterSource,
// WaterSink: {27, 28 + i}.
constexpr uint64_t kinds_missile_spell(int i) { return KINDS_SPELL | (uint64_t(1) << (28 + i)); }
constexpr uint64_t KINDS_WYVERN = kind_set(1, 2, 3, 9, 13, 37, 38, 39);
constexpr uint64_t KINDS_STONE1 = kind_set(1, 2, 4, 6, 9, 38, 39, 40);
constexpr uint64_t KINDS_MANA_GATHERER = kind_set(1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 38, 39, 41);
constexpr uint64_t KINDS_CASTLE = kind_set(1, 2, 4, 6, 9, 42);
constexpr uint64_t KINDS_CASTLE_MISSILE = KINDS_MISSILE | kind_set(43);
constexpr uint64_t KINDS_CASTLE_SPELL = kind_set(27, 44);
constexpr uint64_t KINDS_MANA_BALL = kind_set(1, 2, 4, 6, 7, 9, 11, 12, 39, 45);
constexpr uint64_t KINDS_WORLD_PORTAL = kind_set(1, 2, 4, 6, 9, 39, 46);
constexpr uint64_t KINDS_USE_PORTAL_SPELL = kind_set(27, 47);

// --- the root ---------------------------------------------------------------------------------------------

class BaseObject : public WeakRefTarget {
 public:
  BaseObject() = default;
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;
  // The WeakRefTarget part clears every weak reference to the object afterwards.
  virtual ~BaseObject() = default;

  // Schedules the object for deletion by the next purge; a second call does nothing.
  virtual void kill();
  virtual void onKill() {}
  virtual const char* className() const { return "BaseObject"; }

  bool isKilled() const { return killed != 0; }

  // Game objects and spells live on the program heap.
  static void* operator new(size_t size);
  static void operator delete(void* p);

 private:
  int32_t killed = 0;
};

// --- game objects -----------------------------------------------------------------------------------------

class GameObj : public BaseObject {
 public:
  GameObj();

  // Leaves the object grid.
  void onKill() override;
  const char* className() const override { return "GameObj"; }
  virtual bool isKindOf(int bit) const { return kind_set_has(KINDS_GAMEOBJ, bit); }

  // Every operation below is, in GameObj itself, a stub that ends the program with
  // "pure virtual call GameObj::<name>()": a class must never have a slot called that it does not override.
  virtual void reset();
  virtual float maxMana() const;
  virtual float manaRatio();
  virtual bool consumeMana(float amount);
  virtual float distToCastle() const;
  // move: in, the wanted displacement of this tick; out, the displacement made. camera rows: right, up,
  // forward, position.
  virtual void updateControl(float dt, float step, float4& move, const float4x4& camera, int dash);
  virtual void update(float dt);
  virtual void setSpell(int slot, Spell* spell);
  virtual void onDamage(float amount);
  virtual void onDeath();
  virtual void onCastleDestroyed();
  virtual float4 getPos() const;
  virtual void setPos(float4 pos);
  virtual float healthRatio() const;
  virtual void addDamage(float amount);
  virtual bool isDead() const;
  virtual bool isAlive() const;
  // t: 0 at the previous tick's state, 1 at the current one.
  virtual float4 interpPos(float t) const;
  virtual float getRadius() const;
  virtual bool testBallColl(float4 centre, float radius) const;
  virtual bool collideBall(float4 centre, float radius, float4* push) const;
  // How far the lowest point lies below the land and water surface (positive: sunk in), in every lane.
  virtual float4 calcLandDepth() const;
  virtual bool collideWithObjects(float4* push) const;
  virtual bool collidesWithGround() const;
  virtual void collide(float4 move, float dt);
  virtual void placeOnGround();
  virtual void updatePos(float dt);
  virtual void renderDebug(float lag, float t);
  virtual void onHitObject(GameObj* other);
  virtual void onHitGround();
  virtual float4 calcTargetPos();
  virtual void updateLogic(float dt);
  virtual void onHit(float4 hitPos);
  virtual void forceChainPos();
  virtual void renderShadow(float lag, float t);
  virtual void render(float lag, float t);
  virtual float4 updateMoveTo(float4 target, float dt, float standOff);
  virtual void setPlayer(Player* player);
  virtual void killTrails();
  virtual float consumed();
  virtual void setAmount(float amount);
  virtual void addMana(float amount);

  // The object grid (objGrid.cpp): files the object under the cell of box (x0, z0, x1, z1).
  void updateGridCell(float4 box);
  void leaveGrid();
  int getGridCell() const { return gridCell; }

  static DynArray<GameObj*> instances;

 private:
  int32_t gridCell = -1;  // -1 or the index of the obj_grid cell that holds the object
};

// --- spells -----------------------------------------------------------------------------------------------

class Spell : public BaseObject {
 public:
  Spell();

  const char* className() const override { return "Spell"; }
  virtual bool isKindOf(int bit) const { return kind_set_has(KINDS_SPELL, bit); }
  virtual float manaCost() const { return 1.0f; }
  // Charges manaCost from cur_player (free without a player); false, and nothing charged, when short.
  virtual bool payCost();
  // A stub that ends the program: "pure virtual call Spell::castSpell()".
  virtual void castSpell(float4 start, float4 dir, GameObj* caster);

  const char* displayName = "Spell";

  static DynArray<Spell*> instances;
};

// --- registries and passes --------------------------------------------------------------------------------

extern DynArray<BaseObject*> kill_list;
extern Player* cur_player;

// The tick's object pass: the spawner, the update of every live object list by list, then the purge.
void update_objects(float dt);
// Deletes what was killed since the last purge.
void purge_killed();
// Empties the world except cur_player; spells survive.
void kill_all_objects();
// Empties everything, the player included; spells survive (they live until the program ends).
void destroy_all_objects();
// True while update_objects walks the lists; purges and mass kills are refused then.
bool in_update_pass();

// A class list walk that reads the count and the storage again at every step, so objects created by the
// walk are visited too; killed objects are skipped.
template <class T>
void update_list(DynArray<T*>& list, float dt) {
  for (int i = 0; i < list.size(); i++) {
    T* obj = list[i];
    if (!obj->isKilled()) obj->update(dt);
  }
}

// Removes the killed entries by fast removal (the last entry moves into the gap).
template <class T>
void purge_list(DynArray<T*>& list) {
  for (int i = 0; i < list.size();) {
    if (list[i]->isKilled())
      list.removeFast(i, 1);
    else
      i++;
  }
}

template <class T>
void kill_list_except(DynArray<T*>& list, const GameObj* spared) {
  for (int i = 0; i < list.size(); i++)
    if (list[i] != spared) list[i]->kill();
}

// Defined with the update order (updateOrder.cpp): the class lists in update order (the director's step
// comes first there), and in declaration order for the purge and the mass kill.
void update_class_lists(float dt);
void purge_class_lists();
void kill_object_class_lists(const GameObj* spared);
