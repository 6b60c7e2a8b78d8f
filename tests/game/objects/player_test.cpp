// The player's control step: regeneration, mana, the still-standing lift, the seam, casting, death and
// respawn.
#include <cstring>
#include <vector>
#include "game/compiler/gameHooks.h"
#include "game/compiler/objGrid.h"
#include "game/compiler/player.h"
#include "harness.h"
#include "korv/input.h"
#include "win32.h"
#include "world/hmap.h"

namespace {

// One recorded castSpell call, with the id of the RecordingSpell that received it in spell.
struct Cast {
  float4 start, dir;
  GameObj* caster;
  int spell;
};
// Global, so it outlives a single test; SetUp empties it. Entries stand in call order, which is
// how the tests see which button is served first.
std::vector<Cast> casts;

// Logs the cast instead of making a missile. Only castSpell is overridden, so payCost keeps the
// base behaviour.
class RecordingSpell : public Spell {
 public:
  explicit RecordingSpell(int id) : id(id) {}
  void castSpell(float4 start, float4 dir, GameObj* caster) override { casts.push_back(Cast{start, dir, caster, id}); }
  int id;
};

// Stands where a castle would: only its position is read.
class CastleStandIn : public PositionedObj {
 public:
  explicit CastleStandIn(float4 p) { pos = prevPos = p; }
  bool isKindOf(int bit) const override { return kind_set_has(kind_set(1, 2, 4, 6, 9), bit); }
};

class PlayerTest : public SimWorld {
 protected:
  // The base fixture goes first because the player's constructor takes its height from the land.
  // Spells pay through cur_player, so it must point at this test's player.
  void SetUp() override {
    SimWorld::SetUp();
    casts.clear();
    p = new Player(float4(100, 0, 100, 1));
    cur_player = p;
  }
  // One control step with identity camera axes (right +x, forward +z) and step 0.4.
  float4 control(float4 move = float4::zero()) {
    // The step changes move in place, adding for example the lift out of rising land, so the
    // caller gets back the movement really made.
    p->updateControl(TICK, 0.4f, move, camera, 0);
    // Clearing the table makes a press last for exactly one step; call press() again before each
    // control() that needs it.
    memset(key_table, 0, sizeof key_table);
    return move;
  }
  void press(int vk) { key_table[vk] |= KEY_PRESSED; }
  Player* p;
  float4x4 camera = float4x4::identity();
};

// The constructor wraps the position onto the 256-unit map: 300 becomes 44 and -20 becomes 236.
// The height is the land's 3 plus 0.5, and 512 is the distance reported without a castle.
TEST_F(PlayerTest, StartsOnTheSurfaceWithItsResources) {
  reset_game_state();
  world_flat(3.0f);
  Player* q = new Player(float4(300, 0, -20, 1));
  EXPECT_FLOAT_EQ(q->pos.getX(), 44.0f);
  EXPECT_FLOAT_EQ(q->pos.getZ(), 236.0f);
  EXPECT_FLOAT_EQ(q->pos.getY(), 3.5f);
  EXPECT_EQ(q->maxMana(), 4.0f);
  EXPECT_EQ(q->health, 20.0f);
  EXPECT_EQ(q->distToCastle(), 512.0f);
}

TEST_F(PlayerTest, ManaRules) {
  p->mana = 2.0f;
  EXPECT_EQ(p->manaRatio(), 0.5f);
  // The bonus adds to the base of 4, so -3 leaves a maximum of 1.
  p->manaBonus = -3.0;
  EXPECT_EQ(p->maxMana(), 1.0f) << "maxMana reads a negative bonus unchanged";
  p->manaRatio();
  EXPECT_EQ(p->manaBonus, 0.0) << "manaRatio clears it";
  p->mana = 0.05f;
  // A cost above the remaining mana is refused and takes nothing; a cost equal to it is paid, down
  // to 0.
  EXPECT_FALSE(p->consumeMana(0.1f));
  EXPECT_EQ(p->mana, 0.05f);
  p->mana = 0.1f;
  EXPECT_TRUE(p->consumeMana(0.1f));
  EXPECT_EQ(p->mana, 0.0f);
}

TEST_F(PlayerTest, SpellsPayFromThePlayerOrNothingWithoutOne) {
  RecordingSpell* spell = new RecordingSpell(0);
  p->mana = 1.5f;
  EXPECT_TRUE(spell->payCost());
  EXPECT_FLOAT_EQ(p->mana, 0.5f) << "the base cost is 1";
  EXPECT_FALSE(spell->payCost());
  EXPECT_FLOAT_EQ(p->mana, 0.5f);
  cur_player = nullptr;
  EXPECT_TRUE(spell->payCost()) << "free without a player";
  cur_player = p;
}

TEST_F(PlayerTest, ControlStepRequiresAPositiveTick) {
  float4 move;
  EXPECT_EXIT(p->updateControl(0.0f, 0.4f, move, camera, 0), ::testing::ExitedWithCode(100), "failed ASSERT\\(dt > 0\\)");
}

TEST_F(PlayerTest, RegeneratesFasterNearItsCastle) {
  const struct {
    float castleDistance;  // 0: no castle
    float health, mana;    // after one tick from 10 health and 1 mana
  } cases[] = {{10.0f, 10.05f, 1.02f}, {15.0f, 10.05f, 1.02f}, {15.5f, 10.005f, 1.006f}, {0.0f, 10.005f, 1.006f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.castleDistance);
    CastleStandIn* castle = c.castleDistance > 0 ? new CastleStandIn(p->pos + float4(0, c.castleDistance, 0, 0)) : nullptr;
    p->castle = castle;
    p->health = 10.0f;
    p->mana = 1.0f;
    control();
    EXPECT_NEAR(p->health, c.health, 1e-5f);
    EXPECT_NEAR(p->mana, c.mana, 1e-5f);
    if (castle) castle->kill();
    purge_killed();
  }
  // Even the slow rates would overshoot here, to 20.004 health and 4.005 mana, so the exact values
  // show the cap.
  p->health = 19.999f;
  p->mana = 3.999f;
  control();
  EXPECT_EQ(p->health, 20.0f);
  EXPECT_EQ(p->mana, 4.0f) << "both capped";
  p->mana = 0.0f;
  // Regeneration alone would give 0.006 in this step; the flag fills the mana to its maximum at
  // once.
  p->infiniteMana = true;
  control();
  EXPECT_EQ(p->mana, 4.0f);
}

// The player rests 0.5 above land at height 0. Sunk by 0.3 it is lifted out in one step; sunk by
// 1.0 it rises only 0.4, to -0.1, and stays partly buried.
TEST_F(PlayerTest, StandingStillInRisingLandLiftsByAtMostTheStep) {
  for (float depth : {0.3f, 1.0f}) {
    SCOPED_TRACE(depth);
    p->pos = float4(100, 0.5f - depth, 100, 1);
    const float4 made = control();
    EXPECT_NEAR(made.getY(), std::min(depth, 0.4f), 1e-5f);
    EXPECT_NEAR(p->pos.getY(), 0.5f - depth + std::min(depth, 0.4f), 1e-5f);
  }
}

TEST_F(PlayerTest, CrossingTheSeamMovesPosAndPrevPosTogether) {
  p->pos = float4(255.9f, 0.5f, 100, 1);
  control(float4(0.4f, 0, 0, 0));
  EXPECT_NEAR(p->pos.getX(), 0.3f, 1e-3f) << "wrap_pos keeps 1/2048 of a unit";
  // prevPos is shifted by the same 256 as pos and so may lie outside the map: 255.9 becomes -0.1.
  EXPECT_NEAR(p->prevPos.getX(), -0.1f, 1e-3f);
  EXPECT_NEAR(p->pos.getX() - p->prevPos.getX(), 0.4f, 1e-4f) << "a short segment, not 256 long";
  // 0.4 units in 0.05 s gives 8 units per second; a velocity taken across the unshifted seam would
  // be huge.
  EXPECT_NEAR(p->velocity.getX(), 8.0f, 1e-2f);
  // The player is filed by its wrapped position with a margin of 1, here a box from about -0.7 to
  // 1.3 that straddles the seam.
  EXPECT_EQ(p->getGridCell(), obj_grid_cell(float4(p->pos.getX() - 1, 99, p->pos.getX() + 1, 101)));
}

TEST_F(PlayerTest, ButtonsCastTheirSpellsLeftFirstUnlessTheSpellGridIsOpen) {
  p->spells[0] = new RecordingSpell(0);
  p->spells[1] = new RecordingSpell(1);
  press(VK_LBUTTON);
  press(VK_RBUTTON);
  control();
  ASSERT_EQ(casts.size(), 2u);
  EXPECT_EQ(casts[0].spell, 0);
  EXPECT_EQ(casts[1].spell, 1);
  // Slot 0 starts 2 units to the left and slot 1 2 units to the right, both 2 units ahead along
  // the camera's axes.
  EXPECT_EQ(movemask(casts[0].start == p->pos + float4(-2, 0, 2, 0)), 15);
  EXPECT_EQ(movemask(casts[1].start == p->pos + float4(2, 0, 2, 0)), 15);
  EXPECT_EQ(movemask(casts[0].dir == float4(0, 0, 1, 0)), 15);
  EXPECT_EQ(casts[0].caster, p);

  spell_select_mode = true;
  press(VK_LBUTTON);
  control();
  EXPECT_EQ(casts.size(), 2u);
  spell_select_mode = false;
  // Slot 5 is out of range and changes nothing, while a null in slot 1 empties it, so the right
  // button then casts nothing.
  p->setSpell(5, nullptr);  // ignored
  p->setSpell(1, nullptr);
  press(VK_RBUTTON);
  control();
  EXPECT_EQ(casts.size(), 2u);
}

TEST_F(PlayerTest, DiesFallsAndRespawns) {
  p->addDamage(5.0f);
  EXPECT_EQ(movemask(flash_color == float4(1, 0, 0, 0.9f)), 15);
  p->addDamage(15.0f);
  EXPECT_TRUE(p->isDead()) << "exactly 0 kills";
  flash_color = float4::zero();
  // The flash was zeroed just before, so its alpha staying 0 shows that a hit on a dead player
  // returns without any effect.
  p->addDamage(1.0f);
  EXPECT_EQ(p->health, 0.0f) << "no more damage once dead";
  EXPECT_EQ(flash_color.getW(), 0.0f);

  // Dead in the air: it falls, held dark red, without regenerating, and lands.
  p->setPos(float4(100, 20, 100, 1));
  // A filled slot gives the later presses something to cast, so an empty casts list really proves
  // that the dead player held back.
  p->spells[0] = new RecordingSpell(0);
  float lastY = p->pos.getY();
  for (int i = 0; i < 10; i++) {
    control();
    EXPECT_LT(p->pos.getY(), lastY);
    lastY = p->pos.getY();
  }
  EXPECT_EQ(movemask(flash_color == float4(0.5f, 0, 0, 0.9f)), 15);
  EXPECT_EQ(p->health, 0.0f);
  // These 100 steps are 5 s, well past the respawn delay, yet the player stays dead until a button
  // is pressed.
  for (int i = 0; i < 100; i++) control();
  EXPECT_NEAR(p->pos.getY(), 0.5f, 0.05f) << "rests on the land";

  // The respawn timer ran out long ago; presses respawn it, and a dead player never casts.
  EXPECT_TRUE(casts.empty());
  press(VK_LBUTTON);
  control();
  EXPECT_TRUE(p->isAlive());
  EXPECT_EQ(p->health, 20.0f);
  EXPECT_EQ(upcalls.resetView, 1);
  EXPECT_EQ(upcalls.newWorld, 1) << "no castle: a new world";
  EXPECT_TRUE(casts.empty());
}

TEST_F(PlayerTest, RespawnWaitsOneSecondAndReturnsToTheCastle) {
  CastleStandIn* castle = new CastleStandIn(float4(40, 0, 40, 1));
  p->castle = castle;
  p->addDamage(20.0f);
  // Nineteen ticks make 0.95 s, and early presses neither respawn the player nor restart the wait;
  // the twentieth tick completes the second.
  for (int i = 0; i < 19; i++) {
    press(VK_RBUTTON);
    control();
  }
  EXPECT_TRUE(p->isDead()) << "0.95 s: too early";
  press(VK_RBUTTON);
  control();
  EXPECT_TRUE(p->isAlive());
  EXPECT_EQ(upcalls.newWorld, 0);
  EXPECT_FLOAT_EQ(p->pos.getX(), 40.0f);
  EXPECT_FLOAT_EQ(p->pos.getY(), 0.5f) << "placed on the ground";
}

TEST_F(PlayerTest, KillAllObjectsForgetsTheCastleAndSparesThePlayer) {
  p->castle = new CastleStandIn(float4(40, 0, 40, 1));
  // The control step files the player in the grid, which the cell check after the mass kill
  // depends on.
  control();
  kill_all_objects();
  EXPECT_EQ(p->castle.get(), nullptr);
  EXPECT_EQ(GameObj::instances.size(), 1);
  EXPECT_FALSE(p->isKilled());
  EXPECT_GE(p->getGridCell(), 0);
  // Unlike kill_all_objects, this takes the player too and resets cur_player.
  destroy_all_objects();
  EXPECT_EQ(cur_player, nullptr);
  EXPECT_EQ(grid_population(), 0);
}

}  // namespace
