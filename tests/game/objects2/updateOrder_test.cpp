// The update pass walks the class lists in one fixed order, whatever order the objects were made in.
#include <string>
#include <vector>
#include "game/compiler/castle.h"
#include "game/compiler/gatherer.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/missiles.h"
#include "game/compiler/player.h"
#include "game/compiler/portal.h"
#include "game/compiler/staticObjects.h"
#include "game/compiler/wyvern.h"
#include "objects2Util.h"

namespace {

std::vector<std::string> updated;

// An object of class C, in C's own list, whose update only records the class.
template <class C>
class Spy : public C {
 public:
  using C::C;
  void update(float) override { updated.push_back(this->className()); }
};

using UpdateOrder = SimWorld;

TEST_F(UpdateOrder, ClassListsAreWalkedInTheirFixedOrder) {
  const float4 at(100, 20, 100, 1), dir(1, 0, 0, 0);
  // Made in reverse of the update order, two of each.
  for (int i = 0; i < 2; i++) {
    new Spy<WorldPortal>(at);
    new Spy<ManaBall>(at, float4(), 1.0f);
    new Spy<CastleMissile>(at, dir, nullptr);
    new Spy<CastleObject>(at, nullptr);
    new Spy<ManaGatherer>(at, nullptr);
    new Spy<Stone1StaticObject>(100.0f, 100.0f);
    new Spy<WyvernMonster>(at);
    new Spy<WaterSinkMissile>(at, dir, nullptr);
    new Spy<WaterSourceMissile>(at, dir, nullptr);
    new Spy<PitMissile>(at, dir, nullptr);
    new Spy<HillMissile>(at, dir, nullptr);
    new Spy<CraterMissile>(at, dir, nullptr);
    new Spy<HouseMissile>(at, dir, nullptr);
    new Spy<FaultMissile>(at, dir, nullptr);
    new Spy<Waterball>(at, dir, nullptr);
    new Spy<Fireball>(at, dir, nullptr);
    new Spy<WaterSource>(at, 4.0f, 1.0f);
  }
  cur_player = new Spy<Player>(at);
  updated.clear();
  update_objects(TICK);
  const char* const ORDER[] = {"Player",           "WaterSource",        "Fireball",       "Waterball",
                               "FaultMissile",     "HouseMissile",       "CraterMissile",  "HillMissile",
                               "PitMissile",       "WaterSourceMissile", "WaterSinkMissile", "WyvernMonster",
                               "Stone1StaticObject", "ManaGatherer",     "CastleObject",   "CastleMissile",
                               "ManaBall",         "WorldPortal"};
  std::vector<std::string> want;
  for (const char* c : ORDER) {
    want.push_back(c);
    if (want.back() != "Player") want.push_back(c);
  }
  EXPECT_EQ(updated, want);
}

}  // namespace
