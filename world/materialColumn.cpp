/*
 * Edits a column from its top end, shifting thickness and the 4-bit types in layers together so
 * that entry i of both describes the same layer.
 */
#include "world/materialColumn.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr u32 MAX_THICKNESS = 0xFFFF;
u16 saturated(u32 v) { return u16(std::min(v, MAX_THICKNESS)); }
}  // namespace

void MaterialColumn::addSnow(u32 n) {
  // Capping n first keeps the 32-bit sum from wrapping: 10 + 0xFFFFFFFF would come out as 9.
  snow = saturated(u32(snow) + std::min(n, MAX_THICKNESS));
  flags &= ~4u;
}

void MaterialColumn::addLayer(int type, u32 n) {
  if (n == 0) return;
  if (type == LT_SNOW) {
    addSnow(n);
    return;
  }
  snow = 0;
  flags &= ~7u;
  if (type != layerType(0) && thickness[0] != 0) {
    // On a full column the bottom layer drops out here.
    std::memmove(thickness + 1, thickness, 7 * sizeof thickness[0]);
    thickness[0] = saturated(n);
    layers = (layers << 4) | u32(type);
  } else {
    if (thickness[0] == 0) layers = u32(type);
    thickness[0] = saturated(u32(thickness[0]) + std::min(n, MAX_THICKNESS));
  }
}

void MaterialColumn::remove(u32 n) {
  if (n == 0) return;
  flags &= ~4u;
  if (snow >= n) {
    snow = u16(snow - n);
    return;
  }
  n -= snow;
  snow = 0;
  flags &= ~3u;
  // Snow 20 over layers 10 and 40 with n = 50: the snow leaves n = 30, the first layer n = 20, and
  // the second keeps 20.
  while (n > 0 && thickness[0] != 0) {
    if (n < thickness[0]) {
      thickness[0] = u16(thickness[0] - n);
      return;
    }
    n -= thickness[0];
    std::memmove(thickness, thickness + 1, 7 * sizeof thickness[0]);
    thickness[7] = 0;
    layers >>= 4;
  }
}
