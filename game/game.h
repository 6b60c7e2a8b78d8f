#pragma once
// The game's side of the program's life: init after the window, the device and the font exist, one fixed
// update step (tick), one interpolated frame, and the shutdown; plus the hooks the engine and the loop call.
#include "core/math.h"

struct Texture;

extern Texture* scene_image;  // the screen-sized target every frame's scene is drawn into
extern float4 flash_color, flash_color_prev;  // (r, g, b, alpha); the tick fades the alpha
extern float4 flash_color_frame;              // interpolated for this frame
extern float4x4 camera_matrix;  // rows right, up, forward, position (view_center is its position row)
extern float4x4 view_matrix;    // inverse of camera_matrix
extern float4x4 view_proj;      // view_matrix x projection
extern float4 view_proj_extent;  // per lane, the sum of |row| over the first three rows of view_proj
extern bool show_help;
extern bool dev_mode;

void game_init();
// Safe before game_init and twice.
void game_shutdown();
void game_on_resize();
void game_per_second();
void game_per_frame();
void game_tick(float dt);
void game_render(float lag);
void render_scene_forward(float lag, float t);

// The projection of a frame: left-handed, near 0.1, far 512, the vertical field of view 74 degrees / zoom.
float4x4 game_projection(float zoom, int width, int height);
// Fades the flash's alpha by one tick of dt.
float4 fade_flash(float4 flash, float dt);
