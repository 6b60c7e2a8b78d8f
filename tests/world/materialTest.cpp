// Material columns: the column operations and the whole-map writers.
#include <gtest/gtest.h>

#include <cstring>

#include "world/hmMaterial.h"
#include "world/hmap.h"

namespace {

// Builds material columns by hand, applies one operation at a time and compares the whole column,
// then runs the whole-map writers and checks chosen cells. Layer types are packed four bits each
// with the top layer in the lowest bits, and thickness[0] belongs to that layer; snow is kept
// apart, above them all. The writers share the global height and material arrays, so the map is
// cleared where an earlier result would interfere.
MaterialColumn column(u32 layers, std::initializer_list<u16> thickness, u16 snow = 0) {
  MaterialColumn c;
  std::memset(&c, 0, sizeof c);
  c.layers = layers;
  int i = 0;
  for (u16 t : thickness) c.thickness[i++] = t;
  c.snow = snow;
  return c;
}

// Unlisted thicknesses must be zero, so leftovers below the last layer fail too.
void expect_column(const MaterialColumn& c, u32 layers, std::initializer_list<u16> thickness, u16 snow, const char* name) {
  EXPECT_EQ(c.layers, layers) << name;
  EXPECT_EQ(c.snow, snow) << name;
  u16 want[8] = {};
  int i = 0;
  for (u16 t : thickness) want[i++] = t;
  for (int k = 0; k < 8; ++k) EXPECT_EQ(c.thickness[k], want[k]) << name << " layer " << k;
}

}  // namespace

TEST(world_material, column_operations) {
  MaterialColumn c = column(0, {});
  c.addLayer(3, 100);
  expect_column(c, 0x3, {100}, 0, "first layer");
  c.addLayer(3, 50);
  expect_column(c, 0x3, {150}, 0, "same type thickens");
  c.addSnow(30);
  // The 30 of snow is discarded, not turned into a layer.
  c.addLayer(5, 20);
  expect_column(c, 0x35, {20, 150}, 0, "another type pushes and buries the snow");
  c.addLayer(LT_SNOW, 7);
  expect_column(c, 0x35, {20, 150}, 7, "snow");

  c = column(0x87654321u, {1, 2, 3, 4, 5, 6, 7, 8});
  c.addLayer(9, 10);
  expect_column(c, 0x76543219u, {10, 1, 2, 3, 4, 5, 6, 7}, 0, "a ninth layer drops the lowest");

  c = column(0, {});
  c.addLayer(2, 40000);
  // 80000 does not fit 16 bits; wrapping would leave 14464.
  c.addLayer(2, 40000);
  expect_column(c, 0x2, {0xFFFF}, 0, "saturates");
  c.addLayer(4, 100000);
  expect_column(c, 0x24, {0xFFFF, 0xFFFF}, 0, "large amounts saturate too");

  c = column(0x321, {100, 200, 300}, 50);
  c.remove(30);
  expect_column(c, 0x321, {100, 200, 300}, 20, "snow first");
  // Takes 20 of snow, the whole top 100, then 50 of the next 200.
  c.remove(170);
  expect_column(c, 0x32, {150, 300}, 0, "through the snow into the layers");
  c.remove(0);
  expect_column(c, 0x32, {150, 300}, 0, "nothing");
  c.remove(1000);
  expect_column(c, 0, {}, 0, "more than everything empties it");
}

TEST(world_material, whole_map_writers) {
  hm_clear();
  hm_height[0] = -125.0f;
  hm_height[1] = -200.0f;
  hm_height[2] = 200.0f;
  hm_strata_layers();
  // Thickness counts hundredths of height above -200: 75 * 100 = 7500, filled from the bottom in
  // strata of 5000.
  expect_column(hm_material[0], 0x01, {2500, 5000}, 0, "strata at -125");
  expect_column(hm_material[1], 0, {}, 0, "strata at -200");
  // Type 0 is the lowest stratum, so only its thickness shows that it exists.
  expect_column(hm_material[2], 0x012345, {5000, 5000, 5000, 5000, 5000, 5000}, 0, "six strata");

  // Replaces the strata without a clear.
  hm_fill_material();
  expect_column(hm_material[12345], 0x21, {5000, 7000, 10000}, 0, "fill");

  hm_clear();
  // Without a type, the land rises but no material is recorded.
  hm_noise_layer(LT_NONE, 4, 1.0f, 2.0f, 3, 0.5f);
  EXPECT_GE(hm_height[77], 1.0f);
  expect_column(hm_material[77], 0, {}, 0, "no layer type");
  hm_clear();
  hm_noise_layer(6, 4, 1.0f, 2.0f, 3, 0.5f);
  EXPECT_EQ(hm_material[77].layerType(0), 6);
  EXPECT_EQ(hm_material[77].thickness[0], u16(hm_height[77] * 100.0f));
  EXPECT_EXIT(hm_noise_layer(17, 4, 1.0f, 2.0f, 3, 0.5f), testing::ExitedWithCode(100), "lt>=LT_NONE");
}
