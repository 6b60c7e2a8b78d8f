#pragma once
// The one Direct3D 9 device of the game: creation for the game window, the screen size, the scene depth
// buffer, frame pacing through two event queries, presenting, surviving lost devices and size or mode changes
// through a device reset, front-buffer capture and shutdown.
#include "d3d9.h"

extern IDirect3D9* d3d_object;        // null before init_d3d and after close_d3d
extern IDirect3DDevice9* d3d;         // null when there is no device
extern int screen_width, screen_height;  // the back-buffer size; set by init_d3d and a successful resize_d3d
extern bool d3d_fullscreen;
extern int ms_type, ms_quality;       // multisampling of the scene surfaces (0 = none)
extern IDirect3DSurface9* scene_rt;      // only when cfg_no_scene_rt is false
extern IDirect3DSurface9* scene_zbuffer; // D24S8, the screen's size: the depth buffer of every scene pass
extern IDirect3DQuery9* frame_queries[2];
extern int frame_query_index;
extern IDirect3DQuery9* flush_query;
extern IDirect3DSurface9* capture_surface;
// Set from the release before a reset until a reset and its re-creation succeed: while set, default-pool
// resources and dynamic buffers are gone, so nothing may be drawn.
extern bool d3d_reset_pending;

[[nodiscard]] bool init_d3d(HWND window, int width, int height);
void close_d3d();
// 0 for a size keeps the current one. True when nothing needed doing or the reset succeeded.
bool resize_d3d(int width, int height, bool fullscreen, bool force);
bool check_lost_device();
// Draws a frame through game_render when the GPU allows; true when a frame was drawn (and must be presented).
bool render_frame(float lag);
void present_frame();
void present_loading_screen();
bool begin_scene();
void end_scene();
unsigned get_free_video_memory();
HRESULT flush_gpu();
// The window's client area as shown on screen (A8R8G8B8), clipped to the display; null when none of it is.
const void* capture_front_buffer(int* width, int* height, int* pitch);
void release_front_buffer_capture();

// The capture rectangle: screen_width x screen_height at the client origin, clipped to the display.
// False when nothing of it is on the display.
bool clip_capture_rect(int left, int top, int width, int height, int displayWidth, int displayHeight, RECT* out);
