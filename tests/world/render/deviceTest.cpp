// The land's map uploads, the frame's land, water and sky, and the post-effects on an offscreen device,
// read back as texels and pixels. One device for the run; the program directory is the build's, with the
// shaders, the sky script and the land textures.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/rnd.h"
#include "d3d9_testing.h"
#include "korv/d3d_device.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/font.h"
#include "korv/paths.h"
#include "korv/timer.h"
#include "win32.h"
#include "world/hmGen.h"
#include "world/hmGridErosion.h"
#include "world/hmRender.h"
#include "world/hmUpcalls.h"
#include "world/postfx.h"
#include "world/sky.h"

extern float4x4 camera_matrix;  // the stand-in of the game's

namespace {

constexpr int W = 320, H = 240;

class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = std::string(QM_TEST_RUN_DIR) + "/";
    ASSERT_LT(dir.size(), sizeof app_dir);
    std::strcpy(app_dir, dir.c_str());
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "WorldRenderTests";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "WorldRenderTests", "world render tests", WS_POPUP, 0, 0, W, H, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    set_main_window(window);
    ASSERT_TRUE(init_d3d(window, 0, 0));
    timer_init();
    load_shader_compiler();
    ASSERT_NE(shader_compiler, nullptr);
  }
  void TearDown() override { close_d3d(); }
};

::testing::Environment* const device_environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

template <class T>
std::vector<T> read_texels(Texture* t) {
  const int w = t->width ? t->width : screen_width, h = t->width ? t->height : screen_height;  // 0: the screen's
  std::vector<T> out(size_t(w) * h);
  int pitch = 0;
  const u8* p = static_cast<const u8*>(get_rt_data_begin(t, &pitch));
  EXPECT_NE(p, nullptr);
  if (!p) return out;
  for (int y = 0; y < h; y++) std::memcpy(&out[size_t(y) * w], p + size_t(y) * pitch, w * sizeof(T));
  EXPECT_TRUE(get_rt_data_end(t));
  return out;
}

int channel(u32 c, int k) { return int((c >> (8 * k)) & 0xFF); }

class LandMapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_gfx_quality = 0;
    hm_clear();
    std::memset(hm_water_prev, 0, sizeof hm_water_prev);
    hm_render_init();
  }
  void TearDown() override { hm_render_close(); }
};

TEST_F(LandMapsTest, uploads_are_texel_exact_in_batches_of_4096) {
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      const int c = hm_index(x, z);
      hm_height[c] = x * 0.37f - z * 1.25f + 0.001f * c;
      hm_water[c].depth = (x + z) % 5 == 0 ? 0.75f : 0.0f;
      hm_ground[c].color = u32(x) | (u32(z) << 8) | (u32(x ^ z) << 16) | (u32(255 - x) << 24);
      hm_ground[c].overlayColor = u32(z) << 24 | u32(x) << 16 | 0x5A;
    }
  ASSERT_TRUE(begin_scene());
  d3d9_reset_stats();
  hm_upload_heights(0, 0, 256, 256);
  EXPECT_EQ(d3d9_stats().draws, 16u);
  hm_upload_colors(0, 0, 256, 256);
  EXPECT_EQ(d3d9_stats().draws, 48u);
  d3d9_reset_stats();
  hm_upload_heights(0, 0, 17, 241);  // 4097 cells
  EXPECT_EQ(d3d9_stats().draws, 2u);
  end_scene();

  const std::vector<float> heights = read_texels<float>(hm_tex_height);
  const std::vector<u32> colors = read_texels<u32>(hm_tex_color), overlays = read_texels<u32>(hm_tex_overlay);
  int wrong = 0;
  for (int c = 0; c < HMAP_CELLS; c++)
    wrong += heights[c] != hm_height[c] + hm_water[c].depth || colors[c] != hm_ground[c].color ||
             overlays[c] != hm_ground[c].overlayColor;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(heights[hm_index(5, 0)], hm_height[hm_index(5, 0)] + 0.75f);  // a flooded cell: land plus depth
}

TEST_F(LandMapsTest, normals_of_flat_and_sloped_maps_and_the_pair_swap) {
  ASSERT_TRUE(begin_scene());
  hm_upload_heights(0, 0, 256, 256);
  Texture* firstTarget = hm_tex_normal_prev;
  hm_upload_normals(0, 0, 256, 256);
  EXPECT_EQ(hm_tex_normal_cur, firstTarget);
  end_scene();
  for (u32 c : read_texels<u32>(hm_tex_normal_cur)) {
    ASSERT_NEAR(channel(c, 2), 128, 1);  // x
    ASSERT_EQ(channel(c, 1), 255);       // y
    ASSERT_NEAR(channel(c, 0), 128, 1);  // z
  }
  // a periodic ramp in x: the slope at the seam is that of the sine there
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) hm_height[hm_index(x, z)] = 20.0f * std::sin(x * 2.0f * float(M_PI) / 256.0f);
  ASSERT_TRUE(begin_scene());
  hm_upload_heights(0, 0, 256, 256);
  hm_upload_normals(0, 0, 256, 256);
  end_scene();
  EXPECT_EQ(hm_tex_normal_prev, firstTarget);
  const std::vector<u32> n = read_texels<u32>(hm_tex_normal_cur);
  const float slope = 20.0f * 2.0f * float(M_PI) / 256.0f;  // at x = 0, also across the seam
  const int expectX = int(std::lround((-slope / std::sqrt(1 + slope * slope) * 0.5f + 0.5f) * 255.0f));
  EXPECT_NEAR(channel(n[0], 2), expectX, 2);
  EXPECT_NEAR(channel(n[1024 * 700], 2), expectX, 2);
  EXPECT_NEAR(channel(n[512], 2), 255 - expectX, 2);  // x = 128: the opposite slope
}

// On a plane every texel of either quality's normal map decodes to the plane's normal, which is also what
// hm_ground_normal finds there: (-a, 1, -b) normalised for heights a x + b z.
TEST_F(LandMapsTest, both_qualities_read_the_slope_of_a_plane_as_the_ground_normal_does) {
  const struct {
    float a, b;
    float nx, ny, nz;
  } planes[] = {
      {0.5f, 0.125f, -0.4444444f, 0.8888889f, -0.1111111f},
      {-1.0f, 2.0f, 0.4082483f, 0.4082483f, -0.8164966f},
      {0.25f, 0.0f, -0.2425356f, 0.9701425f, 0.0f},
  };
  for (int quality : {0, 1}) {
    cfg_gfx_quality = quality;
    hm_render_init();
    for (const auto& p : planes) {
      for (int z = 0; z < 256; z++)
        for (int x = 0; x < 256; x++) hm_height[hm_index(x, z)] = p.a * x + p.b * z;
      ASSERT_TRUE(begin_scene());
      hm_upload_heights(0, 0, 256, 256);
      hm_upload_normals(0, 0, 256, 256);
      end_scene();
      const std::vector<u32> map = read_texels<u32>(hm_tex_normal_cur);
      const float4 ground = hm_ground_normal(100.0f, 80.0f);
      EXPECT_NEAR(ground.getX(), p.nx, 1e-6f);
      EXPECT_NEAR(ground.getY(), p.ny, 1e-6f);
      EXPECT_NEAR(ground.getZ(), p.nz, 1e-6f);
      for (int texel : {1024 * 320 + 400, 1024 * 321 + 402, 1024 * 600 + 700}) {
        float n[3];
        for (int k = 0; k < 3; k++) n[k] = channel(map[texel], 2 - k) / 255.0f * 2.0f - 1.0f;
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_NEAR(n[0] / len, p.nx, 0.006f) << quality << " " << p.a << " " << texel;
        EXPECT_NEAR(n[1] / len, p.ny, 0.006f) << quality << " " << p.a << " " << texel;
        EXPECT_NEAR(n[2] / len, p.nz, 0.006f) << quality << " " << p.a << " " << texel;
      }
    }
  }
  cfg_gfx_quality = 0;
}

TEST_F(LandMapsTest, the_blend_goes_from_the_previous_to_the_current_map) {
  ASSERT_TRUE(begin_scene());
  hm_upload_heights(0, 0, 256, 256);
  hm_upload_normals(0, 0, 256, 256);  // flat
  for (int c = 0; c < HMAP_CELLS; c++) hm_height[c] = float(c % 256) * 0.5f;
  hm_upload_heights(0, 0, 256, 256);
  hm_upload_normals(0, 0, 256, 256);  // a ramp
  end_scene();
  const std::vector<u32> a = read_texels<u32>(hm_tex_normal_prev), b = read_texels<u32>(hm_tex_normal_cur);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    ASSERT_TRUE(begin_scene());
    hm_blend_maps(hm_tex_normal, hm_tex_normal_prev, hm_tex_normal_cur, t, 1024);
    end_scene();
    const std::vector<u32> m = read_texels<u32>(hm_tex_normal);
    int worst = 0;
    for (size_t i = 0; i < m.size(); i += 97)
      for (int k = 0; k < 4; k++) {
        const float want = channel(a[i], k) + (channel(b[i], k) - channel(a[i], k)) * t;
        worst = std::max(worst, int(std::ceil(std::fabs(channel(m[i], k) - want) - 0.5f)));
      }
    EXPECT_LE(worst, 1) << t;
  }
}

TEST_F(LandMapsTest, the_first_upload_after_an_invalidation_fills_both_members_of_a_pair) {
  for (int c = 0; c < HMAP_CELLS; c++) hm_height[c] = float(c % 256) * 0.5f;
  ASSERT_TRUE(begin_scene());
  hm_render_prepare(0.0f);
  end_scene();
  EXPECT_FALSE(hm_dirty);
  EXPECT_EQ(read_texels<u32>(hm_tex_normal_prev), read_texels<u32>(hm_tex_normal_cur));
}

TEST_F(LandMapsTest, each_quality_makes_its_own_resources) {
  EXPECT_EQ(hm_tex_aper, nullptr);  // low quality
  EXPECT_EQ(hm_tex_foam, nullptr);
  EXPECT_EQ(hm_sh_calc_aper[0], nullptr);
  EXPECT_NE(hm_sh_horizon, nullptr);
  cfg_gfx_quality = 1;
  hm_render_init();
  for (Texture* t : {hm_tex_aper, hm_tex_aper_prev, hm_tex_aper_cur, hm_tex_foam}) EXPECT_NE(t, nullptr);
  for (Shader* s : hm_sh_calc_aper) EXPECT_NE(s, nullptr);
  // a slope toward +x shades the foot of a wall less open than its top
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) hm_height[hm_index(x, z)] = x >= 100 && x < 110 ? 20.0f : 0.0f;
  for (int level : {-3, 0, 1, 2, 9}) {
    cfg_land_shadows = level;  // brought into range where it is used
    ASSERT_TRUE(begin_scene());
    hm_upload_heights(0, 0, 256, 256);
    hm_upload_aperture(0, 0, 256, 256);
    end_scene();
    const std::vector<u32> a = read_texels<u32>(hm_tex_aper_cur);
    EXPECT_LT(channel(a[hm_index(99, 50)], 2), channel(a[hm_index(105, 50)], 2)) << level;
    EXPECT_EQ(channel(a[hm_index(200, 50)], 2), 255) << level;
  }
  cfg_land_shadows = 2;
  ASSERT_TRUE(begin_scene());
  hm_render_prepare(0.5f);
  set_render_target(hm_tex_color, 0, false);
  hm_render_land(0.5f);
  hm_render_water(0.5f);
  hm_render_horizon();
  end_scene();
  EXPECT_FALSE(hm_dirty);
  hm_render_close();
  cfg_gfx_quality = 0;
}

// The frame starts with culling on; the map passes of the frame's preparation switch it off for
// themselves, and the objects drawn after the land rely on it being on again.
TEST_F(LandMapsTest, the_object_pass_after_the_land_culls_back_faces_in_both_qualities) {
  for (int quality : {0, 1}) {
    cfg_gfx_quality = quality;
    hm_render_init();
    ASSERT_TRUE(begin_scene());
    set_cull(true);
    hm_render_prepare(0.0f);
    hm_render_land(0.0f);
    DWORD cull = 0;
    ASSERT_EQ(d3d->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW)) << quality;
    end_scene();
  }
  cfg_gfx_quality = 0;
}

TEST_F(LandMapsTest, nothing_to_draw_issues_no_draw) {
  view_center = float4(0, 0, 0, 1);
  for (int z = -33; z <= 30; z++)
    for (int x = -33; x <= 30; x++) hm_ground[hm_index(x, z)].setLandType(LAND_BUILDING);
  ASSERT_TRUE(begin_scene());
  hm_render_prepare(0.0f);
  EXPECT_EQ(hm_patch_count, 0);
  EXPECT_EQ(hm_water_quads, 0);  // a dry world
  d3d9_reset_stats();
  hm_render_land(0.0f);
  EXPECT_EQ(d3d9_stats().draws, 1u);  // the grid only
  hm_render_water(0.0f);
  EXPECT_EQ(d3d9_stats().draws, 1u);
  end_scene();
}

TEST_F(LandMapsTest, a_failed_lock_of_the_patch_instances_is_fatal) {
  hm_dirty = false;
  EXPECT_DEATH(
      {
        begin_scene();
        d3d9_fail_next(D3D9Fault::LOCK);
        hm_render_prepare(0.0f);
      },
      "failed ASSERT\\(v\\)");
}

// World to clip for a camera at pos pitched down by pitch and turned from +z toward +x by yaw (radians).
void set_camera(float4 pos, float pitch, float yaw = 0.0f) {
  const float s = std::sin(pitch), c = std::cos(pitch), sy = std::sin(yaw), cy = std::cos(yaw);
  const float4 right(cy, 0, -sy, 0), up(s * sy, c, s * cy, 0), fwd(c * sy, -s, c * cy, 0);
  camera_matrix = float4x4(right, up, fwd, pos);
  view_center = pos;
  auto along = [&pos](const float4& axis) { return -dot3(pos, axis).getX(); };
  float4x4 view(float4(right.getX(), up.getX(), fwd.getX(), 0), float4(right.getY(), up.getY(), fwd.getY(), 0),
                float4(right.getZ(), up.getZ(), fwd.getZ(), 0), float4(along(right), along(up), along(fwd), 1));
  set_view_matrix(view);
  set_perspective(74.0f * float(M_PI) / 180.0f, float(W) / H, 0.1f, 512.0f);
  float4x4 vp;
  get_view_projection(&vp);
  set_vs_consts(0, reinterpret_cast<const float*>(&vp), 4);
  set_vs_consts(4, reinterpret_cast<const float*>(&pos), 1);
}

std::vector<u32> capture_frame() {
  std::vector<u32> px(size_t(W) * H);
  int w = 0, h = 0, pitch = 0;
  const u8* p = static_cast<const u8*>(capture_front_buffer(&w, &h, &pitch));
  EXPECT_NE(p, nullptr);
  if (!p) return px;
  for (int y = 0; y < H; y++) std::memcpy(&px[size_t(y) * W], p + size_t(y) * pitch, size_t(W) * 4);
  release_front_buffer_capture();
  return px;
}

void save_png(const std::vector<u32>& px, const char* name) {
  std::vector<u8> rgba;
  for (u32 c : px)
    for (int k : {2, 1, 0}) rgba.push_back(u8(channel(c, k)));
  const std::string path = testing::TempDir() + name;
  EXPECT_NE(stbi_write_png(path.c_str(), W, H, 3, rgba.data(), W * 3), 0) << path;
}

// A generated world drawn as the forward pass does: the sky where nothing else is, then land and water.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_gfx_quality = 0;
    game_rnd.state = 777;
    hm_clear();  // generation adds onto whatever map is there
    hm_generate();
    std::memcpy(hm_water_prev, hm_water, sizeof hm_water);
    sky_init();
    sky_set_sun(float4(0.3f, 0.5f, 0.8f, 0), false);
    hm_render_init();
    postfx_init();
    scene_image = create_screen_rt();
  }
  void TearDown() override {
    release_texture(scene_image);
    scene_image = nullptr;
    postfx_close();
    hm_render_close();
    sky_close();
    cfg_antialias = false;
    cfg_postfx = false;
  }
  std::vector<u32> draw_frame() {
    EXPECT_TRUE(begin_scene());
    set_camera(float4(128.0f, hm_height[hm_index(128, 100)] + 30.0f, 100.0f, 1.0f), 0.35f);
    sky_update(0.0f);
    hm_render_prepare(0.0f);
    set_render_target(scene_image, 0, true);
    clear_all(0xFFFF00FF);
    set_ztest(false);
    set_zwrite(false);
    set_cull(false);
    sky_render();
    set_ztest(true);
    set_zwrite(true);
    hm_render_land(0.0f);
    set_blend_alpha();
    hm_render_water(0.0f);
    set_blend_off();
    postfx_apply();
    end_scene();
    present_frame();
    return capture_frame();
  }
};

TEST_F(FrameTest, land_and_sky_fill_the_picture) {
  const std::vector<u32> px = draw_frame();
  save_png(px, "world_frame.png");
  int magenta = 0;
  for (u32 c : px) magenta += (c & 0xFFFFFF) == 0xFF00FF;
  EXPECT_EQ(magenta, 0);
  // the top row is sky: bluish; the bottom row is land, different from it
  const u32 top = px[W / 2], bottom = px[size_t(H - 1) * W + W / 2];
  EXPECT_GT(channel(top, 0), channel(top, 2));
  EXPECT_NE(top, bottom);
}

TEST_F(FrameTest, flooded_land_shows_water) {
  const std::vector<u32> dry = draw_frame();
  float lo = 1e9f;
  for (float h : hm_height) lo = std::min(lo, h);
  for (int c = 0; c < HMAP_CELLS; c++) hm_water[c].depth = std::max(0.0f, lo + 12.0f - hm_height[c]);
  std::memcpy(hm_water_prev, hm_water, sizeof hm_water);
  hm_render_invalidate();
  const std::vector<u32> wet = draw_frame();
  save_png(wet, "world_frame_water.png");
  int changed = 0;
  for (size_t i = 0; i < wet.size(); i++) changed += wet[i] != dry[i];
  EXPECT_GT(changed, W * H / 50);
  EXPECT_GT(hm_water_quads, 0);
}

// Looking down on rolling land, nothing but land is in view: a pixel of the clear colour is a crack between
// triangles, as along the border of the patch square, where a patch's edge has five vertices and the grid's
// two. Such cracks are single pixels that come and go as the camera moves, so the camera moves in small steps.
TEST_F(FrameTest, the_patches_and_the_grid_meet_without_cracks) {
  const u32 key = 0xFFFF00FF;
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      const int c = hm_index(x, z);
      hm_height[c] = 10.0f + 3.0f * std::sin(x * 0.3f) + 2.0f * std::cos(z * 0.21f);
      if (hm_ground[c].landType() == LAND_BUILDING) hm_ground[c].setLandType(LAND_ROCK);  // the objects' tiles
    }
  for (int quality : {0, 1}) {
    cfg_gfx_quality = quality;
    hm_render_init();
    int cracks = 0;
    for (int step = 0; step < 48; step++) {
      ASSERT_TRUE(begin_scene());
      const float4 pos(128.4f + 0.037f * step, hm_height[hm_index(128, 129)] + 25.0f, 128.6f + 0.023f * step, 1.0f);
      set_camera(pos, float(M_PI) / 3.0f, float(M_PI) / 4.0f + 0.01f * step);
      sky_update(0.0f);
      hm_render_prepare(0.0f);
      set_render_target(scene_image, 0, true);
      clear_all(key);
      set_ztest(true);
      set_zwrite(true);
      hm_render_land(0.0f);
      end_scene();
      const std::vector<u32> px = read_texels<u32>(scene_image);
      if (step == 0) save_png(px, quality ? "land_from_above_high.png" : "land_from_above_low.png");
      for (u32 c : px) cracks += (c & 0xFFFFFF) == (key & 0xFFFFFF);
    }
    EXPECT_EQ(cracks, 0) << quality;
  }
  cfg_gfx_quality = 0;
}

TEST_F(FrameTest, the_sky_quad_covers_a_rolled_view) {
  ASSERT_TRUE(begin_scene());
  set_camera(float4(128.0f, 200.0f, 100.0f, 1.0f), 0.2f);
  const float r = 0.7f, c = std::cos(r), s = std::sin(r);  // roll the camera about its forward axis
  const float4 right = camera_matrix.r0, up = camera_matrix.r1;
  camera_matrix.r0 = right * c + up * s;
  camera_matrix.r1 = up * c - right * s;
  float4x4 view(float4(camera_matrix.r0.getX(), camera_matrix.r1.getX(), camera_matrix.r2.getX(), 0),
                float4(camera_matrix.r0.getY(), camera_matrix.r1.getY(), camera_matrix.r2.getY(), 0),
                float4(camera_matrix.r0.getZ(), camera_matrix.r1.getZ(), camera_matrix.r2.getZ(), 0), float4(0, 0, 0, 1));
  const float4 pos = camera_matrix.r3;
  view.r3 = float4(-dot3(pos, camera_matrix.r0).getX(), -dot3(pos, camera_matrix.r1).getX(),
                   -dot3(pos, camera_matrix.r2).getX(), 1);
  set_view_matrix(view);
  float4x4 vp;
  get_view_projection(&vp);
  set_vs_consts(0, reinterpret_cast<const float*>(&vp), 4);
  set_render_target(scene_image, 0, true);
  clear_all(0xFFFF00FF);
  set_ztest(false);
  sky_update(0.0f);
  sky_render();
  postfx_apply();
  end_scene();
  present_frame();
  const std::vector<u32> px = capture_frame();
  int magenta = 0;
  for (u32 p : px) magenta += (p & 0xFFFFFF) == 0xFF00FF;
  EXPECT_EQ(magenta, 0);
}

TEST_F(FrameTest, mlaa_exchanges_the_scene_with_the_second_target_each_frame) {
  cfg_antialias = true;
  Texture* scene = scene_image;
  Texture* second = postfx_target2;
  Texture* others[3] = {postfx_target1, postfx_target3, postfx_target4};
  const std::vector<u32> px = draw_frame();
  save_png(px, "world_frame_mlaa.png");
  EXPECT_EQ(scene_image, second);
  EXPECT_EQ(postfx_target2, scene);
  EXPECT_EQ(postfx_target1, others[0]);
  EXPECT_EQ(postfx_target3, others[1]);
  EXPECT_EQ(postfx_target4, others[2]);
  draw_frame();
  EXPECT_EQ(scene_image, scene);
  EXPECT_EQ(postfx_target2, second);
}

TEST_F(FrameTest, the_styled_effect_draws_the_whole_screen) {
  cfg_postfx = true;
  const std::vector<u32> px = draw_frame();
  save_png(px, "world_frame_styled.png");
  int magenta = 0;
  for (u32 c : px) magenta += (c & 0xFFFFFF) == 0xFF00FF;
  EXPECT_EQ(magenta, 0);
}

// The styled effect's first step on a picture whose left half is a smooth vertical grey ramp and whose right
// half is grey noise: the ramp keeps its tones (posterised it would show bands), the noise moves half way to
// the nearest of seven levels, the painted look.
TEST(StyledEffectTest, smooth_gradients_keep_their_tones_and_detail_is_posterised) {
  postfx_init();
  scene_image = create_screen_rt();
  auto grey = [](int x, int y) {
    if (x < W / 2) return 0.15f + 0.7f * float(y) / float(H - 1);
    const u32 h = (u32(x) * 73856093u) ^ (u32(y) * 19349663u);
    return 0.3f + 0.4f * float((h * 2654435761u) >> 24) / 255.0f;
  };
  auto byte = [](float v) { return u32(std::lround(v * 255.0f)); };
  int pitch = 0;
  u8* p = static_cast<u8*>(load_rt_data_begin(scene_image, &pitch));
  ASSERT_NE(p, nullptr);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const u32 g = byte(grey(x, y)), c = 0xFF000000u | g << 16 | g << 8 | g;
      std::memcpy(p + size_t(y) * pitch + 4 * x, &c, 4);
    }
  ASSERT_TRUE(load_rt_data_end(scene_image));
  cfg_postfx = true;
  ASSERT_TRUE(begin_scene());
  postfx_apply();
  end_scene();
  const std::vector<u32> out = read_texels<u32>(postfx_target1);
  int ramp = 0, rampKept = 0, noise = 0, painted = 0;
  for (int y = 4; y < H - 4; y++)
    for (int x = 4; x < W - 4; x++) {
      if (std::abs(x - W / 2) < 4) continue;
      const int in = int(byte(grey(x, y))), got = channel(out[size_t(y) * W + x], 1);
      if (x < W / 2) {
        ramp++;
        rampKept += std::abs(got - in) <= 1;
      } else {
        noise++;
        const int level = int(std::lround(std::lround(float(in) / 255.0f * 6.0f) * 255.0f / 6.0f));
        painted += std::abs(2 * got - in - level) <= 3;
      }
    }
  EXPECT_EQ(rampKept, ramp) << "the ramp's tones";
  EXPECT_GT(painted, noise * 9 / 10) << "the noise half way to its level";
  cfg_postfx = false;
  release_texture(scene_image);
  scene_image = nullptr;
  postfx_close();
}

// MLAA on black and white staircases: in the staircase's own coordinates (u, v), white from row
// floor(u / k) + top down, steps of k pixels; the picture holds it as it is, mirrored left to right, or
// with rows and columns exchanged. The method reads the steps as a straight line through their middles,
// so every pixel should come out as the part of it below that line: v = top - 0.5 + u / k (u and v at
// pixel corners). Runs that touch the screen's edge have an end without a step and are left out.
float white_below_line(int u, int v, float k, float top) {
  const int n = 1024;
  float sum = 0.0f;
  for (int i = 0; i < n; i++) {
    const float line = top - 0.5f + (u + (i + 0.5f) / n) / k;
    sum += std::min(1.0f, std::max(0.0f, v + 1.0f - line));
  }
  return sum / n;
}

TEST(MlaaTest, staircases_of_slopes_1_to_8_take_the_coverage_of_their_straight_line) {
  postfx_init();
  scene_image = create_screen_rt();
  enum Turn { AS_IS, MIRRORED, TRANSPOSED };
  const struct {
    int k, top;
    Turn turn;
  } stairs[] = {{1, -40, AS_IS}, {2, 40, AS_IS}, {4, 80, AS_IS}, {8, 100, AS_IS},
                {2, 40, MIRRORED}, {8, 100, MIRRORED}, {4, 60, TRANSPOSED}, {8, 100, TRANSPOSED}};
  for (const auto& st : stairs) {
    const int extentU = st.turn == TRANSPOSED ? H : W, extentV = st.turn == TRANSPOSED ? W : H;
    auto stair = [&st](int x, int y, int* u, int* v) {
      *u = st.turn == TRANSPOSED ? y : (st.turn == MIRRORED ? W - 1 - x : x);
      *v = st.turn == TRANSPOSED ? x : y;
    };
    int pitch = 0;
    u8* p = static_cast<u8*>(load_rt_data_begin(scene_image, &pitch));
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        int u, v;
        stair(x, y, &u, &v);
        const u32 c = v >= u / st.k + st.top ? 0xFFFFFFFFu : 0xFF000000u;
        std::memcpy(p + size_t(y) * pitch + 4 * x, &c, 4);
      }
    ASSERT_TRUE(load_rt_data_end(scene_image));
    ASSERT_TRUE(begin_scene());
    postfx_mlaa();
    end_scene();
    const std::vector<u32> out = read_texels<u32>(scene_image);
    if (st.turn == AS_IS) save_png(out, ("mlaa_stairs_1_" + std::to_string(st.k) + ".png").c_str());
    int wrong = 0, blended = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        int u, v;
        stair(x, y, &u, &v);
        if (u < 2 * st.k + 2 || u >= extentU - 2 * st.k - 2 || v < 3 || v >= extentV - 3) continue;
        const int want = int(std::lround(255.0f * white_below_line(u, v, float(st.k), float(st.top))));
        const int got = channel(out[size_t(y) * W + x], 1);
        blended += want != 0 && want != 255;
        if (std::abs(got - want) > 2 && wrong++ < 8)
          ADD_FAILURE() << "slope 1:" << st.k << " turn " << st.turn << " pixel (" << x << ", " << y << "): " << got
                        << ", want " << want;
      }
    EXPECT_EQ(wrong, 0) << "slope 1:" << st.k << " turn " << st.turn;
    EXPECT_GT(blended, extentU / 2) << "slope 1:" << st.k << " turn " << st.turn;
  }
  release_texture(scene_image);
  scene_image = nullptr;
  postfx_close();
}

// The graphics card's grid erosion: the float targets' round trip and its log lines, its failure without
// targets, and flat land staying flat.
TEST(GpuErosionTest, round_trip_failure_and_work) {
  hm_clear();
  for (int c = 0; c < HMAP_CELLS; c++) hm_height[c] = float(c % 251) * 0.37f - 20.0f;
  const std::vector<float> before(hm_height, hm_height + HMAP_CELLS);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(hm_erode_gpu(0, LT_NONE, 0));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::memcmp(before.data(), hm_height, sizeof hm_height), 0);
  // the free memory in whole megabytes, as the lines say
  const std::string mb = std::to_string(get_free_video_memory() >> 20) + " MB";
  for (const char* line : {"free video memory before erosion resources: ", "free video memory with erosion resources: ",
                           "free video memory after erosion: "})
    EXPECT_NE(log.find(line + mb + "\n"), std::string::npos) << line << mb << "\n" << log;

  d3d9_fail_next(D3D9Fault::CREATE);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(hm_erode_gpu(4, LT_NONE, 0));
  log = testing::internal::GetCapturedStdout();
  d3d9_clear_faults();
  EXPECT_NE(log.find("can't allocate RTs for erosion"), std::string::npos) << log;
  EXPECT_NE(log.find("GPU erosion error"), std::string::npos) << log;
  EXPECT_EQ(std::memcmp(before.data(), hm_height, sizeof hm_height), 0);

  hm_clear();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(hm_erode_gpu(1, LT_NONE, 0));
  testing::internal::GetCapturedStdout();
  for (float h : hm_height) ASSERT_EQ(h, 0.0f);
}

// Iteration 64 shows the loading screen, which draws with the font's shader and states; the passes after it
// erode exactly as in a run whose loading screens draw nothing.
TEST(GpuErosionTest, the_loading_screen_between_passes_changes_nothing) {
  auto erode_bump = [](bool loadingScreens) {
    hm_clear();
    for (int z = 0; z < HMAP_SIZE; z++)
      for (int x = 0; x < HMAP_SIZE; x++) {
        const float dx = x - 100.0f, dz = z - 60.0f;
        hm_height_at(x, z) = 30.0f * std::exp(-(dx * dx + dz * dz) / 200.0f);
      }
    game_rnd.state = 4242;
    if (loadingScreens) font_init();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(hm_erode_gpu(70, 3, 10));
    const std::string log = testing::internal::GetCapturedStdout();
    if (loadingScreens) font_close();
    EXPECT_NE(log.find("remaining sediment: min"), std::string::npos) << log;
    return std::make_pair(std::vector<float>(hm_height, hm_height + HMAP_CELLS),
                          std::vector<MaterialColumn>(hm_material, hm_material + HMAP_CELLS));
  };
  const auto plain = erode_bump(false);
  const auto shown = erode_bump(true);
  EXPECT_LT(plain.first[hm_index(100, 60)], 30.0f);
  int deposited = 0;
  for (const MaterialColumn& m : plain.second) deposited += m.thickness[0] > 0 && m.layerType(0) == 3;
  EXPECT_GT(deposited, 0);
  int differ = 0;
  for (int c = 0; c < HMAP_CELLS; c++) differ += plain.first[c] != shown.first[c];
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(std::memcmp(plain.second.data(), shown.second.data(), sizeof hm_material), 0);
}

}  // namespace
