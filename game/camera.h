#pragma once
// The first-person camera and the keys and mouse that move it: game mode follows the player, developer mode
// flies freely and zooms. Angles in radians, positions in world units; *_prev hold the previous tick's values
// for the frames' interpolation.
#include "core/math.h"

extern float4 camera_pos, camera_pos_prev;  // w = 1
extern float camera_yaw;    // within (-2pi, 2pi)
extern float camera_pitch;  // within [-pi/2, pi/2]
extern float camera_roll, camera_roll_prev;
extern float camera_zoom, camera_zoom_prev;  // 1 .. max_zoom
extern float move_step, move_step_prev;      // horizontal length of the player's last movement
extern float fwd_tap_timer, back_tap_timer;  // seconds left for a second press to start a dash
extern int dash_dir;                         // +1 forward, -1 backward, 0 none
extern bool mouse_look_armed;                // the cursor was re-centred by the last mouse-look step

extern const float dev_move_speed, dev_mouse_sens, dev_fast_factor, max_zoom, zoom_rate;
extern const float player_move_speed, player_fast_factor, game_mouse_sens, double_tap_time, roll_factor,
    roll_decay;

// The camera at t = lag x 20 between the previous and the current tick (position interpolated the short way
// across the wrapping world); rows right, up, forward, position. Returns out.
float4x4* build_camera_matrix(float4x4* out, float lag);
void set_camera_pos(float4 pos);
void reset_roll();
void dev_mouse_look(float lag);
void game_mouse_look(float lag);
void dev_camera_move(float dt);
void player_input(float dt);
void reset_view();
