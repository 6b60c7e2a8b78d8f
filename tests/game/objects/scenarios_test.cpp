// A long mixed run on a basin world: the player flying and casting, missiles of every kind, mana balls,
// stones and water sources, with the grid, the lists and the positions checked after every tick.
#include <cmath>
#include <cstring>
#include "core/rnd.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/missiles.h"
#include "game/compiler/player.h"
#include "game/compiler/staticObjects.h"
#include "harness.h"
#include "korv/input.h"
#include "win32.h"

namespace {

// The fixed seed makes each run draw the same sequence, so a failing tick can be reached again.
// Adding or removing one draw shifts every later choice.
Rnd choices{2024};  // the test's own choices, apart from game_rnd

// Callers drop the returned pointer, since the missile stays reachable through the instance lists.
// cur_player is read at the throw, so it must be set first.
Missile* throw_missile(float4 start, float4 dir) {
  switch (choices.next() % 9) {
    case 0: return new Fireball(start, dir, cur_player);
    case 1: return new Waterball(start, dir, cur_player);
    case 2: return new FaultMissile(start, dir, cur_player);
    case 3: return new HouseMissile(start, dir, cur_player);
    case 4: return new CraterMissile(start, dir, cur_player);
    case 5: return new HillMissile(start, dir, cur_player);
    case 6: return new PitMissile(start, dir, cur_player);
    case 7: return new WaterSourceMissile(start, dir, cur_player);
    default: return new WaterSinkMissile(start, dir, cur_player);
  }
}

class ThrowSpell : public Spell {
 public:
  void castSpell(float4 start, float4 dir, GameObj*) override {
    // The payment comes first, so a cast that cannot be paid draws nothing from choices and
    // creates no missile.
    if (payCost()) throw_missile(start, dir);
  }
  float manaCost() const override { return 0.1f; }
};

// Sums the per-class lists for comparison with GameObj::instances. A class that the run starts to
// create must be added here, or the two totals part.
int listed_objects() {
  int n = Player::instances.size() + WaterSource::instances.size() + Stone1StaticObject::instances.size() +
          ManaBall::instances.size();
  n += Fireball::instances.size() + Waterball::instances.size() + FaultMissile::instances.size() +
       HouseMissile::instances.size() + CraterMissile::instances.size() + HillMissile::instances.size() +
       PitMissile::instances.size() + WaterSourceMissile::instances.size() + WaterSinkMissile::instances.size();
  return n;
}

using Scenario = SimWorld;

TEST_F(Scenario, MixedRunKeepsTheGridListsAndPositionsSound) {
  world_basin(40, 40, 120, 120, 6.0f, 0.0f, 3.0f);
  Player* p = cur_player = new Player(float4(80, 0, 80, 1));
  p->spells[0] = new ThrowSpell;
  p->spells[1] = new ThrowSpell;
  p->infiniteMana = true;
  for (int i = 0; i < 40; i++) new Stone1StaticObject(choices.uniform() * 256, choices.uniform() * 256);
  float4x4 camera = float4x4::identity();
  for (int tick = 0; tick < 2000; tick++) {
    // The player's input step, then the tick.
    const float yaw = choices.uniform() * 6.2831853f, pitch = choices.uniformSigned() * 1.5f;
    // A unit vector for any yaw and pitch, as the squares add up to 1; yaw 0 and pitch 0 give (0,
    // 0, 1).
    const float4 fwd(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch), 0);
    camera = float4x4(float4(std::cos(yaw), 0, -std::sin(yaw), 0), float4(0, 1, 0, 0), fwd, p->pos);
    if (choices.next() % 4 == 0) key_table[VK_LBUTTON] |= KEY_PRESSED;
    if (choices.next() % 7 == 0) key_table[VK_RBUTTON] |= KEY_PRESSED;
    float4 move = choices.next() % 3 ? fwd * 0.4f : float4::zero();
    // Hits at ticks 299, 599 and so on to 1799: six hits, 150 damage in all.
    if (tick % 300 == 299) p->addDamage(25.0f);
    p->updateControl(TICK, 0.4f, move, camera, 0);
    // Clears the presses after the input step has had them, so a click lasts one tick.
    memset(key_table, 0, sizeof key_table);
    if (choices.next() % 10 == 0)
      new ManaBall(float4(choices.uniform() * 256, 20, choices.uniform() * 256, 1),
                   float4(choices.uniformSigned() * 5, 0, choices.uniformSigned() * 5, 0), choices.uniform());
    // Amounts of 5 and -5 make sources and sinks, so placements close together may also add up or
    // cancel.
    if (choices.next() % 50 == 0)
      add_water_source(float4(choices.uniform() * 256, 0, choices.uniform() * 256, 1), 3.0f,
                       choices.next() & 1 ? 5.0f : -5.0f);
    if (choices.next() % 5 == 0)
      throw_missile(float4(choices.uniform() * 256, 30, choices.uniform() * 256, 1),
                    float4(choices.uniformSigned(), -1, choices.uniformSigned(), 0));
    sim_tick();

    ASSERT_EQ(grid_violation(), "") << "tick " << tick;
    ASSERT_EQ(listed_objects(), GameObj::instances.size()) << "every object in exactly its two lists";
    for (GameObj* o : GameObj::instances) {
      ASSERT_FALSE(o->isKilled()) << "purged at the end of the pass";
      const float4 q = o->getPos();
      // NaN differs from itself, so a mask of 15 means that none of the four lanes is NaN.
      ASSERT_EQ(movemask(q == q), 15) << o->className() << " at tick " << tick;
      // Positions stay in the half-open range from 0 to 256; exactly 256 must have wrapped to 0.
      ASSERT_GE(q.getX(), 0.0f);
      ASSERT_LT(q.getX(), 256.0f);
    }
    // Keep the run bounded as the balls pile up.
    if (ManaBall::instances.size() > 60) ManaBall::instances[0]->consumed();
  }
  EXPECT_GT(p->manaBonus, 0.0);
}

}  // namespace
