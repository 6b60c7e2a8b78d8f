/*
 * Fills or extends the material columns of every cell from noise, from height or with a constant.
 * Thickness is counted in hundredths of a unit, so 50 units are 5000.
 */
#include "world/hmMaterial.h"

#include <algorithm>
#include <cstring>

#include "korv/log.h"
#include "world/hmNoise.h"
#include "world/hmap.h"

void hm_noise_layer(int lt, int tile, float min_ht, float max_ht, int octaves, float gain) {
  ASSERT(min_ht<=max_ht);
  ASSERT(min_ht>=0);
  ASSERT(lt>=LT_NONE && lt<=LT_SNOW);
  // noise2d wraps its lattice with a bit mask, which needs a power of two.
  ASSERT((tile&(tile-1))==0 && tile>0);
  const float s = float(tile) / 256.0f;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      const float v = std::max(0.0f, fbm2d(tile, octaves, float(x) * s, float(z) * s, gain) * 0.286f + 0.5f);
      const float f = v * (max_ht - min_ht) + min_ht;
      const int i = hm_index(x, z);
      const u32 n = u32(f * 100.0f);
      if (lt != LT_NONE && n != 0) hm_material[i].addLayer(lt, n);
      hm_height[i] += f;
    }
}

void hm_strata_layers() {
  for (int i = 0; i < HMAP_CELLS; ++i) {
    // At height 30, d is 230: types 0 to 3 get 50 units each and type 4 the last 30.
    float d = hm_height[i] + 200.0f;
    for (int type = 0; type <= 5 && d > 0.0f; ++type) {
      if (d >= 50.0f) {
        hm_material[i].addLayer(type, 5000);
        d -= 50.0f;
      } else {
        const u32 n = u32(d * 100.0f);
        if (n != 0) hm_material[i].addLayer(type, n);
        break;
      }
    }
  }
}

void hm_fill_material() {
  MaterialColumn c;
  std::memset(&c, 0, sizeof c);
  // One nibble per layer, top first: 1, 2, then 0, in step with thickness[0] to [2].
  c.layers = 0x21;
  c.thickness[0] = 5000;
  c.thickness[1] = 7000;
  c.thickness[2] = 10000;
  std::fill(hm_material, hm_material + HMAP_CELLS, c);
}
