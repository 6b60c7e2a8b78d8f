// The per-frame cost of the world's passes on the device (an offscreen window of 640 x 360; every pass is
// waited for), and the processor's share of building a frame's geometry.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/rnd.h"
#include "korv/d3d_device.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/paths.h"
#include "korv/timer.h"
#include "win32.h"
#include "world/hmGen.h"
#include "world/hmRender.h"
#include "world/hmUpcalls.h"
#include "world/postfx.h"
#include "world/sky.h"

extern float4x4 camera_matrix;

namespace {

// Used for both the window and the projection's aspect ratio, so the two agree.
constexpr int W = 640, H = 360;

// Builds the world once per process from a fixed generator state. Later benchmarks share it,
// including whatever earlier ones changed. It needs no device, so the processor-only benchmarks
// call it directly.
void make_world() {
  static bool made = false;
  if (made) return;
  made = true;
  timer_init();
  game_rnd.state = 777;
  hm_generate();
  // Previous water and render heights start equal to the current ones, so the first frame has no
  // stale or empty data to work from.
  std::memcpy(hm_water_prev, hm_water, sizeof hm_water);
  std::memcpy(hm_render_height, hm_height, sizeof hm_height);
  view_center = float4(128, 0, 100, 1);
}

// The device, the land, the sky and the post-effects, once for the run; false without a device.
bool ensure_device() {
  static int state = 0;  // 0 not tried, 1 ready, 2 failed
  if (state) return state == 1;
  // Marked failed before anything is tried: each early return then leaves 2 behind, and later
  // benchmarks skip at once instead of repeating the set-up.
  state = 2;
  make_world();
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("QUENMOOR_NONINTERACTIVE", "1", 1);
  const std::string dir = std::string(QM_BENCH_RUN_DIR) + "/";
  // The directory goes in with its closing slash, ahead of the device and shader set-up.
  std::strcpy(app_dir, dir.c_str());
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "WorldRenderBench";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "WorldRenderBench", "bench", WS_POPUP, 0, 0, W, H, nullptr, nullptr, nullptr, nullptr);
  if (!window) return false;
  set_main_window(window);
  if (!init_d3d(window, 0, 0)) return false;
  load_shader_compiler();
  cfg_gfx_quality = 0;
  sky_init();
  sky_set_sun(float4(0.3f, 0.5f, 0.8f, 0), false);
  hm_render_init();
  postfx_init();
  scene_image = create_screen_rt();
  state = 1;
  return true;
}

// Places the camera 30 above the land at (128, 100), pitched about 20 degrees down and facing +z.
void set_camera() {
  const float4 pos(128.0f, hm_height[hm_index(128, 100)] + 30.0f, 100.0f, 1.0f);
  // Sine and cosine of the pitch, rounded; their squares sum to 0.9992, close enough to a pure
  // rotation.
  const float s = 0.34f, c = 0.94f;
  camera_matrix = float4x4(float4(1, 0, 0, 0), float4(0, c, s, 0), float4(0, -s, c, 0), pos);
  view_center = pos;
  // The inverse of camera_matrix: its rotation transposed, and minus the position projected on
  // each camera axis as the last row. A change to the pitch or axes must be made in both.
  set_view_matrix(float4x4(float4(1, 0, 0, 0), float4(0, c, -s, 0), float4(0, s, c, 0),
                           float4(-pos.getX(), -(pos.getY() * c + pos.getZ() * s), -(-pos.getY() * s + pos.getZ() * c), 1)));
  set_perspective(1.29f, float(W) / H, 0.1f, 512.0f);
  float4x4 vp;
  // Read only after the view and the projection are both set. The matrix fills vertex constants 0
  // to 3 and the camera position constant 4.
  get_view_projection(&vp);
  set_vs_consts(0, reinterpret_cast<const float*>(&vp), 4);
  set_vs_consts(4, reinterpret_cast<const float*>(&pos), 1);
}

// Runs one pass inside a scene and waits for the device to finish it.
template <class Pass>
void device_bench(benchmark::State& state, Pass pass) {
  // Runs before the loop so that creating the device is not timed; without one the benchmark is
  // reported as skipped with an error.
  if (!ensure_device()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    begin_scene();
    pass();
    end_scene();
    flush_gpu();
  }
}

void BM_FrameGeometryCpu(benchmark::State& state) {
  make_world();
  std::vector<HmPatchInstance> patches(HM_PATCH_CELLS);
  std::vector<HmLandVertex> land(HMAP_CELLS);
  std::vector<HmWaterVertexLow> water(HMAP_CELLS);
  // One buffer takes the land's indices and then the water's over them; nothing is drawn from it
  // here.
  std::vector<u16> indices(HM_WATER_QUADS_MAX * 6);
  for (auto _ : state) {
    hm_relax_heights_to(hm_render_height, 0.02f);
    hm_build_patches(patches.data(), 128, 100);
    hm_build_land_vertices(land.data(), 128, 100);
    hm_build_land_indices(indices.data(), 128, 100);
    hm_calc_frame_water_depth(0.4f);
    hm_build_water_low(water.data(), 128, 100, 0.4f);
    benchmark::DoNotOptimize(hm_build_water_indices(indices.data(), 128, 100));
  }
}
BENCHMARK(BM_FrameGeometryCpu)->Unit(benchmark::kMillisecond);

// Quality is raised just for this loop and put back to 0, the value ensure_device sets for the
// rendering benchmarks.
void BM_WaterSurfaceTick(benchmark::State& state) {
  make_world();
  cfg_gfx_quality = 1;
  for (auto _ : state) hm_update_water_surface(0.05f);
  cfg_gfx_quality = 0;
}
BENCHMARK(BM_WaterSurfaceTick)->Unit(benchmark::kMillisecond);

void BM_FullMapUpload(benchmark::State& state) {
  device_bench(state, [] {
    hm_upload_heights(0, 0, 256, 256);
    hm_upload_normals(0, 0, 256, 256);
    hm_upload_colors(0, 0, 256, 256);
  });
}
BENCHMARK(BM_FullMapUpload)->Unit(benchmark::kMillisecond);

void BM_NormalBlend(benchmark::State& state) {
  device_bench(state, [] { hm_blend_maps(hm_tex_normal, hm_tex_normal_prev, hm_tex_normal_cur, 0.5f, 1024); });
}
BENCHMARK(BM_NormalBlend)->Unit(benchmark::kMillisecond);

void BM_LandWaterSkyFrame(benchmark::State& state) {
  device_bench(state, [] {
    set_camera();
    sky_update(0.5f);
    hm_render_prepare(0.02f);
    set_render_target(scene_image, 0, true);
    clear_all(0);
    // The sky goes first without testing or writing depth, so the land drawn next covers it
    // wherever it lies. Water comes last because it blends with what is already in the target.
    set_ztest(false);
    set_zwrite(false);
    sky_render();
    set_ztest(true);
    set_zwrite(true);
    hm_render_land(0.02f);
    set_blend_alpha();
    hm_render_water(0.4f);
    // Leaves blending off for the next iteration, whose sky and land are drawn without setting it.
    set_blend_off();
  });
}
BENCHMARK(BM_LandWaterSkyFrame)->Unit(benchmark::kMillisecond);

// The flags are set before the timed loop, and each benchmark sets both, so the order of
// benchmarks does not matter.
void BM_PostfxCopy(benchmark::State& state) {
  cfg_antialias = false;
  cfg_postfx = false;
  device_bench(state, [] { postfx_apply(); });
}
BENCHMARK(BM_PostfxCopy)->Unit(benchmark::kMillisecond);

// Differs from BM_PostfxCopy in cfg_postfx alone, so the gap between the two timings is the cost
// of the styling.
void BM_PostfxStyled(benchmark::State& state) {
  cfg_antialias = false;
  cfg_postfx = true;
  device_bench(state, [] { postfx_apply(); });
  cfg_postfx = false;
}
BENCHMARK(BM_PostfxStyled)->Unit(benchmark::kMillisecond);

// Calls the antialiasing pass directly, so no flag is set for it here.
void BM_Mlaa(benchmark::State& state) {
  device_bench(state, [] { postfx_mlaa(); });
}
BENCHMARK(BM_Mlaa)->Unit(benchmark::kMillisecond);

}  // namespace
