#pragma once
// The material column of one world cell: up to eight typed layers (top first) and a separate snow cover.
// Thicknesses are in hundredths of a height unit and saturate at 0xFFFF.
#include "misc/qz_types.h"

constexpr int LT_NONE = -1;  // no material; as an argument: leave the columns alone
constexpr int LT_SNOW = 16;  // kept as the snow thickness, never as a layer

struct MaterialColumn {
  u32 layers;        // 4 bits per layer type, the top layer in bits 0-3
  u16 thickness[8];  // top first; 0 ends the column
  u16 flags;         // three plain bits that nothing sets
  u16 snow;

  int layerType(int i) const { return (layers >> (4 * i)) & 15; }
  void addSnow(u32 n);
  // Thickens the top layer when it has this type (or the column is empty), else pushes a new layer; buries snow.
  void addLayer(int type, u32 n);
  // Takes n hundredths off the top: snow first, then the layers.
  void remove(u32 n);
};
static_assert(sizeof(MaterialColumn) == 24, "24-byte column");
