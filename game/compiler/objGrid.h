#pragma once
// obj_grid: a loose two-level bucket grid over the wrapping 256 x 256 map, so an object finds the objects
// near a point without walking every list. Level 0: 32 x 32 cells of 8 units (0..1023); level 1: 16 x 16
// cells of 16 units shifted by 4 (1024..1279); 1280: the overflow cell for boxes that fit neither.
#include "cont/qz_dynArray.h"
#include "core/math.h"
#include "game/compiler/gameobj.h"

constexpr int OBJ_GRID_LEVEL1 = 1024;
constexpr int OBJ_GRID_OVERFLOW = 1280;
constexpr int OBJ_GRID_CELLS = 1281;

extern DynArray<GameObj*> obj_grid[OBJ_GRID_CELLS];

// The cell for the box (x0, z0, x1, z1). A box with a non-finite corner goes to the overflow cell.
int obj_grid_cell(float4 box);

// One search: the non-empty cells overlapping a rectangle, then their objects read from the live cells.
class GridQuery {
 public:
  GridQuery() = default;
  // Queries rect (x0, z0, x1, z1), the overflow cell included.
  explicit GridQuery(float4 rect) { query(rect, false); }
  GridQuery(const GridQuery&) = delete;
  GridQuery& operator=(const GridQuery&) = delete;

  // Refills the cells and resets the cursors. A non-finite rectangle finds nothing; each level spans at
  // most the whole map once per axis.
  void query(float4 rect, bool skipOverflow);
  // The next object of the collected cells; null at the end (and from then on).
  GameObj* next();

  // Appends every object of the collected cells whose class has kindBit; the cursors are not used.
  template <class T>
  void collect(DynArray<T*>& out, int kindBit) const {
    for (int c = 0; c < cells.size(); c++) {
      const DynArray<GameObj*>& cell = obj_grid[cells[c]];
      for (int i = 0; i < cell.size(); i++)
        if (cell[i]->isKindOf(kindBit)) out.push(static_cast<T*>(cell[i]));
    }
  }

  DynArray<int> cells;
  int cellCursor = 0;
  int itemCursor = -1;
};
