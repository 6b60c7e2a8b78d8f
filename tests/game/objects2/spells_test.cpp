// Spells: costs and payment, the castle spell's rules, the portal spell's range and travel, the spell bar.
#include <cstring>
#include "game/compiler/castle.h"
#include "game/compiler/missiles.h"
#include "game/compiler/player.h"
#include "game/compiler/portal.h"
#include "game/compiler/spells.h"
#include "objects2Util.h"

namespace {

using Spells = SimWorld;

const float4 DOWN(0, -1, 0, 0);

// The boundary matters here: 0.05 is short and stays untouched, exactly 0.1 is enough and leaves
// 0, and 1.0 leaves 0.9.
TEST_F(Spells, APaidCastThrowsOneMissileAndAShortOneChargesNothing) {
  Player* p = cur_player = new Player(float4(100, 0, 100, 1));
  FireballSpell& fire = *new FireballSpell;  // spells live on the program heap; the fixture purges them
  struct Case {
    float mana;
    int thrown;
    float left;
  } cases[] = {{0.05f, 0, 0.05f}, {0.1f, 1, 0.0f}, {1.0f, 1, 0.9f}};
  for (const Case& k : cases) {
    p->mana = k.mana;
    // No tick runs between the cases, so earlier fireballs are still listed; only the difference
    // in the count tells what this cast threw.
    const int before = Fireball::instances.size();
    fire.castSpell(float4(100, 20, 100, 1), DOWN, p);
    EXPECT_EQ(Fireball::instances.size() - before, k.thrown) << k.mana;
    EXPECT_FLOAT_EQ(p->mana, k.left) << k.mana;
  }
  cur_player = nullptr;
  WaterSinkSpell& sink = *new WaterSinkSpell;
  sink.castSpell(float4(100, 20, 100, 1), DOWN, nullptr);
  EXPECT_EQ(WaterSinkMissile::instances.size(), 1) << "free without a player";
  cur_player = p;
}

// The two arrays run in parallel, and their order is also that of the kind bits, 28 for the first
// spell up to 36 for the last. A spell inserted in the middle must keep all three in step.
TEST_F(Spells, EachMissileSpellThrowsItsOwnMissileFromTheCastPoint) {
  Player* p = cur_player = new Player(float4(100, 0, 100, 1));
  Spell* spells[] = {new FireballSpell, new WaterballSpell, new FaultSpell, new HouseSpell, new CraterSpell,
                     new HillSpell, new PitSpell, new WaterSourceSpell, new WaterSinkSpell};
  const char* thrown[] = {"Fireball", "Waterball", "FaultMissile", "HouseMissile", "CraterMissile",
                          "HillMissile", "PitMissile", "WaterSourceMissile", "WaterSinkMissile"};
  for (int i = 0; i < 9; i++) {
    // Refilled each round, because a spell that costs 1 would leave nothing for the next cast.
    p->mana = 1.0f;
    // The direction has length 2, yet the missile must fly at exactly MISSILE_SPEED: the length of
    // the direction passed in must not change the speed.
    spells[i]->castSpell(float4(30.0f + i, 20, 40, 1), float4(0, 0, 2, 0), p);
    // The player is object 0 and each round adds one missile, so the newest sits at 1 + i. The
    // count has to hold before that index is read and cast to Missile.
    ASSERT_EQ(GameObj::instances.size(), 2 + i) << spells[i]->className();
    const Missile* m = static_cast<const Missile*>(GameObj::instances[1 + i]);
    EXPECT_STREQ(m->className(), thrown[i]);
    EXPECT_FLOAT_EQ(m->pos.getX(), 30.0f + i);
    EXPECT_FLOAT_EQ(m->velocity.getZ(), MISSILE_SPEED);
    EXPECT_EQ(m->owner.get(), p);
    EXPECT_FLOAT_EQ(p->mana, 1.0f - spells[i]->manaCost());
    EXPECT_TRUE(spells[i]->isKindOf(28 + i));
    // Tests the next spell's bit; the remainder wraps the last spell from 36 round to 28.
    EXPECT_FALSE(spells[i]->isKindOf(28 + (i + 1) % 9));
  }
}

// Follows the castle spell through its states in order: free, missile in flight, missile killed,
// castle standing. A refused cast charges nothing while a missile flies, but a cast with a castle
// standing still costs 1.
TEST_F(Spells, CastleSpellOneMissileAtATimeAndNoneWhileACastleStands) {
  Player* p = cur_player = new Player(float4(100, 0, 100, 1));
  CastleSpell& spell = *new CastleSpell;
  p->mana = 3.0f;
  spell.castSpell(float4(100, 20, 100, 1), DOWN, p);
  EXPECT_FLOAT_EQ(p->mana, 2.0f);
  ASSERT_EQ(CastleMissile::instances.size(), 1);
  EXPECT_EQ(p->castleMissile.get(), CastleMissile::instances[0]);

  spell.castSpell(float4(100, 20, 100, 1), DOWN, p);
  EXPECT_FLOAT_EQ(p->mana, 2.0f) << "a missile in flight: nothing charged";
  EXPECT_EQ(CastleMissile::instances.size(), 1);

  // Killed in flight, it frees the spell again.
  CastleMissile::instances[0]->kill();
  EXPECT_EQ(p->castleMissile.get(), nullptr);
  // Takes the killed missile out of the class list, so the count of 1 after the next cast can only
  // be the new one.
  purge_killed();
  spell.castSpell(float4(100, 20, 100, 1), DOWN, p);
  EXPECT_EQ(CastleMissile::instances.size(), 1);
  // Ten ticks give the missile, thrown straight down from height 20, time to land and become the
  // castle.
  sim_ticks(10);
  ASSERT_NE(p->castle.get(), nullptr);

  // Set afresh so that the expected 1.0 does not depend on what the casts and ticks before did to
  // the mana.
  p->mana = 2.0f;
  spell.castSpell(float4(100, 20, 100, 1), DOWN, p);
  EXPECT_FLOAT_EQ(p->mana, 1.0f) << "a castle stands: the cost is paid and lost";
  EXPECT_EQ(CastleMissile::instances.size(), 0);
}

// The first three rows each fail one condition: no portal, a portal just beyond 20, mana just
// under 30. Only the last row meets both limits, and it does so with exactly 30 mana.
TEST_F(Spells, UsePortalNeedsAPortalWithinTwentyAndThirtyMana) {
  Player* p = cur_player = new Player(float4(100, 0, 100, 1));
  UsePortalSpell& spell = *new UsePortalSpell;
  EXPECT_FLOAT_EQ(spell.manaCost(), 30.0f);
  const float4 cast(100, 10, 100, 1);
  struct Case {
    bool portal;
    float distance;
    float mana;
    int worlds;
    float left;
  } cases[] = {
      {false, 0, 40, 0, 40},
      {true, 20.01f, 40, 0, 40},
      {true, 19.9f, 29.9f, 0, 29.9f},
      {true, 19.9f, 30, 1, 0},
  };
  for (const Case& k : cases) {
    if (k.portal) new WorldPortal(cast + float4(0, 0, k.distance, 0));
    p->mana = k.mana;
    p->manaBonus = 30.0;
    // The log counts upward, so it is cleared to make the expected 0 or 1 belong to this case
    // alone.
    upcalls = UpcallLog{};
    spell.castSpell(cast, DOWN, p);
    EXPECT_EQ(upcalls.newWorld, k.worlds) << k.distance << " " << k.mana;
    EXPECT_EQ(upcalls.resetView, k.worlds);
    if (k.worlds == 0) EXPECT_FLOAT_EQ(p->mana, k.left);
    // Removes this case's portal; one left at 19.9 would put the next case in range.
    kill_all_objects();
  }
  // The distance is straight: a portal 10 units away across the seam is out of reach.
  new WorldPortal(float4(252, 10, 100, 1));
  // Mana is exactly the cost, so only distance can refuse this cast: x 252 and x 6 are 246 apart
  // in a straight line, though 10 apart around the 256 wide map.
  p->mana = 30.0f;
  upcalls = UpcallLog{};
  spell.castSpell(float4(6, 10, 100, 1), DOWN, p);
  EXPECT_EQ(upcalls.newWorld, 0);
}

TEST_F(Spells, TheBarHoldsSixSpellsAndThePlayerStartsWithFireballAndCastle) {
  Player* p = cur_player = new Player(float4(100, 0, 100, 1));
  init_spell_bar();
  // One row for each slot of the bar, in slot order. An empty row has a null cls, which the loop
  // reads as a slot that must hold no spell.
  struct Entry {
    const char* cls;
    const char* name;
    float cost;
    int bit;
  } entries[SPELL_GRID_ENTRIES] = {
      {"FireballSpell", "Fireball", 0.1f, 28},    {"WaterballSpell", "Water globe", 1, 29},
      {"FaultSpell", "Fracture", 1, 30},          {},
      {},                                         {},
      {"WaterSinkSpell", "Water sink", 1, 36},    {"UsePortalSpell", "Use portal", 30, 47},
      {},                                         {"CastleSpell", "Castle", 1, 44},
  };
  for (int i = 0; i < SPELL_GRID_ENTRIES; i++) {
    const Spell* s = spell_grid[i];
    if (!entries[i].cls) {
      EXPECT_EQ(s, nullptr) << i;
      continue;
    }
    ASSERT_NE(s, nullptr) << i;
    EXPECT_STREQ(s->className(), entries[i].cls);
    EXPECT_STREQ(s->displayName, entries[i].name);
    EXPECT_FLOAT_EQ(s->manaCost(), entries[i].cost);
    EXPECT_TRUE(s->isKindOf(KIND_SPELL));
    EXPECT_TRUE(s->isKindOf(entries[i].bit));
    EXPECT_FALSE(s->isKindOf(KIND_GAME_OBJECT));
  }
  // The two hands share the bar's own spell objects, slots 0 and 9, rather than holding copies.
  EXPECT_EQ(p->spells[0], spell_grid[0]);
  EXPECT_EQ(p->spells[1], spell_grid[9]);
  EXPECT_EQ(Spell::instances.size(), 6);
  kill_all_objects();
  EXPECT_EQ(Spell::instances.size(), 6) << "spells outlive the world";
}

}  // namespace
