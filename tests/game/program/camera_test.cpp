// The camera: its matrix and interpolation across the wrapping world, the movement keys with the double-tap
// dash, the free camera and its zoom.
#include <gtest/gtest.h>

#include <cmath>

#include "game/camera.h"
#include "game/hud.h"
#include "korv/gui.h"
#include "game/window.h"
#include "korv/input.h"
#include "programFixture.h"
#include "world/hmap.h"

namespace {

constexpr float DT = 0.05f;

void reset_camera() {
  camera_pos = camera_pos_prev = float4(128.0f, 10.0f, 128.0f, 1.0f);
  camera_yaw = camera_pitch = camera_roll = camera_roll_prev = 0.0f;
  camera_zoom = camera_zoom_prev = 1.0f;
  move_step = move_step_prev = 0.0f;
  fwd_tap_timer = back_tap_timer = 0.0f;
  dash_dir = 0;
}

TEST(CameraMatrix, interpolates_the_short_way_across_the_world_edge) {
  struct Row {
    float prevX, curX, t, expectedX;
  } rows[] = {
      {255.9f, 0.1f, 0.5f, 256.0f}, {0.1f, 255.9f, 0.5f, 0.0f},   {-200.0f, 60.0f, 1.0f, -196.0f},
      {60.0f, -200.0f, 1.0f, 56.0f}, {10.0f, 20.0f, 0.5f, 15.0f}, {10.0f, 20.0f, 0.0f, 10.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.prevX);
    reset_camera();
    camera_pos_prev = float4(r.prevX, 0.0f, 5.0f, 1.0f);
    camera_pos = float4(r.curX, 200.0f, r.curX, 1.0f);
    float4x4 m;
    build_camera_matrix(&m, r.t / 20.0f);
    EXPECT_NEAR(m.r3.getX(), r.expectedX, 1e-3f);
    EXPECT_NEAR(m.r3.getY(), 200.0f * r.t, 1e-3f);  // height is never wrapped
    EXPECT_FLOAT_EQ(m.r3.getW(), 1.0f);
  }
}

TEST(CameraMatrix, rows_are_right_up_forward_with_interpolated_roll) {
  reset_camera();
  float4x4 m;
  build_camera_matrix(&m, 0.0f);
  EXPECT_NEAR(m.r2.getZ(), 1.0f, 1e-6f);
  EXPECT_NEAR(m.r0.getX(), 1.0f, 1e-6f);
  camera_yaw = 1.5707964f;
  build_camera_matrix(&m, 0.0f);
  EXPECT_NEAR(m.r2.getX(), -1.0f, 1e-6f);
  camera_yaw = 0.0f;
  camera_pitch = 1.5707964f;  // looking straight up
  build_camera_matrix(&m, 0.0f);
  EXPECT_NEAR(m.r2.getY(), 1.0f, 1e-6f);
  camera_pitch = 0.0f;
  camera_roll = 1.0f;
  build_camera_matrix(&m, 0.025f);  // halfway: roll 0.5
  EXPECT_NEAR(m.r0.getX(), std::cos(0.5f), 1e-6f);
  EXPECT_NEAR(m.r0.getY(), -std::sin(0.5f), 1e-6f);
}

TEST(CameraMatrix, set_camera_pos_does_not_interpolate) {
  reset_camera();
  set_camera_pos(float4(3.0f, 4.0f, 5.0f, 1.0f));
  float4x4 m;
  build_camera_matrix(&m, 0.025f);
  EXPECT_FLOAT_EQ(m.r3.getX(), 3.0f);
  EXPECT_FLOAT_EQ(m.r3.getY(), 4.0f);
}

class Controls : public ProgramWindow {
 protected:
  void SetUp() override {
    ProgramWindow::SetUp();
    reset_camera();
    window_active = true;
  }
  // One tick of the player's input, as the game's tick runs it.
  float playerTick() {
    move_step_prev = move_step;
    player_input(DT);
    input_end_frame();
    return move_step / DT;  // horizontal speed, units per second
  }
  float devTick() {
    camera_pos_prev = camera_pos;
    dev_camera_move(DT);
    input_end_frame();
    return camera_zoom;
  }
};

TEST_F(Controls, double_tap_dashes_until_the_next_single_press) {
  key(true, SDL_SCANCODE_W);
  EXPECT_NEAR(playerTick(), 8.0f, 1e-4f);
  key(false, SDL_SCANCODE_W);
  EXPECT_NEAR(playerTick(), 0.0f, 1e-4f);
  key(true, SDL_SCANCODE_W);  // within 0.2 s of the first press
  EXPECT_NEAR(playerTick(), 16.0f, 1e-4f);
  key(false, SDL_SCANCODE_W);
  EXPECT_NEAR(playerTick(), 16.0f, 1e-4f);  // the dash goes on without the key
  key(true, SDL_SCANCODE_LSHIFT);
  EXPECT_NEAR(playerTick(), 16.0f, 1e-4f);  // the factor applies once
  key(false, SDL_SCANCODE_LSHIFT);
  key(true, SDL_SCANCODE_W);
  key(true, SDL_SCANCODE_S);  // forward and backward cancel, the dash still moves
  EXPECT_NEAR(playerTick(), 16.0f, 1e-4f);
  key(false, SDL_SCANCODE_W);
  key(false, SDL_SCANCODE_S);
  for (int i = 0; i < 5; i++) playerTick();
  key(true, SDL_SCANCODE_W);  // a single press, long after the last: no dash
  EXPECT_NEAR(playerTick(), 8.0f, 1e-4f);
  reset_view();
  EXPECT_EQ(dash_dir, 0);
}

TEST_F(Controls, diagonal_is_no_faster_and_straight_up_looks_move_up) {
  key(true, SDL_SCANCODE_W);
  key(true, SDL_SCANCODE_D);
  EXPECT_NEAR(playerTick(), 8.0f, 1e-4f);
  key(false, SDL_SCANCODE_D);
  camera_pitch = 1.5707964f;  // looking straight up: forward has no horizontal part
  EXPECT_NEAR(playerTick(), 0.0f, 1e-4f);
}

TEST_F(Controls, an_inactive_window_gives_no_movement) {
  key(true, SDL_SCANCODE_W);
  window_active = false;
  mouse_look_active = true;
  EXPECT_NEAR(playerTick(), 0.0f, 1e-6f);
  EXPECT_FALSE(mouse_look_active);
}

TEST_F(Controls, free_camera_speed_order_and_shift) {
  key(true, SDL_SCANCODE_D);
  devTick();
  EXPECT_NEAR(camera_pos.getX(), 128.0f + 5.55f * DT, 1e-4f);
  key(true, SDL_SCANCODE_LSHIFT);
  devTick();
  EXPECT_NEAR(camera_pos.getX(), 128.0f + 5.55f * DT * 7.0f, 1e-3f);
  key(false, SDL_SCANCODE_D);
  key(false, SDL_SCANCODE_LSHIFT);
  key(true, SDL_SCANCODE_Q);  // the world's up, whatever the pitch
  camera_pitch = 0.7f;
  devTick();
  EXPECT_NEAR(camera_pos.getY(), 10.0f + 5.55f * DT, 1e-4f);
}

TEST_F(Controls, the_free_camera_stays_on_the_map_without_a_visible_jump) {
  camera_pos = camera_pos_prev = float4(0.1f, 10.0f, 0.1f, 1.0f);
  key(true, SDL_SCANCODE_A);
  key(true, SDL_SCANCODE_LSHIFT);
  devTick();
  EXPECT_GE(camera_pos.getX(), 0.0f);
  EXPECT_LT(camera_pos.getX(), 256.0f);
  EXPECT_NEAR(camera_pos.getX() - camera_pos_prev.getX(), -5.55f * 6.0f * DT, 1e-3f);
  float4x4 m;
  build_camera_matrix(&m, 0.0f);
  EXPECT_NEAR(wrap_pos(m.r3.getX()), 0.1f, 1e-3f);  // the previous tick's place, shifted by whole maps
}

// The first frame with the mouse over the window only centres the cursor; the next turns by the offset.
TEST_F(Controls, mouse_look_turns_by_the_offset_from_the_centre) {
  screen_width = WIDTH;
  screen_height = HEIGHT;
  struct Row {
    bool dev;
    float zoom;
    float turn;  // radians for 100 pixels
  } rows[] = {{false, 1.0f, 0.2f}, {true, 1.0f, 0.2f}, {true, 8.0f, 0.025f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.zoom);
    reset_camera();
    camera_zoom = camera_zoom_prev = r.zoom;
    mouse_look_armed = false;
    void (*look)(float) = r.dev ? dev_mouse_look : game_mouse_look;
    moveMouse(WIDTH / 2 + 100, HEIGHT / 2 + 50);
    look(0.0f);
    EXPECT_EQ(camera_yaw, 0.0f);
    EXPECT_TRUE(mouse_look_active);
    pump();  // the cursor's move back to the centre arrives
    moveMouse(WIDTH / 2 + 100, HEIGHT / 2 + 50);
    look(0.0f);
    EXPECT_NEAR(camera_yaw, -r.turn, 1e-6f);
    EXPECT_NEAR(camera_pitch, -r.turn / 2.0f, 1e-6f);
  }
}

TEST_F(Controls, ctrl_frees_the_cursor_for_the_spell_grid) {
  screen_width = WIDTH;
  screen_height = HEIGHT;
  register_gui_behaviours();
  hud_init();
  mouse_look_armed = true;
  key(true, SDL_SCANCODE_LCTRL);
  moveMouse(WIDTH / 2 + 100, HEIGHT / 2);
  game_mouse_look(0.0f);
  EXPECT_EQ(camera_yaw, 0.0f);
  EXPECT_FALSE(mouse_look_active);
  EXPECT_FALSE(mouse_look_armed);
  EXPECT_TRUE(spell_select_mode);
  key(false, SDL_SCANCODE_LCTRL);
  game_mouse_look(0.0f);  // re-arms only
  EXPECT_EQ(camera_yaw, 0.0f);
  EXPECT_TRUE(mouse_look_active);
  EXPECT_FALSE(spell_select_mode);
  hud_close();
}

TEST_F(Controls, yaw_wraps_and_pitch_is_clamped) {
  screen_width = WIDTH;
  screen_height = HEIGHT;
  camera_yaw = -6.2f;
  camera_pitch = 1.5f;
  mouse_look_armed = true;
  moveMouse(WIDTH / 2 + 100, HEIGHT / 2 - 150);
  game_mouse_look(0.0f);
  EXPECT_NEAR(camera_yaw, -6.4f + 6.2831853f, 1e-5f);
  EXPECT_FLOAT_EQ(camera_pitch, 1.5707964f);
}

TEST_F(Controls, zoom_takes_seven_ticks_and_springs_back) {
  button(true, SDL_BUTTON_MIDDLE, 100, 100);
  float z = 0.0f;
  for (int i = 0; i < 6; i++) z = devTick();
  EXPECT_LT(z, 8.0f);
  EXPECT_FLOAT_EQ(devTick(), 8.0f);
  button(false, SDL_BUTTON_MIDDLE, 100, 100);
  for (int i = 0; i < 7; i++) z = devTick();
  EXPECT_FLOAT_EQ(z, 1.0f);
}

}  // namespace
