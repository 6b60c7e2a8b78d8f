/*
 * Erodes hm_height over many iterations, either in a processor loop that carries sediment down the
 * slopes or with a shader that draws one full-screen quad per iteration. Both keep double-buffered
 * state, reading one member and writing the other, so a cell's result does not depend on the order
 * of visits. hm_height is written back only after the last iteration. Eroded and deposited sums
 * per cell then go to hm_apply_erosion_materials, which changes the material columns. The graphics
 * path takes draws from game_rnd for its noise and for each iteration, so it advances the
 * generator; the processor path takes none.
 */
#include "world/hmGridErosion.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <utility>

#include "cont/qz_tempData.h"
#include "core/rnd.h"
#include "korv/d3d_device.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/log.h"
#include "korv/timer.h"
#include "world/hmUpcalls.h"
#include "world/hmap.h"

namespace {

struct FlowState {
  float speed, sediment, water;
};
struct ErosionPair {
  float eroded, deposited;
};

// Cells of a point as the erosion has always found them (rounding p - 0.49999988 to nearest).
int cell_of(float p) { return int(std::lrintf(p - 0.49999988f)); }

// Four corner cells of a bilinear sample, and the point's distance from the first corner. A point
// at x 10.25 gets column 10 with fx 0.25.
struct Sample {
  int c00, c10, c01, c11;
  float fx, fz;
};
Sample sample_at(float px, float pz) {
  // The corners may lie one step off the map; hm_index has to accept such coordinates.
  const int x0 = cell_of(px), z0 = cell_of(pz);
  return {hm_index(x0, z0), hm_index(x0 + 1, z0), hm_index(x0, z0 + 1), hm_index(x0 + 1, z0 + 1), px - x0, pz - z0};
}
// Blends along x on both rows, then along z. Corners 0, 4, 8, 12 with fx 0.25 and fz 0.5 give 1 on
// the top row, 9 on the bottom row and 5 in all.
float bilerp(const Sample& s, float a, float b, float c, float d) {
  const float top = a + (b - a) * s.fx, bottom = c + (d - c) * s.fx;
  return top + (bottom - top) * s.fz;
}
float height_at(const float* h, const Sample& s) { return bilerp(s, h[s.c00], h[s.c10], h[s.c01], h[s.c11]); }
FlowState state_at(const FlowState* st, const Sample& s) {
  return {bilerp(s, st[s.c00].speed, st[s.c10].speed, st[s.c01].speed, st[s.c11].speed),
          bilerp(s, st[s.c00].sediment, st[s.c10].sediment, st[s.c01].sediment, st[s.c11].sediment),
          bilerp(s, st[s.c00].water, st[s.c10].water, st[s.c01].water, st[s.c11].water)};
}

void check_layer_type(int layer_type) { ASSERT(layer_type>=LT_NONE && layer_type<=LT_SNOW); }

// The rate of the log lines; a run too short to time gives 0 rather than a division by zero.
double per_second(unsigned iterations, int64_t ms) { return ms > 0 ? iterations * 1000.0 / double(ms) : 0.0; }

// The device reports bytes; the log lines speak of whole megabytes.
unsigned free_video_mb() { return get_free_video_memory() >> 20; }

}  // namespace

// stride counts floats, so interleaved pairs pass 2 and a pointer to each member. Amounts are cut
// to whole hundredths: 1.237 units become 123.
void hm_apply_erosion_materials(const float* eroded, const float* deposited, int stride, int layerType) {
  if (layerType == LT_NONE) return;
  for (int c = 0; c < HMAP_CELLS; c++) {
    const float e = eroded[size_t(c) * stride], d = deposited[size_t(c) * stride];
    // Removal comes before the deposit, otherwise the erosion would eat into the layer just added.
    // The tests for > 0 also keep negative values out of the unsigned conversion.
    if (e > 0) hm_material[c].remove(u32(e * 100.0f));
    if (d > 0) hm_material[c].addLayer(layerType, u32(d * 100.0f));
  }
}

void hm_erode_flow(unsigned iterations, int layerType) {
  check_layer_type(layerType);
  // Left unfilled because the memcpy below sets the first half, and the first iteration writes the
  // whole second half before the swap makes it readable.
  TempData<float, 2 * HMAP_CELLS> heights(TEMP_UNINIT);
  // Each cell starts at rest, without sediment and with a full water share of 1.
  TempData<FlowState, 2 * HMAP_CELLS> states(FlowState{0.0f, 0.0f, 1.0f});
  // Must start at zero, as the loop only adds to these sums across iterations.
  TempData<ErosionPair, HMAP_CELLS> pairs(TEMP_ZERO);
  float* h = heights.data;
  float* hn = heights.data + HMAP_CELLS;
  FlowState* st = states.data;
  FlowState* stn = states.data + HMAP_CELLS;
  std::memcpy(h, hm_height, sizeof hm_height);
  const int64_t start = get_ticks();

  for (unsigned it = 0; it < iterations; it++) {
    show_loading_screen("Calculating erosion", (it + 0.5f) / iterations);
    for (int z = 0; z < HMAP_SIZE; z++)
      for (int x = 0; x < HMAP_SIZE; x++) {
        const int c = hm_index(x, z);
        const float hc = h[c];
        const float hxp = h[hm_index(x + 1, z)], hxm = h[hm_index(x - 1, z)];
        const float hzp = h[hm_index(x, z + 1)], hzm = h[hm_index(x, z - 1)];
        // The difference is taken on the side of the higher neighbour, so on a slope the gradient
        // points uphill. With hc 10, hxp 13 and hxm 9, gx is 3.
        const float gx = hxp > hxm ? hxp - hc : hc - hxm;
        const float gz = hzp > hzm ? hzp - hc : hc - hzm;
        const float len = std::sqrt(gx * gx + gz * gz);
        // On flat ground the direction stays zero instead of dividing by zero, and both samples
        // below then land on the cell itself.
        const float dx = len > 1.1920929e-7f ? gx / len : 0.0f, dz = len > 1.1920929e-7f ? gz / len : 0.0f;

        // Flow is pulled rather than pushed: the cell looks one step uphill for what arrives, so
        // it writes only its own entry.
        const Sample up = sample_at(x + dx, z + dz);
        const float climb = height_at(h, up) - hc;
        FlowState s;
        if (climb < 0) {
          // Nothing higher lies upstream, as on a peak, so the cell continues from its own state.
          // Adding 2 to the squared speed equals the smallest gain of the other branch, 0.05 * 40.
          s = st[c];
          s.speed = std::sqrt(st[c].speed * st[c].speed + 2.0f);
        } else {
          // Takes over the interpolated upstream state; the squared speed grows by 40 per unit of
          // descent.
          s = state_at(st, up);
          s.speed = std::sqrt(s.speed * s.speed + std::max(climb, 0.05f) * 40.0f);
        }
        s.water *= 0.999f;

        // Positive when the ground keeps falling one step further on, negative when the cell lies
        // in a pit along the flow.
        const float slope = hc - height_at(h, sample_at(x - dx, z - dz));
        float change;
        if (slope >= 0) {
          // Sediment carried minus what the flow can hold; a negative value means there is room to
          // erode.
          const float free = s.sediment - std::max(slope, 0.05f) * s.speed * s.water;
          // Erosion takes 90% of the room but no more than the slope, so the cell does not sink
          // below the old height of its downhill sample. With sediment 0, slope 0.5, speed 2 and
          // water 1, free is -1 and change is -0.5 rather than -0.9. A surplus settles at only 5%
          // per iteration.
          change = free < 0 ? std::max(0.9f * free, -slope) : 0.05f * free;
        } else {
          // In a pit, fills to 0.001 above the ground ahead: a slope of -0.3 asks for 0.301. If
          // less sediment is carried, all of it is laid down and the water ends here.
          change = 0.001f - slope;
          if (s.sediment < change) {
            change = s.sediment;
            s.water = 0.0f;
          }
          s.speed = 0.0f;
        }

        ErosionPair& p = pairs.data[c];
        // deposited is the balance since the last time it ran out; a loss beyond it moves to
        // eroded. With 0.2 deposited and a change of -0.5, deposited returns to 0 and eroded grows
        // by 0.3. Later deposits do not lower eroded again.
        p.deposited += change;
        if (p.deposited < 0) {
          p.eroded -= p.deposited;
          p.deposited = 0.0f;
        }
        hn[c] = hc + change;
        // What the ground gains leaves the carried sediment and the other way round. In both
        // branches change is at most the sediment carried.
        stn[c] = {s.speed, s.sediment - change, s.water};
      }
    // After the swap h and st name the newest values, so the copy back below is right for an odd,
    // even or zero number of iterations.
    std::swap(h, hn);
    std::swap(st, stn);
  }

  const int64_t ms = ticks_to_ms(get_ticks() - start);
  log_line("computed %5d erosion flow iterations in %6u ms, %.3f iterations/s", int(iterations), unsigned(ms),
           per_second(iterations, ms));
  log_line("  %" PRIu64 " random directions picked", uint64_t(0));
  std::memcpy(hm_height, h, sizeof hm_height);
  hm_apply_erosion_materials(&pairs.data[0].eroded, &pairs.data[0].deposited, 2, layerType);
}

namespace {

const float EROSION_P1[4] = {0.4f, 0.9975f, 0.02f, 0.05f};
const float EROSION_P2[4] = {0.05f, 40.0f, 0.2f, 0.0f};

// The loading screen every 64 iterations draws with the font's shader, so the state is set whole again
// after it, the erosion's own shader included.
void set_erosion_state(Shader* shader, Texture* noise, const float* p1, const float* p2) {
  set_shader(shader);
  // 0.501953125 is 0.5 + 0.5 / 256, a half-texel shift for a 256-texel map.
  const float c16[4] = {0.5f, -0.5f, 0.501953125f, 0.501953125f};
  const float c17[4] = {1.0f / 256, 1.0f / 256, 0, 0};
  const float c0[4] = {1.0f / 256, 1.0f / 256, 0, 0};
  set_vs_consts(16, c16, 1);
  set_vs_consts(17, c17, 1);
  set_ps_consts(0, c0, 1);
  set_ps_consts(1, p1, 1);
  set_ps_consts(2, p2, 1);
  set_texture(2, noise);
  // Wrapping lets samples beyond one edge read the opposite one, as the map's own indexing does.
  set_tex_address(0, TA_WRAP, TA_WRAP, TA_WRAP);
  set_tex_address(2, TA_WRAP, TA_WRAP, TA_WRAP);
}

// Also detaches the second render target, so the loading screen and later draws do not write into
// the erosion's maps.
void clamp_erosion_stages() {
  set_render_target(nullptr, 1, false);
  set_tex_address(0, TA_CLAMP, TA_CLAMP, TA_CLAMP);
  set_tex_address(2, TA_CLAMP, TA_CLAMP, TA_CLAMP);
}

// Runs the iterations [first, first + count) of the total; false when a scene cannot start.
bool erosion_passes(Texture** a, Texture** b, int* s, unsigned first, unsigned count, unsigned total, Shader* shader,
                    Texture* noise, const float* p1, const float* p2) {
  for (unsigned i = 0; i < count; i++) {
    // Counting across both runs keeps the progress bar and the 64-iteration rhythm continuous when
    // the drain run begins.
    const unsigned it = first + i;
    if (it > 0 && it % 64 == 0) {
      clamp_erosion_stages();
      show_loading_screen("Calculating erosion on GPU", (it + 0.5f) / total);
      set_erosion_state(shader, noise, p1, p2);
    }
    if (!begin_scene()) return false;
    const float u0 = game_rnd.uniform(), u1 = game_rnd.uniform(), u2 = game_rnd.uniform();
    const float angle = 2.0f * float(M_PI) * u0;
    // The two rows form a rotation by a random angle, scaled by 4, with a random shift in the
    // third component. With u0 0.25 they are (0, 4, u1) and (-4, 0, u2), up to rounding.
    const float c18[4] = {4 * std::cos(angle), 4 * std::sin(angle), u1, 0};
    const float c19[4] = {-4 * std::sin(angle), 4 * std::cos(angle), u2, 0};
    set_vs_consts(18, c18, 1);
    set_vs_consts(19, c19, 1);
    // Reads member *s and writes the other, since a texture cannot be source and target of one
    // draw. *s then moves on, so on return it names the newest result.
    const int d = *s ^ 1;
    set_render_target(a[d], 0, false);
    set_render_target(b[d], 1, false);
    set_texture(0, a[*s]);
    set_texture(1, b[*s]);
    draw_fullscreen_quad();
    end_scene();
    *s = d;
  }
  return true;
}

// Everything the GPU erosion made, released on every path.
struct GpuErosion {
  Texture* a[2] = {nullptr, nullptr};
  Texture* b[2] = {nullptr, nullptr};
  Texture* noise = nullptr;
  Shader* shader = nullptr;
  // Textures and targets are unbound first, so nothing is released while the device still has it
  // bound.
  ~GpuErosion() {
    for (int i = 0; i < 3; i++) set_texture(i, nullptr);
    set_render_target(nullptr, 1, false);
    set_back_buffer_target();
    release_shader(shader);
    for (Texture* t : {a[0], a[1], b[0], b[1], noise}) release_texture(t);
  }
};

// Returns false so that a caller can log and leave in one statement; null means there is no line
// to log.
bool gpu_failure(const char* message) {
  if (message) log_line("%s", message);
  return false;
}

bool run_gpu_erosion(unsigned iterations, int layerType, unsigned drainIterations) {
  GpuErosion e;
  log_line("free video memory before erosion resources: %u MB", free_video_mb());
  const int64_t start = get_ticks();
  e.a[0] = create_rt(256, 256, TF_A32B32G32R32F);
  e.a[1] = create_rt(256, 256, TF_A32B32G32R32F);
  e.b[0] = create_rt(256, 256, TF_G32R32F);
  e.b[1] = create_rt(256, 256, TF_G32R32F);
  e.noise = create_managed_texture(64, 64);
  if (!e.a[0] || !e.a[1] || !e.b[0] || !e.b[1] || !e.noise) return gpu_failure("can't allocate RTs for erosion");
  e.shader = create_shader("calc_erosion.sh", nullptr);
  log_line("free video memory with erosion resources: %u MB", free_video_mb());

  int pitch = 0;
  // Rows lie pitch bytes apart, which can be more than the texels need, so each row offset uses
  // pitch and not the width.
  u8* noise = static_cast<u8*>(lock_texture(e.noise, &pitch, false));
  if (!noise) return gpu_failure("can't lock the erosion noise texture");
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      const u32 v = game_rnd.next();
      std::memcpy(noise + size_t(y) * pitch + 4 * x, &v, 4);
    }
  unlock_texture(e.noise);

  u8* up = static_cast<u8*>(load_rt_data_begin(e.a[0], &pitch));
  if (!up) return gpu_failure("can't load data to RT (begin)");
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      // Height travels in the fourth channel; the other three start at zero.
      const float texel[4] = {0, 0, 0, hm_height[hm_index(x, z)]};
      std::memcpy(up + size_t(z) * pitch + 16 * x, texel, 16);
    }
  if (!load_rt_data_end(e.a[0])) return gpu_failure("can't load data to RT (end)");

  if (!begin_scene()) return gpu_failure(nullptr);
  // The first pass reads b[0], so it must be cleared; b[1] is written before it is read.
  set_render_target(e.b[0], 0, false);
  clear_color(0);
  end_scene();

  set_erosion_state(e.shader, e.noise, EROSION_P1, EROSION_P2);
  int s = 0;
  const unsigned total = iterations + drainIterations;
  if (!erosion_passes(e.a, e.b, &s, 0, iterations, total, e.shader, e.noise, EROSION_P1, EROSION_P2))
    return gpu_failure(nullptr);
  float drain1[4], drain2[4];
  std::memcpy(drain1, EROSION_P1, sizeof drain1);
  std::memcpy(drain2, EROSION_P2, sizeof drain2);
  // The drain run differs in two values only: 0.9975 becomes 0.5 here and 0.2 becomes 0 below. The
  // changed copies are also passed to erosion_passes, so that a loading screen during the drain
  // restores them and not the normal set.
  drain1[1] = 0.5f;
  drain2[2] = 0.0f;
  set_ps_consts(1, drain1, 1);
  set_ps_consts(2, drain2, 1);
  if (!erosion_passes(e.a, e.b, &s, iterations, drainIterations, total, e.shader, e.noise, drain1, drain2))
    return gpu_failure(nullptr);
  clamp_erosion_stages();

  // read into a copy first, so a failed read-back leaves the heights as they were
  TempData<float, HMAP_CELLS> heights(TEMP_UNINIT);
  const u8* a = static_cast<const u8*>(get_rt_data_begin(e.a[s], &pitch));
  if (!a) return gpu_failure("can't get RT data (begin)");
  float minSed = 3.4028235e38f, maxSed = 0.0f;
  double totalSed = 0.0;
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      float texel[4];
      std::memcpy(texel, a + size_t(z) * pitch + 16 * x, 16);
      // The height comes back from the channel it was uploaded in; the second channel is the
      // sediment still carried.
      heights.data[hm_index(x, z)] = texel[3];
      minSed = std::min(minSed, texel[1]);
      maxSed = std::max(maxSed, texel[1]);
      totalSed += texel[1];
    }
  if (!get_rt_data_end(e.a[s])) return gpu_failure("can't get RT data (end)");
  std::memcpy(hm_height, heights.data, sizeof hm_height);
  log_line("remaining sediment: min %.3f  max %.3f  avg %.3f  total %.0f", minSed, maxSed, totalSed / HMAP_CELLS,
           totalSed);

  if (layerType != LT_NONE) {
    TempData<ErosionPair, HMAP_CELLS> pairs(TEMP_ZERO);
    const u8* b = static_cast<const u8*>(get_rt_data_begin(e.b[s], &pitch));
    if (!b) return gpu_failure("can't get RT data (begin)");
    // A texel of this format is two floats, the same layout as ErosionPair, so whole rows of
    // 8-byte texels can be copied.
    for (int z = 0; z < 256; z++) std::memcpy(&pairs.data[z * 256], b + size_t(z) * pitch, 256 * 8);
    if (!get_rt_data_end(e.b[s])) return gpu_failure("can't get RT data (end)");
    hm_apply_erosion_materials(&pairs.data[0].eroded, &pairs.data[0].deposited, 2, layerType);
  }
  const int64_t ms = ticks_to_ms(get_ticks() - start);
  log_line("computed %5d erosion flow iterations on GPU in %6u ms, %.3f iterations/s", int(total), unsigned(ms),
           per_second(total, ms));
  return true;
}

}  // namespace

bool hm_erode_gpu(unsigned iterations, int layerType, unsigned drainIterations) {
  check_layer_type(layerType);
  // The resources are released when this call returns, so the memory logged below is the amount
  // after the release.
  const bool ok = run_gpu_erosion(iterations, layerType, drainIterations);
  if (ok)
    log_line("free video memory after erosion: %u MB", free_video_mb());
  else
    log_line("GPU erosion error");
  return ok;
}
