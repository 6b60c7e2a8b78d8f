// The object grid: cells of boxes, queries, and the grid's consistency under many random moves.
#include <cmath>
#include <limits>
#include <set>
#include "core/rnd.h"
#include "game/compiler/ballBody.h"
#include "game/compiler/objGrid.h"
#include "harness.h"

namespace {

class Marker : public PositionedObj {
 public:
  explicit Marker(float x, float z) { moveTo(x, z); }
  void onKill() override { leaveGrid(); }
  bool isKindOf(int bit) const override { return kind_set_has(kind_set(1, 2, 4), bit); }
  void moveTo(float x, float z) {
    pos = wrap_pos(float4(x, 0, z, 1));
    updateGridCell(float4(pos.getX() - 1, pos.getZ() - 1, pos.getX() + 1, pos.getZ() + 1));
  }
};

TEST(ObjGridCell, BoxesGoToTheSmallestCellThatHoldsThem) {
  const struct {
    float4 box;
    int cell;
  } cases[] = {
      {float4(10, 10, 12, 12), 33},
      {float4(7, 7, 9, 9), 1024},
      {float4(-0.5f, 20, 1.5f, 22), 1040},  // across the seam
      {float4(7, 11, 9, 13), 1280},         // a level-0 border in x, a level-1 border in z
      {float4(20, 20, 37, 21), 1280},       // wider than 16
      {float4(250, 250, 252, 252), 1023},
      {float4(8, 8, 8, 8), 33},             // an exact integer floors to itself
  };
  for (const auto& c : cases) EXPECT_EQ(obj_grid_cell(c.box), c.cell);
}

TEST(ObjGridCell, NonFiniteBoxesGoToTheOverflowCell) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(obj_grid_cell(float4(nan, 1, 2, 3)), OBJ_GRID_OVERFLOW);
  EXPECT_EQ(obj_grid_cell(float4(0, 0, inf, 3)), OBJ_GRID_OVERFLOW);
}

// Finite coordinates far off the map are whole multiples of 32 cells there, so a point box lands in cell 0.
TEST(ObjGridCell, HugeFiniteBoxesWrapLikeTheirFloors) {
  EXPECT_EQ(obj_grid_cell(float4(1e30f, 1e30f, 1e30f, 1e30f)), 0);
  EXPECT_EQ(obj_grid_cell(float4(-1e30f, -1e30f, -1e30f, -1e30f)), 0);
  EXPECT_EQ(obj_grid_cell(float4(-1e30f, 0, 1e30f, 1)), OBJ_GRID_OVERFLOW);
}

using ObjGrid = SimWorld;

TEST_F(ObjGrid, FilingAndLeavingKeepTheCellsInStep) {
  Marker* a = new Marker(10, 10);
  Marker* b = new Marker(11, 11);
  EXPECT_EQ(a->getGridCell(), 33);
  EXPECT_EQ(b->getGridCell(), 33);
  a->moveTo(11.5f, 10.5f);  // the same cell: the order stays
  EXPECT_EQ(obj_grid[33][0], a);
  a->moveTo(100, 100);
  EXPECT_EQ(obj_grid[33].size(), 1);
  a->kill();
  EXPECT_EQ(a->getGridCell(), -1);
  a->leaveGrid();  // out already: nothing changes
  EXPECT_EQ(grid_violation(), "");
}

TEST_F(ObjGrid, QueriesYieldTheObjectsOfTheCoveredCellsAcrossTheSeam) {
  Marker* west = new Marker(254, 40);
  Marker* east = new Marker(2, 40);
  new Marker(128, 40);
  GridQuery q(float4(-5, 35, 5, 45));
  std::set<GameObj*> found;
  while (GameObj* o = q.next()) found.insert(o);
  EXPECT_EQ(found, (std::set<GameObj*>{west, east}));
  EXPECT_EQ(q.next(), nullptr) << "stays at its end";

  DynArray<GameObj*> collected;
  q.collect(collected, KIND_POSITION);
  EXPECT_EQ(collected.size(), 2);
}

TEST_F(ObjGrid, OverflowCellIsCollectedUnlessSkipped) {
  Marker* m = new Marker(10, 10);
  m->updateGridCell(float4(0, 0, 40, 40));
  ASSERT_EQ(m->getGridCell(), OBJ_GRID_OVERFLOW);
  GridQuery q;
  q.query(float4(200, 200, 201, 201), false);
  EXPECT_EQ(q.next(), m);
  q.query(float4(200, 200, 201, 201), true);
  EXPECT_EQ(q.next(), nullptr);
  GridQuery empty;
  EXPECT_EQ(empty.next(), nullptr);
}

TEST_F(ObjGrid, DegenerateRectanglesAreBounded) {
  new Marker(10, 10);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  GridQuery q;
  q.query(float4(nan, 0, 10, 10), false);
  EXPECT_EQ(q.cells.size(), 0) << "a non-finite rectangle finds nothing";
  q.query(float4(-inf, -inf, inf, inf), false);
  EXPECT_EQ(q.cells.size(), 0);
  // A huge rectangle visits each cell of each level at most once: 2^28 cells across would hang.
  q.query(float4(-1e9f, -1e9f, 1e9f, 1e9f), true);
  EXPECT_EQ(q.cells.size(), 1) << "the marker's level-0 cell, once";
  Marker* wide = new Marker(100, 100);
  wide->updateGridCell(float4(90, 90, 130, 130));
  q.query(float4(-1000, -1000, 1000, 1000), false);
  EXPECT_EQ(q.cells.size(), 2) << "and the overflow cell";
}

TEST_F(ObjGrid, StaysCompleteAndConsistentOverThousandsOfRandomMoves) {
  Rnd rnd{99};
  std::vector<Marker*> markers;
  for (int i = 0; i < 200; i++) markers.push_back(new Marker(rnd.uniform() * 256, rnd.uniform() * 256));
  for (int step = 0; step < 5000; step++) {
    Marker* m = markers[rnd.next() % markers.size()];
    if (m->isKilled()) continue;
    const unsigned action = rnd.next() % 16;
    if (action == 0) {
      m->kill();
    } else {
      // Small steps across cell borders and the seam, and jumps anywhere.
      const float x = action < 8 ? m->pos.getX() + rnd.uniformSigned() * 6 : rnd.uniform() * 256;
      const float z = action < 8 ? m->pos.getZ() + rnd.uniformSigned() * 6 : rnd.uniform() * 256;
      m->moveTo(x, z);
    }
    if (step % 50 == 0) {
      ASSERT_EQ(grid_violation(), "") << "step " << step;
      // Completeness: a query around every live marker finds it.
      for (Marker* k : markers) {
        if (k->isKilled()) continue;
        const float x = k->pos.getX(), z = k->pos.getZ();
        GridQuery q(float4(x - 3, z - 3, x + 3, z + 3));
        bool found = false;
        while (GameObj* o = q.next()) found |= o == k;
        ASSERT_TRUE(found) << "step " << step;
      }
    }
    if (step % 500 == 0) {
      std::vector<Marker*> live;
      for (Marker* k : markers)
        if (!k->isKilled()) live.push_back(k);
      markers = live;
      purge_killed();
    }
  }
  EXPECT_EQ(grid_violation(), "");
}

}  // namespace
