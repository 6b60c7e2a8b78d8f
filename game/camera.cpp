// Camera state, camera matrix, mouse look, the free camera and the player's movement keys.
#include "game/camera.h"

#include <cmath>

#include "game/compiler/gameHooks.h"
#include "game/compiler/player.h"
#include "game/hud.h"
#include "game/window.h"
#include "korv/d3d_device.h"
#include "korv/input.h"
#include "win32.h"
#include "world/hmUpcalls.h"

float4 camera_pos(0.0f, 0.0f, 0.0f, 1.0f), camera_pos_prev(0.0f, 0.0f, 0.0f, 1.0f);
float camera_yaw, camera_pitch;
float camera_roll, camera_roll_prev;
float camera_zoom = 1.0f, camera_zoom_prev = 1.0f;
float move_step, move_step_prev;
float fwd_tap_timer, back_tap_timer;
int dash_dir;
bool mouse_look_armed;

const float dev_move_speed = 5.55f;
const float dev_mouse_sens = 0.002f;
const float dev_fast_factor = 6.0f;
const float max_zoom = 8.0f;
const float zoom_rate = 20.0f;
const float player_move_speed = 8.0f;
const float player_fast_factor = 2.0f;
const float game_mouse_sens = 0.002f;
const float double_tap_time = 0.2f;
const float roll_factor = 0.2f;
const float roll_decay = 4.0f;

static constexpr double TWO_PI = 6.283185307179586;
static constexpr float HALF_PI = 1.5707963267948966f;

// d mod 256 keeping its sign, then onto (-128, 128].
static float shortest_wrap(float d) {
  // Going from x = 255 to x = 1, d is -254; trunc leaves it alone and the last test returns +2,
  // the short way over the edge. Exactly -128 becomes +128.
  d = d - 256.0f * std::trunc(d / 256.0f);
  if (d > 128.0f) return d - 256.0f;
  if (d <= -128.0f) return d + 256.0f;
  return d;
}

float4x4* build_camera_matrix(float4x4* out, float lag) {
  // A lag of 0.05 gives t = 1, the current tick. Roll and position are interpolated; yaw and pitch
  // are used as they stand, so mouse look shows at once.
  const float t = lag * 20.0f;
  const float r = camera_roll_prev * (1.0f - t) + camera_roll * t;
  const float4x4 rot = multiply(multiply(float4x4::rotationZ(r), float4x4::rotationX(camera_pitch)),
                                float4x4::rotationY(camera_yaw));
  const float4 d = camera_pos - camera_pos_prev;
  // Both positions have w = 1, so the difference has w = 0 and the matrix's position row keeps w =
  // 1.
  const float4 dw(shortest_wrap(d.getX()), d.getY(), shortest_wrap(d.getZ()), d.getW());
  *out = float4x4(rot.r0, rot.r1, rot.r2, camera_pos_prev + dw * t);
  return out;
}

// Setting both positions leaves nothing to interpolate, so the camera jumps instead of gliding
// from the old place.
void set_camera_pos(float4 pos) { camera_pos = camera_pos_prev = pos; }

void reset_roll() { camera_roll = 0.0f; }

// A single correction is enough while one step turns less than 2pi, which at 0.002 radians per
// pixel and zoom 1 is about 3141 pixels from the centre.
static void wrap_yaw() {
  if (double(camera_yaw) >= TWO_PI)
    camera_yaw = float(double(camera_yaw) - TWO_PI);
  else if (double(camera_yaw) <= -TWO_PI)
    camera_yaw = float(double(camera_yaw) + TWO_PI);
}

static void clamp_pitch() { camera_pitch = fminf(fmaxf(camera_pitch, -HALF_PI), HALF_PI); }

// The cursor's offset from the screen centre, as the turn of this frame.
static void mouse_offset(float* dx, float* dy) {
  float x, y;
  input_get_mouse(&x, &y);
  *dx = x - float(screen_width / 2);
  *dy = y - float(screen_height / 2);
}

static void recentre_cursor() {
  // Uses the same integer halves as mouse_offset, so with an odd width such as 1365 both sides use
  // 682 and an unmoved cursor gives no turn.
  input_set_mouse(float(screen_width / 2), float(screen_height / 2));
  mouse_look_armed = true;
  mouse_look_active = true;
}

// Disarming here makes the first call after the cursor returns only recentre it; otherwise the
// distance it travelled meanwhile would turn the camera in one jerk.
static bool mouse_look_allowed() {
  if (input_mouse_in_window() && window_active) return true;
  mouse_look_active = false;
  mouse_look_armed = false;
  return false;
}

void game_mouse_look(float lag) {
  const float s = move_step_prev + (move_step - move_step_prev) * lag * 20.0f;
  if (!mouse_look_allowed()) return;
  // While Ctrl holds the spell grid open the cursor is free (and shown: the HUD cleared mouse_look_active).
  if (hud_check_ctrl(lag)) {
    // Disarmed for the same reason: cursor movement over the grid must not become a turn once Ctrl
    // is released.
    mouse_look_armed = false;
    return;
  }
  if (mouse_look_armed) {
    float dx, dy;
    mouse_offset(&dx, &dy);
    camera_yaw -= game_mouse_sens * dx;
    wrap_yaw();
    camera_pitch -= game_mouse_sens * dy;
    clamp_pitch();
    // Roll grows with both the turn and the horizontal step, so turning while standing still adds
    // none. With dx = 50 and s = 0.4 it gains 0.002 * 50 * 0.4 * 0.2 = 0.008 radians.
    camera_roll += game_mouse_sens * dx * s * roll_factor;
  }
  recentre_cursor();
}

void dev_mouse_look(float lag) {
  if (!mouse_look_allowed()) return;
  if (mouse_look_armed) {
    // Dividing by the interpolated zoom slows the turn to match the magnified view: at zoom 8 a
    // pixel turns an eighth as far.
    const float z = camera_zoom_prev + (camera_zoom - camera_zoom_prev) * lag * 20.0f;
    float dx, dy;
    mouse_offset(&dx, &dy);
    camera_yaw -= dev_mouse_sens * dx / z;
    wrap_yaw();
    camera_pitch -= dev_mouse_sens * dy / z;
    clamp_pitch();
  }
  recentre_cursor();
}

// -1, 0 or +1 from the keys held now; both directions cancel.
static float axis(bool negative, bool positive) { return float(int(positive) - int(negative)); }

static bool down(int vk) { return input_key_down(vk); }

// Whole maps that bring v into [0, 256); 0 when it is there already.
static float map_shift(float v) { return v >= 0.0f && v < 256.0f ? 0.0f : -256.0f * std::floor(v / 256.0f); }

void dev_camera_move(float dt) {
  float4x4 m;
  build_camera_matrix(&m, 0.0f);
  if (window_active) {
    const float x = axis(down('A') || down(VK_LEFT), down('D') || down(VK_RIGHT));
    const float z = axis(down('S') || down(VK_DOWN), down('W') || down(VK_UP));
    const float y = axis(down('C') || down(VK_NEXT), down('E') || down(VK_PRIOR));
    const float w = axis(down('Z') || down(VK_END), down('Q') || down(VK_HOME));
    float speed = dev_move_speed * dt;
    if (down(VK_SHIFT)) speed *= dev_fast_factor;
    // Each axis adds a full step of its own, so W with D covers about 1.41 steps, unlike
    // player_input, which normalises. E and C follow the camera's tilted up axis, Q and Z the
    // world's vertical.
    if (x != 0.0f) camera_pos += m.r0 * (speed * x);
    if (y != 0.0f) camera_pos += m.r1 * (speed * y);
    if (z != 0.0f) camera_pos += m.r2 * (speed * z);
    if (w != 0.0f) camera_pos += float4(0.0f, 1.0f, 0.0f, 0.0f) * (speed * w);
    // The free camera may fly any distance; bringing it back onto the map keeps its floats precise (and
    // within what the world's wraps accept), and moving the previous position by the same whole maps
    // leaves the interpolation untouched.
    const float4 offset(map_shift(camera_pos.getX()), 0.0f, map_shift(camera_pos.getZ()), 0.0f);
    // At x = 300 the offset is -256, giving 44, and a previous 299 becomes 43; x = -10 is moved to
    // 246.
    camera_pos += offset;
    camera_pos_prev += offset;
  }
  // Losing focus zooms back out just as releasing the button does. The floor of 1 also keeps the
  // divisor in dev_mouse_look away from zero.
  if (window_active && down(VK_MBUTTON))
    camera_zoom = fminf(camera_zoom + zoom_rate * dt, max_zoom);
  else
    camera_zoom = fmaxf(camera_zoom - zoom_rate * dt, 1.0f);
}

void player_input(float dt) {
  fwd_tap_timer = fmaxf(fwd_tap_timer - dt, 0.0f);
  back_tap_timer = fmaxf(back_tap_timer - dt, 0.0f);
  // At dt = 0.05 the factor is 0.8; the clamp keeps a dt above 0.25 from flipping the roll's sign.
  // Timers and roll run down even while the window is inactive.
  camera_roll *= fmaxf(0.0f, 1.0f - roll_decay * dt);
  if (!window_active) {
    mouse_look_armed = false;
    mouse_look_active = false;
    return;
  }
  float4x4 m;
  build_camera_matrix(&m, 0.0f);

  // The old timer must be read before it is restarted. A first press finds 0 and sets 0.2; a
  // second one 0.15 s later finds about 0.05 left and starts the dash. Releasing the key does not
  // end it here, but another forward or back press sets dash_dir anew.
  if (input_key_pressed('S') || input_key_pressed(VK_DOWN)) {
    dash_dir = back_tap_timer > 0.0f ? -1 : 0;
    back_tap_timer = double_tap_time;
  }
  if (input_key_pressed('W') || input_key_pressed(VK_UP) || input_key_pressed('Z')) {
    dash_dir = fwd_tap_timer > 0.0f ? 1 : 0;
    fwd_tap_timer = double_tap_time;
  }
  const float x = axis(down('A') || down(VK_LEFT) || down('Q'), down('D') || down(VK_RIGHT));
  // A dash moves the player even with no key held. With W held too, z is 2, which normalising
  // turns into a stronger forward share of a diagonal, not extra speed.
  const float z = axis(down('S') || down(VK_DOWN), down('W') || down(VK_UP) || down('Z')) + float(dash_dir);
  const float y = axis(down('X') || down('C') || down(VK_NEXT), down(VK_SPACE) || down(VK_PRIOR));

  float speed = player_move_speed * dt;
  if (dash_dir != 0 || down(VK_SHIFT)) speed *= player_fast_factor;

  const float4 dir = m.r0 * x + m.r2 * z + float4(0.0f, y, 0.0f, 0.0f);
  const float lenSq = length_sq3(dir).getX();
  // The length test avoids dividing by zero when no key is held or opposites cancel. Otherwise the
  // move is exactly speed long: 0.4 at dt = 0.05, or 0.8 with Shift, a dash or both.
  float4 move = lenSq > 0.0f ? dir * (speed / std::sqrt(lenSq)) : float4::zero();
  move = float4(move.getX(), move.getY(), move.getZ(), 0.0f);

  if (cur_player) {
    cur_player->updateControl(dt, speed, move, m, dash_dir);
    // Read after updateControl, so the camera sees any position change that call made.
    camera_pos = cur_player->getPos();
  }
  // Height is left out, so rising or sinking adds nothing to the roll in game_mouse_look.
  move_step = std::sqrt(move.getX() * move.getX() + move.getZ() * move.getZ());
}

// Here the position goes from camera to player, the reverse of player_input. Yaw, pitch and roll
// are kept.
void reset_view() {
  camera_zoom = 1.0f;
  fwd_tap_timer = back_tap_timer = 0.0f;
  dash_dir = 0;
  move_step = move_step_prev = 0.0f;
  if (cur_player) cur_player->setPos(camera_pos);
}
