// The game's tick, frame and init: the flash fade, the function keys, the projection, developer mode, the
// start-up in low quality with a real device, and the replacement of the world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "core/rnd.h"
#include "game/camera.h"
#include "game/compiler/gameHooks.h"
#include "game/compiler/gameobj.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/game.h"
#include "game/mainLoop.h"
#include "game/settings.h"
#include "game/window.h"
#include "korv/d3d_device.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/font.h"
#include "korv/paths.h"
#include "korv/input.h"
#include "korv/timer.h"
#include "programFixture.h"
#include "world/hmGen.h"
#include "world/hmap.h"

namespace {

constexpr float DT = 0.05f;

TEST(FlashFade, alpha_of_nine_tenths_is_gone_after_26_ticks) {
  float4 flash(0.5f, 0.25f, 1.0f, 0.9f);
  int ticks = 0;
  while (flash.getW() > 0.0f && ticks < 100) {
    flash = fade_flash(flash, DT);
    ticks++;
  }
  EXPECT_EQ(ticks, 26);
  EXPECT_EQ(flash.getX(), 0.5f);
  EXPECT_EQ(flash.getY(), 0.25f);
  EXPECT_EQ(flash.getZ(), 1.0f);
}

TEST(Projection, field_of_view_follows_the_zoom_and_the_aspect_is_a_float) {
  const float4x4 p1 = game_projection(1.0f, 1280, 720);
  const float ys1 = 1.0f / std::tan(float(1.2915436464758039 / 2.0));
  EXPECT_FLOAT_EQ(p1.r1.getY(), ys1);
  EXPECT_FLOAT_EQ(p1.r0.getX(), ys1 * 720.0f / 1280.0f);
  EXPECT_FLOAT_EQ(p1.r2.getZ(), 1.0001954f);
  EXPECT_FLOAT_EQ(p1.r2.getW(), 1.0f);
  EXPECT_FLOAT_EQ(p1.r3.getZ(), -0.10001954f);
  // At zoom 8 the vertical field of view is 9.25 degrees.
  const float4x4 p8 = game_projection(8.0f, 1280, 720);
  EXPECT_NEAR(2.0 * std::atan(1.0 / p8.r1.getY()) * 180.0 / M_PI, 9.25, 1e-4);
}

class GameTick : public ProgramWindow {
 protected:
  void SetUp() override {
    ProgramWindow::SetUp();
    hm_clear();
    dev_mode = show_help = false;
    cfg_postfx = true;
    cfg_antialias = false;
    cfg_land_shadows = 2;
    camera_pos = camera_pos_prev = float4(100.0f, 5.0f, 100.0f, 1.0f);
    camera_roll = camera_roll_prev = 0.0f;
    window_active = true;
  }
  // Keys already pumped are seen by this tick; then the tick's input ends as in the loop.
  void tick() {
    game_tick(DT);
    input_end_frame();
  }
};

TEST_F(GameTick, function_keys) {
  tap(SDL_SCANCODE_F1);
  tick();
  EXPECT_TRUE(show_help);
  tap(SDL_SCANCODE_F5);
  tap(SDL_SCANCODE_F6);
  tick();
  EXPECT_FALSE(cfg_postfx);
  EXPECT_TRUE(cfg_antialias);
  key(true, SDL_SCANCODE_LSHIFT);
  const int levels[] = {0, 1, 2, 0};
  for (int level : levels) {
    tap(SDL_SCANCODE_F5);
    tick();
    EXPECT_EQ(cfg_land_shadows, level);
  }
  EXPECT_FALSE(cfg_postfx);  // Shift+F5 leaves the post-effect alone
  key(false, SDL_SCANCODE_LSHIFT);

  window_active = false;  // ignored while inactive; the simulation goes on
  tap(SDL_SCANCODE_F1);
  tap(SDL_SCANCODE_F5);
  tap(SDL_SCANCODE_F9);
  tick();
  EXPECT_TRUE(show_help);
  EXPECT_FALSE(cfg_postfx);
  EXPECT_FALSE(dev_mode);
}

// The picture is taken when PrintScreen comes up, not when it goes down.
TEST_F(GameTick, print_screen_saves_on_release) {
  key(true, SDL_SCANCODE_PRINTSCREEN);
  testing::internal::CaptureStdout();
  tick();
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("screenshot..."), std::string::npos) << "not on press";
  key(false, SDL_SCANCODE_PRINTSCREEN);
  testing::internal::CaptureStdout();
  tick();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("screenshot..."), std::string::npos) << "on release";
}

TEST_F(GameTick, developer_mode_levels_the_roll_and_leaving_it_moves_the_player_to_the_camera) {
  create_player();
  ASSERT_NE(cur_player, nullptr);
  camera_roll = 0.3f;
  tap(SDL_SCANCODE_F9);
  tick();
  EXPECT_TRUE(dev_mode);
  EXPECT_EQ(camera_roll, 0.0f);
  camera_pos = float4(40.0f, 30.0f, 50.0f, 1.0f);
  tap(SDL_SCANCODE_F9);
  tick();
  EXPECT_FALSE(dev_mode);
  const float4 p = cur_player->getPos();
  EXPECT_NEAR(p.getX(), 40.0f, 0.5f);
  EXPECT_NEAR(p.getZ(), 50.0f, 0.5f);
}

TEST_F(GameTick, the_tick_copies_the_interpolation_state_and_sets_the_camera) {
  flash_color = float4(1.0f, 0.0f, 0.0f, 0.5f);
  camera_zoom = 3.0f;
  dev_mode = true;
  tick();
  EXPECT_EQ(flash_color_prev.getW(), 0.5f);
  EXPECT_LT(flash_color.getW(), 0.5f);
  EXPECT_EQ(camera_zoom_prev, 3.0f);
  EXPECT_EQ(camera_matrix.r3.getX(), camera_pos.getX());
  EXPECT_EQ(view_center.getX(), camera_pos.getX());
  EXPECT_EQ(view_center.getZ(), camera_pos.getZ());
}

// The program directory holds the font, the shaders and the shader compiler.
class GameStart : public ProgramWindow {
 protected:
  void SetUp() override {
    ProgramWindow::SetUp();
    const char* runDir = getenv("QM_RUN_DIR");
    ASSERT_NE(runDir, nullptr);
    snprintf(app_dir, sizeof(app_dir), "%s/", runDir);
  }
  void TearDown() override {
    game_shutdown();
    font_close();
    ProgramWindow::TearDown();
    app_dir[0] = 0;
  }
};

TEST_F(GameStart, low_quality_starts_without_the_post_effect_and_draws_frames) {
  startDevice();
  window_active = true;
  cfg_gfx_quality = 0;
  cfg_postfx = true;
  font_init();
  testing::internal::CaptureStdout();
  const uint64_t seed = game_rnd.state;
  game_init();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Graphics quality: low\n"), std::string::npos) << log;
  EXPECT_NE(log.find("game_rnd_seed=" + std::to_string(seed) + ";\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ht range"), std::string::npos);
  EXPECT_FALSE(cfg_postfx);
  EXPECT_EQ(find_shader("dr_shadow.sh", "NUMVEC\0 8\0"), nullptr) << "no sphere shadows in low quality";
  ASSERT_NE(scene_image, nullptr);
  ASSERT_NE(cur_player, nullptr);
  EXPECT_EQ(tick_interval, get_tick_rate() / 20);

  tap(SDL_SCANCODE_F5);
  game_tick(DT);
  input_end_frame();
  EXPECT_TRUE(cfg_postfx);  // F5 turns it on for the rest of the run

  // Whatever an earlier frame left in the back buffer does not show through the next: the frame is the
  // scene (not one colour) under the post-effect.
  ASSERT_TRUE(begin_scene());
  set_back_buffer_target();
  clear_color(0xFFFFFFFF);
  end_scene();
  ASSERT_TRUE(render_frame(0.025f));
  present_frame();
  const ShownFrame shown = capture_shown_frame();
  ASSERT_FALSE(shown.px.empty());
  const int width = shown.width, height = shown.height;
  const auto pixel = [&](int x, int y) { return shown.at(x, y) & 0xFFFFFF; };
  EXPECT_NE(pixel(width / 2, height / 2), 0xFFFFFFu);
  std::set<u32> colours;
  for (int y = height / 4; y < height; y += 8) colours.insert(pixel(width / 2, y));
  EXPECT_GT(colours.size(), 3u);
  // view_proj_extent bounds a sphere: each lane is the sum of the first three rows' magnitudes.
  alignas(16) float rows[3][4], extent[4];
  for (int row = 0; row < 3; row++) _mm_store_ps(rows[row], view_proj.row(row));
  _mm_store_ps(extent, view_proj_extent);
  for (int lane = 0; lane < 4; lane++)
    EXPECT_FLOAT_EQ(extent[lane], std::fabs(rows[0][lane]) + std::fabs(rows[1][lane]) + std::fabs(rows[2][lane]));
  game_shutdown();
  game_shutdown();  // twice is harmless
  EXPECT_EQ(scene_image, nullptr);
  EXPECT_EQ(cur_player, nullptr);
}

// The deferred path: land and objects into the geometry targets, shadows, light, horizon, sky and the
// composition. The frame shows sky above and lit land below, not the black of an empty scene.
TEST_F(GameStart, high_quality_frame_shows_sky_above_lit_land) {
  startDevice();
  window_active = true;
  cfg_gfx_quality = 1;
  cfg_postfx = false;  // the plain copy, so the scene is seen as drawn
  font_init();
  testing::internal::CaptureStdout();
  game_init();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Graphics quality: high\n"), std::string::npos) << log;
  EXPECT_NE(find_shader("dr_final.sh", nullptr), nullptr);
  EXPECT_NE(find_shader("dr_calc_light.sh", nullptr), nullptr);
  EXPECT_NE(find_shader("dr_shadow.sh", "NUMVEC\0 8\0"), nullptr);
  game_tick(DT);
  input_end_frame();
  ASSERT_TRUE(render_frame(0.025f));
  present_frame();
  const ShownFrame shown = capture_shown_frame();
  ASSERT_FALSE(shown.px.empty());
  const int width = shown.width, height = shown.height;
  const auto pixel = [&](int x, int y) { return shown.at(x, y) & 0xFFFFFF; };
  const auto brightness = [](u32 c) { return int(c & 0xFF) + int((c >> 8) & 0xFF) + int(c >> 16); };
  // The top rows are sky: bright and blue-ish rather than black.
  const u32 sky = pixel(width / 2, 4);
  EXPECT_GT(brightness(sky), 120) << std::hex << sky;
  // The bottom half is land, lit and shaded: varied and neither black nor the sky's colour.
  std::set<u32> ground;
  int lit = 0;
  for (int y = height * 3 / 4; y < height; y += 6)
    for (int x = width / 8; x < width; x += width / 8) {
      const u32 c = pixel(x, y);
      ground.insert(c);
      if (brightness(c) > 30 && c != sky) lit++;
    }
  EXPECT_GT(ground.size(), 8u);
  EXPECT_GT(lit, int(ground.size()) / 2);
  game_shutdown();
  EXPECT_EQ(find_shader("dr_final.sh", nullptr), nullptr);
  EXPECT_EQ(find_shader("dr_calc_light.sh", nullptr), nullptr);
}

class NewWorld : public GameTick {};

std::string erosion_line(const std::string& log) {
  const size_t at = log.find("average path length");
  return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
}

TEST_F(NewWorld, keeps_the_player_and_regenerates_after_the_sun_draws) {
  create_player();
  Player* player = cur_player;
  player->mana = 0.5f;
  player->manaBonus = 3.0;

  Rnd reference = game_rnd;
  testing::internal::CaptureStdout();
  new_world();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cur_player, player);
  EXPECT_EQ(player->manaBonus, 0.0);
  EXPECT_EQ(wyverns_spawned, 0);
  EXPECT_GT(update_start_time, 0);

  // The same world follows from the same state with the sun's two draws taken first.
  reference.next();
  reference.next();
  game_rnd = reference;
  testing::internal::CaptureStdout();
  hm_clear();
  hm_generate();
  const std::string expected = testing::internal::GetCapturedStdout();
  EXPECT_EQ(erosion_line(log), erosion_line(expected));
  EXPECT_NE(erosion_line(log), "");
}

}  // namespace
