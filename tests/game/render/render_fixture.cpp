/*
 * Stands in for the game around the renderer: it defines the settings, camera globals and
 * callbacks the renderer reads, and opens one window and device before the first test. Around each
 * test the instance batches, shadow tiles and trails are emptied. A test sets its camera and
 * light, adds objects and calls draw_and_read, which passes the scene to game_render through
 * frame_scene and copies the presented picture back. The camera globals must be set before that
 * call, because the vertex constants are uploaded from them inside the frame.
 */
#include "render_fixture.h"

#include <cstdlib>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "d3d9_testing.h"
#include "game/compiler/gameHooks.h"
#include "game/renderInst.h"
#include "game/shadows.h"
#include "game/trailFx.h"
#include "korv/d3d_device.h"
#include "korv/d3d_game.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/paths.h"
#include "world/hmap.h"
#include "world/sky.h"

// What the renderer and the objects read from the game.
bool cfg_vsync = false;
bool cfg_msaa = false;
bool cfg_no_scene_rt = true;
int cfg_gfx_quality = 0;
float4 view_center(128.0f, 0.0f, 128.0f, 1.0f);
float4 flash_color;
bool spell_select_mode = false;
float4x4 camera_matrix = float4x4::identity();
float4x4 view_proj = float4x4::identity();
float4 view_proj_extent(1.0f, 1.0f, 1.0f, 0.0f);
int cfg_land_shadows = 0;
void reset_view() {}
void new_world() {}
void set_camera_pos(float4) {}
void show_loading_screen(const char*, float) {}

// Set only while draw_and_read runs a frame; at other times game_render draws nothing.
static void (*frame_scene)() = nullptr;
void game_render(float) {
  if (frame_scene) frame_scene();
}
void game_on_resize() {}
void draw_loading_screen() {}

namespace {

HWND window;

class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The final 0 keeps a driver already chosen in the environment. This has to happen before the
    // window is created.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = run_dir();
    // Strictly less, so that strcpy has room for the terminating zero.
    ASSERT_LT(dir.size(), sizeof app_dir);
    strcpy(app_dir, dir.c_str());
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ObjectRenderTests";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "ObjectRenderTests", "object render tests", WS_POPUP, 0, 0, RenderTest::WIDTH,
                             RenderTest::HEIGHT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    set_main_window(window);
    ASSERT_TRUE(init_d3d(window, RenderTest::WIDTH, RenderTest::HEIGHT));
    load_shader_compiler();
    load_object_meshes();
    trails_init();
    // The sphere shadows exist in high quality only; their tests draw them into this forward target.
    cfg_gfx_quality = 1;
    shadows_init();
    cfg_gfx_quality = 0;
  }
};

// The initialiser registers the environment before main runs; the test framework owns and deletes
// the object.
const ::testing::Environment* const device_environment =
    ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

void empty_everything() {
  for (InstRender* r : {static_cast<InstRender*>(&inst_stone1), static_cast<InstRender*>(&inst_wyvern_h),
                        static_cast<InstRender*>(&inst_wyvern_t), static_cast<InstRender*>(&inst_wyvern_b),
                        static_cast<InstRender*>(&inst_gatherer_b), static_cast<InstRender*>(&inst_gatherer_e)})
    r->batch.clear();
  for (BuildingInstRender* r : building_renderers) r->batch.clear();
  shadows_begin_frame();
  trails_reset();
}

}  // namespace

std::string run_dir() {
  const char* dir = getenv("QM_RUN_DIR");
  std::string s = dir ? dir : ".";
  if (s.back() != '/') s += '/';
  return s;
}

void RenderTest::SetUp() {
  ASSERT_NE(d3d, nullptr) << "no device";
  empty_everything();
  d3d9_reset_stats();
  set_test_light(float4(0.45f, 0.7f, -0.55f, 0.0f), float4(0.5f, 0.55f, 0.6f, 0.0f), float4(1.6f, 1.55f, 1.5f, 0.0f));
}

void set_test_light(float4 sunDir, float4 ambient, float4 sunLight) {
  // Clearing first keeps values from an earlier test out of the entries not set below.
  for (float4& p : sky_params) p = float4::zero();
  sky_params[0] = ambient;
  sky_params[4] = float4(1.0f, 0.0f, 0.0f, 0.0f);  // ambient strength; no haze (fog density 0)
  sky_params[11] = sunLight;
  sun_dir_blend = normalize3(sunDir);
  sun_disc_cos = 0.94f;
}

void RenderTest::TearDown() { empty_everything(); }

// Builds a left-handed basis: looking along +z gives right +x and up +y. The view must not be
// vertical, or cross3(up, f) is zero and has no direction.
void look_at(float4 eye, float4 target) {
  const float4 up(0.0f, 1.0f, 0.0f, 0.0f);
  const float4 f = normalize3(target - eye);
  const float4 r = normalize3(cross3(up, f));
  const float4 u = cross3(f, r);
  camera_matrix = float4x4(r, u, f, float4(eye.getX(), eye.getY(), eye.getZ(), 1.0f));
  view_center = camera_matrix.r3;
  const float ys = 1.0f / std::tan(1.2915436f / 2.0f), xs = ys / (float(RenderTest::WIDTH) / float(RenderTest::HEIGHT));
  // Depth is (1.0001954 z - 0.10001954) / z, so it is 0 at z = 0.1 and reaches 1 near z = 512.
  const float4x4 projection(float4(xs, 0, 0, 0), float4(0, ys, 0, 0), float4(0, 0, 1.0001954f, 1.0f),
                            float4(0, 0, -0.10001954f, 0));
  view_proj = multiply(inverse(camera_matrix), projection);
  // How far one world unit of radius can reach along each clip axis; r3 is left out because it
  // only translates.
  view_proj_extent = vabs(view_proj.r0) + vabs(view_proj.r1) + vabs(view_proj.r2);
}

std::vector<u32> draw_and_read(u32 clearColor, void (*scene)()) {
  // Static because a lambda that becomes a plain function pointer cannot capture locals.
  static u32 clear;
  static void (*user)();
  clear = clearColor;
  user = scene;
  frame_scene = [] {
    // The back buffer with the scene's depth buffer, as the game draws without a scene target.
    set_back_buffer_target();
    d3d->SetDepthStencilSurface(scene_zbuffer);
    clear_all(clear);
    set_vs_consts(0, reinterpret_cast<const float*>(&view_proj), 4);
    set_vs_consts(4, reinterpret_cast<const float*>(&camera_matrix.r3), 1);
    // Set for every frame, since a scene may leave depth testing off, as shadow_scene does.
    set_ztest(true);
    set_zwrite(true);
    user();
  };
  std::vector<u32> out;
  const bool drawn = render_frame(0.0f);
  frame_scene = nullptr;
  EXPECT_TRUE(drawn);
  if (!drawn) return out;
  present_frame();
  int w = 0, h = 0, pitch = 0;
  const u8* px = static_cast<const u8*>(capture_front_buffer(&w, &h, &pitch));
  EXPECT_NE(px, nullptr);
  if (!px) return out;
  // Rows lie pitch bytes apart, while the result is packed: pixel (x, y) ends up at y * w + x.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) out.push_back(reinterpret_cast<const u32*>(px + y * pitch)[x]);
  release_front_buffer_capture();
  return out;
}

// Expects exactly WIDTH * HEIGHT pixels. 0xFF87A8C8 becomes the bytes 87 A8 C8 FF; alpha is fixed
// at 255, so the picture is opaque whatever the target held.
std::string save_png(const std::vector<u32>& pixels, const char* name) {
  std::vector<u8> rgba;
  for (u32 c : pixels) {
    rgba.push_back(u8(c >> 16));
    rgba.push_back(u8(c >> 8));
    rgba.push_back(u8(c));
    rgba.push_back(255);
  }
  const std::string path = testing::TempDir() + name;
  EXPECT_NE(stbi_write_png(path.c_str(), RenderTest::WIDTH, RenderTest::HEIGHT, 4, rgba.data(), RenderTest::WIDTH * 4),
            0)
      << path;
  return path;
}
