#pragma once
// The spells the player casts: nine that throw a missile from the cast point along the cast direction, the
// castle spell (one castle missile at a time, and only while the player has no castle), and the portal
// spell, which takes the player to a new world through a portal within 20 units. The spell bar offers six
// of them in spell_grid.
#include "game/compiler/gameobj.h"
#include "game/compiler/missiles.h"

// A spell that pays its cost and throws one missile of class Thrown.
template <class Thrown, uint64_t KINDS>
class MissileSpell : public Spell {
 public:
  bool isKindOf(int bit) const override { return kind_set_has(KINDS, bit); }
  void castSpell(float4 start, float4 dir, GameObj* caster) override {
    if (!payCost()) return;
    new Thrown(start, dir, caster);
  }
};

#define MISSILE_SPELL_CLASS(Name, MissileClass, index, name, cost)                        \
  class Name : public MissileSpell<MissileClass, kinds_missile_spell(index)> {             \
   public:                                                                                 \
    Name() {                                                                               \
      displayName = name;                                                                  \
      instances.push(this);                                                                \
    }                                                                                      \
    const char* className() const override { return #Name; }                               \
    float manaCost() const override { return cost; }                                       \
    static DynArray<Name*> instances;                                                      \
  };

MISSILE_SPELL_CLASS(FireballSpell, Fireball, 0, "Fireball", 0.1f)
MISSILE_SPELL_CLASS(WaterballSpell, Waterball, 1, "Water globe", 1.0f)
MISSILE_SPELL_CLASS(FaultSpell, FaultMissile, 2, "Fracture", 1.0f)
MISSILE_SPELL_CLASS(HouseSpell, HouseMissile, 3, "Building", 1.0f)
MISSILE_SPELL_CLASS(CraterSpell, CraterMissile, 4, "Crater", 1.0f)
MISSILE_SPELL_CLASS(HillSpell, HillMissile, 5, "Hill", 1.0f)
MISSILE_SPELL_CLASS(PitSpell, PitMissile, 6, "Pit", 1.0f)
MISSILE_SPELL_CLASS(WaterSourceSpell, WaterSourceMissile, 7, "Water source", 1.0f)
MISSILE_SPELL_CLASS(WaterSinkSpell, WaterSinkMissile, 8, "Water sink", 1.0f)

#undef MISSILE_SPELL_CLASS

class CastleSpell : public Spell {
 public:
  CastleSpell();
  const char* className() const override { return "CastleSpell"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_CASTLE_SPELL, bit); }
  // Nothing while a castle missile flies; the cost is paid, and not given back, when a castle stands.
  void castSpell(float4 start, float4 dir, GameObj* caster) override;

  static DynArray<CastleSpell*> instances;
};

constexpr float USE_PORTAL_RANGE = 20.0f;

class UsePortalSpell : public Spell {
 public:
  UsePortalSpell();
  const char* className() const override { return "UsePortalSpell"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_USE_PORTAL_SPELL, bit); }
  float manaCost() const override { return 30.0f; }
  // The nearest portal by straight distance from start (not across the seam; the later one on a tie);
  // within range and paid for: reset_view, new_world, and the player set onto the new land.
  void castSpell(float4 start, float4 dir, GameObj* caster) override;

  static DynArray<UsePortalSpell*> instances;
};

// The spell bar: entry row x spell_grid_cols + column; null where empty.
extern int spell_grid_rows;
extern int spell_grid_cols;
constexpr int SPELL_GRID_ENTRIES = 10;
extern Spell* spell_grid[SPELL_GRID_ENTRIES];

// Fills the bar (Fireball, Water globe, Fracture; Water sink, Use portal, Castle in the second row) and
// gives cur_player Fireball on the left button and Castle on the right.
void init_spell_bar();
