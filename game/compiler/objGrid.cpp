#include "game/compiler/objGrid.h"
#include <cmath>
#include "korv/log.h"

DynArray<GameObj*> obj_grid[OBJ_GRID_CELLS];

// The floor of an already divided coordinate: v - 0.49999991 rounded to nearest, ties to even. Values are
// held to +-2^24 first so the conversion stays defined for any finite input.
static int grid_floor(float v) {
  const float LIMIT = 16777216.0f;
  if (v > LIMIT) v = LIMIT;
  if (v < -LIMIT) v = -LIMIT;
  return int(std::nearbyint(v - 0.49999991f));
}

static int level0_cell(int cx, int cz) { return (cz & 31) * 32 + (cx & 31); }
static int level1_cell(int cx, int cz) { return OBJ_GRID_LEVEL1 + (cz & 15) * 16 + (cx & 15); }

static bool finite_rect(const float4& r) {
  return std::isfinite(r.getX()) && std::isfinite(r.getY()) && std::isfinite(r.getZ()) && std::isfinite(r.getW());
}

int obj_grid_cell(float4 box) {
  if (!finite_rect(box)) return OBJ_GRID_OVERFLOW;
  const float x0 = box.getX(), z0 = box.getY(), x1 = box.getZ(), z1 = box.getW();
  int cx0 = grid_floor(x0 / 8.0f), cz0 = grid_floor(z0 / 8.0f);
  int cx1 = grid_floor(x1 / 8.0f), cz1 = grid_floor(z1 / 8.0f);
  if (cx0 == cx1 && cz0 == cz1) return level0_cell(cx0, cz0);
  cx0 = grid_floor((x0 + 4.0f) / 16.0f), cz0 = grid_floor((z0 + 4.0f) / 16.0f);
  cx1 = grid_floor((x1 + 4.0f) / 16.0f), cz1 = grid_floor((z1 + 4.0f) / 16.0f);
  if (cx0 == cx1 && cz0 == cz1) return level1_cell(cx0, cz0);
  return OBJ_GRID_OVERFLOW;
}

void GameObj::updateGridCell(float4 box) {
  const int b = obj_grid_cell(box);
  if (b == gridCell) return;
  if (gridCell >= 0) {
    DynArray<GameObj*>& old = obj_grid[gridCell];
    const int i = old.find(this);
    // Missing from its own cell means the grid is corrupt.
    ASSERT(i >= 0);
    old.removeFast(i, 1);
  }
  obj_grid[b].push(this);
  gridCell = b;
}

void GameObj::leaveGrid() {
  if (unsigned(gridCell) > unsigned(OBJ_GRID_OVERFLOW)) return;
  obj_grid[gridCell].removeValue(this);
  gridCell = -1;
}

// Appends the non-empty cells of one level over [c0, c1] per axis, at most `span` cells per axis (the
// level's width: more would only visit the same cells again).
static void add_level_cells(DynArray<int>& cells, int cx0, int cz0, int cx1, int cz1, int span,
                            int (*cell_of)(int, int)) {
  if (cx1 - cx0 >= span) cx1 = cx0 + span - 1;
  if (cz1 - cz0 >= span) cz1 = cz0 + span - 1;
  for (int cz = cz0; cz <= cz1; cz++)
    for (int cx = cx0; cx <= cx1; cx++) {
      const int c = cell_of(cx, cz);
      if (!obj_grid[c].empty()) cells.push(c);
    }
}

void GridQuery::query(float4 rect, bool skipOverflow) {
  cells.clear();
  cellCursor = 0;
  itemCursor = -1;
  if (!finite_rect(rect)) return;
  const float x0 = rect.getX(), z0 = rect.getY(), x1 = rect.getZ(), z1 = rect.getW();
  add_level_cells(cells, grid_floor(x0 / 8.0f), grid_floor(z0 / 8.0f), grid_floor(x1 / 8.0f),
                  grid_floor(z1 / 8.0f), 32, level0_cell);
  add_level_cells(cells, grid_floor((x0 + 4.0f) / 16.0f), grid_floor((z0 + 4.0f) / 16.0f),
                  grid_floor((x1 + 4.0f) / 16.0f), grid_floor((z1 + 4.0f) / 16.0f), 16, level1_cell);
  if (!skipOverflow && !obj_grid[OBJ_GRID_OVERFLOW].empty()) cells.push(OBJ_GRID_OVERFLOW);
}

GameObj* GridQuery::next() {
  while (cellCursor < cells.size()) {
    itemCursor++;
    const DynArray<GameObj*>& cell = obj_grid[cells[cellCursor]];
    if (itemCursor < cell.size()) return cell[itemCursor];
    itemCursor = -1;
    cellCursor++;
  }
  return nullptr;
}
