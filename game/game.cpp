// Game init, tick and frame; the world's replacement.
#include "game/game.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "core/rnd.h"
#include "game/camera.h"
#include "game/compiler/gameHooks.h"
#include "game/compiler/gameobj.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/devMode.h"
#include "game/hud.h"
#include "game/mainLoop.h"
#include "game/renderInst.h"
#include "game/settings.h"
#include "game/shadows.h"
#include "game/stats.h"
#include "game/trailFx.h"
#include "game/window.h"
#include "korv/d3d_device.h"
#include "korv/d3d_game.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/debugVis.h"
#include "korv/font.h"
#include "korv/gui.h"
#include "korv/input.h"
#include "korv/log.h"
#include "korv/screenshot.h"
#include "world/hmGen.h"
#include "world/hmRender.h"
#include "world/hmUpcalls.h"
#include "world/hmWater.h"
#include "world/hmap.h"
#include "world/postfx.h"
#include "world/sky.h"

// The deferred path uses this target twice in a frame: first it holds the shadow factor that the
// light pass samples, then it receives the final colour.
Texture* scene_image;
// Created only at graphics quality 1, the setting that selects render_scene_deferred; at other
// settings both stay null.
Shader *dr_final_shader, *dr_calc_light_shader;
float4 flash_color, flash_color_prev, flash_color_frame;
float4x4 camera_matrix = float4x4::identity();
float4x4 view_matrix = float4x4::identity();
float4x4 view_proj = float4x4::identity();
float4 view_proj_extent;
// A copy of camera_matrix's position row, kept in step by set_camera_matrix, so camera_matrix
// should not be assigned directly.
float4 view_center(0.0f, 0.0f, 0.0f, 1.0f);
bool show_help;
bool dev_mode;

void game_init() {
  // The 20 pairs with the factor 20 in game_render, which turns lag into a fraction of a tick;
  // change both together.
  set_tick_rate(20, 5);
  log_line("Graphics quality: %s", gfx_quality_names[cfg_gfx_quality]);
  scene_image = create_screen_rt();
  if (!scene_image) fatal_error("can't create scene image texture");
  if (cfg_gfx_quality == 1) {
    dr_final_shader = create_shader("dr_final.sh", nullptr);
    dr_calc_light_shader = create_shader("dr_calc_light.sh", nullptr);
  } else {
    cfg_postfx = false;
  }
  sky_init();
  hm_render_init();
  postfx_init();
  debug_vis_init();
  // Logged before the heightmap and the population are set up, so the line holds the generator's
  // state from ahead of those steps.
  log_line("game_rnd_seed=%" PRIu64 ";", game_rnd.state);
  if (!hm_init()) fatal_error("can't init heightmap");
  input_set_mouse(float(screen_width / 2), float(screen_height / 2));
  load_object_meshes();
  trails_init();
  shadows_init();
  create_player();
  // Must precede hud_init: its spell buttons apply the behaviours "solidBox" and "button" by name.
  register_gui_behaviours();
  hud_init();
  populate_world();
}

// Each pointer is cleared after its release, so a second call passes null instead of a dead
// resource.
void game_shutdown() {
  hud_close();
  destroy_all_objects();
  debug_vis_close();
  postfx_close();
  hm_render_close();
  sky_close();
  release_shader(dr_final_shader);
  dr_final_shader = nullptr;
  release_shader(dr_calc_light_shader);
  dr_calc_light_shader = nullptr;
  release_texture(scene_image);
  scene_image = nullptr;
}

void game_on_resize() {
  font_update_scale();
  hm_render_invalidate();
  hud_relayout();
}

void game_per_second() { sky_reload(); }

void game_per_frame() {}

// The alpha shrinks by a share and by a constant, and the constant part lets it reach zero instead
// of only approaching it. With dt 0.05, k is 0.025, so alpha 1 becomes 0.975 - 0.025 = 0.95, and a
// full flash is gone after 28 ticks. The colour lanes pass through unchanged.
float4 fade_flash(float4 flash, float dt) {
  const float k = 0.5f * dt;
  const float alpha = fmaxf(0.0f, flash.getW() * (1.0f - k) - k);
  return float4(flash.getX(), flash.getY(), flash.getZ(), alpha);
}

static void set_camera_matrix(const float4x4& m) {
  camera_matrix = m;
  view_center = m.r3;
}

static void function_keys() {
  if (input_key_released(VK_SNAPSHOT)) take_screenshot();
  if (input_key_pressed(VK_F1)) show_help = !show_help;
  if (input_key_pressed(VK_F5)) {
    if (input_key_pressed_with(VK_F5, INPUT_SHIFT)) {  // Shift as it was when F5 went down
      // Cycles through 0, 1 and 2.
      cfg_land_shadows++;
      if (cfg_land_shadows >= 3) cfg_land_shadows = 0;
    } else {
      cfg_postfx = !cfg_postfx;
    }
  }
  if (input_key_pressed(VK_F6)) cfg_antialias = !cfg_antialias;
  if (input_key_pressed(VK_F9)) {
    dev_mode = !dev_mode;
    if (dev_mode)
      camera_roll = 0.0f;
    else
      reset_view();
  }
  // Runs after the F9 test, so a mode switch already decides in the same tick whether G, H and R
  // need Ctrl.
  handle_dev_keys();
}

void game_tick(float dt) {
  // The previous values are saved before anything moves, because game_render blends from them to
  // the new ones. Saving them after the input step would make both ends equal and the motion would
  // jump once a tick.
  camera_pos_prev = camera_pos;
  camera_roll_prev = camera_roll;
  move_step_prev = move_step;
  camera_zoom_prev = camera_zoom;

  flash_color_prev = flash_color;
  flash_color = fade_flash(flash_color, dt);

  if (dev_mode)
    dev_camera_move(dt);
  else
    player_input(dt);
  float4x4 m;
  // Rebuilt after the movement, so that camera_matrix and view_center are up to date before the
  // sky, terrain and object steps run.
  set_camera_matrix(*build_camera_matrix(&m, dt));
  sky_tick(dt);

  if (window_active) function_keys();

  hm_update_water_surface(dt);
  hm_relax_heights(dt);
  hm_simulate_water(dt);
  trails_update(dt);
  update_objects(dt);
  if (!dev_mode) hud_update(dt);
  // Ends the measured update time; new_world and erode_land restart that timer so their long work
  // is left out.
  update_timer_stop();
}

// At zoom 1 the half angle is 37 degrees, so ys is about 1.327, and at 1280 x 720 xs is 1.327 /
// 1.778, about 0.746. The depth terms come from 512 / 511.9 = 1.0001954: after the divide by w, z
// = 0.1 gives 0 and z = 512 gives 1. The far distance that game_render hands to the deferred path
// must match the 512 built in here.
float4x4 game_projection(float zoom, int width, int height) {
  const float fovY = float(1.2915436464758039 / double(zoom));
  const float ys = 1.0f / std::tan(fovY / 2.0f);
  // The aspect as a float: integer division would make 1280 x 720 square.
  const float xs = ys / (float(width) / float(height));
  return float4x4(float4(xs, 0.0f, 0.0f, 0.0f), float4(0.0f, ys, 0.0f, 0.0f), float4(0.0f, 0.0f, 1.0001954f, 1.0f),
                  float4(0.0f, 0.0f, -0.10001954f, 0.0f));
}

static void set_vs_const(int reg, float4 v) { set_vs_consts(reg, reinterpret_cast<const float*>(&v), 1); }

// Vertex constants c5, c30 (the sun and its disc) and c31-c42 (the sky), read by both scene paths.
static void set_common_consts() {
  set_vs_const(5, float4(1.0f, 0.0f, 0.0f, 0.0f));
  set_vs_const(30, float4(sun_dir_blend.getX(), sun_dir_blend.getY(), sun_dir_blend.getZ(), sun_disc_cos));
  set_vs_consts(31, reinterpret_cast<const float*>(sky_params), SKY_PARAMS);
}

// The debug drawing and the trails over the finished scene, depth-tested against it.
static void render_debug_and_trails(float lag, float t) {
  // Both scene paths leave depth testing and writing off after their last pass, so they are
  // switched on again here.
  set_ztest(true);
  set_zwrite(true);
  debug_vis_begin();
  render_objects_debug(lag);
  debug_vis_end();
  trails_render(lag, t);
}

void render_scene_forward(float lag, float t) {
  set_common_consts();
  set_render_target(scene_image, 0, true);
  set_ztest(true);
  set_zwrite(true);
  clear_depth();  // not the colour: the sky covers whatever nothing else does
  // Land, objects and water mark their pixels; the sky fills the rest.
  set_stencil_test(1, 1, D3DCMP_ALWAYS);
  set_stencil_write(1);
  hm_render_land(lag);
  render_objects(lag);
  hm_render_water(t);
  set_stencil_test(0, 0, 0);
  // The sky neither tests nor writes depth, which leaves the scene's depth intact for the debug
  // drawing and trails that follow.
  set_ztest(false);
  set_zwrite(false);
  set_stencil_write(0);
  set_stencil_test(0xff, 0, D3DCMP_EQUAL);
  sky_render();
  // Without this reset the debug drawing and trails would still be limited to the sky's pixels.
  set_stencil_test(0, 0, 0);
  render_debug_and_trails(lag, t);
}

static void set_ps_const(int reg, float4 v) { set_ps_consts(reg, reinterpret_cast<const float*>(&v), 1); }

// The far-plane frame (vertex c17-c19) from which the full-screen passes rebuild each pixel's view ray.
static void set_far_plane_frame(float farDist, const float4x4& projection) {
  // Dividing by the projection's scale gives half the far plane's width, and the next line half
  // its height. At zoom 1, 1280 x 720 and distance 512 these are about 686 and 386.
  set_vs_const(17, camera_matrix.r0 * (farDist / projection.r0.getX()));
  set_vs_const(18, camera_matrix.r1 * (farDist / projection.r1.getY()));
  set_vs_const(19, camera_matrix.r2 * farDist);
}

static void unbind_geometry_textures() {
  for (int stage = 8; stage <= 11; stage++) set_texture(stage, nullptr);
}

// Geometry fills postfx_target4, 2 and 1; shadows go to scene_image; light, which samples those,
// goes to postfx_target3; then horizon, sky and the lit geometry are written to scene_image.
// Stencil marks carry the coverage from pass to pass, so the order of passes and stencil calls
// matters.
void render_scene_deferred(float lag, float t, float farDist, const float4x4* projection) {
  // The geometry pass's shaders may read the sun and sky too: set them before it, not only after.
  set_common_consts();
  const float4 depthColumn(view_matrix.r0.getZ(), view_matrix.r1.getZ(), view_matrix.r2.getZ(), view_matrix.r3.getZ());
  // The dot product of a world position with this vector is its view depth as a fraction of
  // farDist: a point 256 ahead gives 0.5 when farDist is 512.
  set_vs_const(6, depthColumn * (1.0f / farDist));
  // Nothing may sample a target while it is drawn into.
  unbind_geometry_textures();

  set_render_target(postfx_target4, 0, true);
  set_render_target(postfx_target2, 1, false);
  set_render_target(postfx_target1, 2, false);
  set_ztest(true);
  set_zwrite(true);
  set_wireframe(false);
  clear_depth();
  set_stencil_test(1, 1, D3DCMP_ALWAYS);
  set_stencil_write(1);
  hm_render_land(lag);
  render_objects(lag);
  // Water is drawn with the third target detached, so postfx_target1 keeps what the land and
  // objects wrote.
  set_render_target(nullptr, 2, false);
  hm_render_water(t);
  set_render_target(nullptr, 1, false);

  set_texture(8, postfx_target4);
  set_texture(9, postfx_target2);
  set_texture(10, postfx_target1);
  // Stage 11 is included although its texture comes later: first the shadow factor, then the
  // light.
  for (int stage = 8; stage <= 11; stage++) {
    set_tex_address(stage, TA_CLAMP, TA_CLAMP, TA_CLAMP);
    set_tex_filter(stage, false);
  }
  set_stencil_test(0, 0, 0);
  set_ztest(false);
  set_zwrite(false);
  set_stencil_write(0);
  // From here through the light pass only pixels marked by geometry are drawn.
  set_stencil_test(0xff, 0, D3DCMP_NOTEQUAL);

  // Sphere shadows: scene_image becomes the shadow factor of every pixel.
  set_render_target(scene_image, 0, true);
  set_ps_const(0, float4(sun_dir_blend.getX(), sun_dir_blend.getY(), sun_dir_blend.getZ(), sun_disc_cos));
  // Maps clip coordinates to texture coordinates with a half-texel shift: at width 1280, x = -1
  // lands on 0.5 / 1280, the centre of the first column. The negative y scale flips the axis, as
  // texture rows run downward.
  set_vs_const(16, float4(0.5f, -0.5f, 0.5f + 0.5f / float(screen_width), 0.5f + 0.5f / float(screen_height)));
  set_far_plane_frame(farDist, *projection);
  // Begin and render run even with object shadows off, and the light pass samples scene_image
  // either way.
  shadows_begin_frame();
  if (cfg_object_shadows) render_object_shadows(lag);
  shadows_render();

  // The light of every covered pixel.
  set_render_target(postfx_target3, 0, true);
  set_texture(11, scene_image);
  set_ps_consts(1, reinterpret_cast<const float*>(sky_params), SKY_PARAMS);
  set_shader(dr_calc_light_shader);
  draw_fullscreen_quad();
  set_texture(11, nullptr);  // scene_image is the target from here on

  // The horizon marks its pixels with 2, the sky fills what nothing marked.
  set_render_target(scene_image, 0, true);
  // Depth testing is back on so that nearer land hides the horizon; depth writing stays off.
  set_ztest(true);
  set_stencil_test(0xff, 2, D3DCMP_ALWAYS);
  set_stencil_write(2);
  hm_render_horizon();
  set_ztest(false);
  set_stencil_write(0);
  set_stencil_test(0xff, 0, D3DCMP_EQUAL);
  sky_render();

  // Albedo times light, with the haze, over the geometry pixels.
  set_texture(11, postfx_target3);
  set_far_plane_frame(farDist, *projection);
  set_ps_const(16, camera_matrix.r3);
  set_ps_const(17, float4(1.0f, 0.0f, 0.0f, 0.0f));
  set_shader(dr_final_shader);
  // Mask 1 separates the marks: geometry's 1 passes, while the horizon's 2 & 1 = 0 and the sky's 0
  // fail, so their finished colours are kept.
  set_stencil_test(1, 1, D3DCMP_EQUAL);
  draw_fullscreen_quad();
  set_stencil_test(0, 0, 0);
  // The post-effects draw into these targets next.
  unbind_geometry_textures();

  set_common_consts();
  render_debug_and_trails(lag, t);
}

// The 2D layer over the scene, in one text batch.
static void draw_overlay(float lag) {
  font_begin();
  if (!dev_mode) hud_render(lag);
  draw_error_message();
  const int lineHeight = text_scale * font_height;
  if (show_help) {
    draw_help_text(draw_text);
    draw_perf_stats();
  } else {
    // Text y counts up from the bottom of the screen, so this sits three lines below the top.
    draw_text("F1: help/stats", -1, 2, screen_height - 3 * lineHeight, -1, 1, 0x66ffffff);
  }
  if (dev_mode && input_key_down(VK_RBUTTON)) {
    char elevation[32];
    // The arc sine of the sun direction's height, in whole degrees: 0.5 shows as 30.
    snprintf(elevation, sizeof(elevation), "%3d",
             int(std::lround(std::asin(double(sun_dir_blend.getY())) * 57.29577951308232)));
    draw_text(elevation, -1, 0, screen_height, -1, 1, 0xffffffff);
  }
  font_end();
}

void game_render(float lag) {
  // lag is the time in seconds since the last tick and t its share of a tick: 0.025 gives 0.5,
  // halfway between previous and current values.
  const float t = lag * 20.0f;
  if (dev_mode)
    dev_mouse_look(lag);
  else
    game_mouse_look(lag);

  float4x4 m;
  set_camera_matrix(*build_camera_matrix(&m, lag));
  view_matrix = inverse(camera_matrix);

  const float zoom = camera_zoom_prev + (camera_zoom - camera_zoom_prev) * t;
  const float4x4 projection = game_projection(zoom, screen_width, screen_height);

  sky_update(t);
  hm_render_prepare(lag);
  flash_color_frame = flash_color_prev + (flash_color - flash_color_prev) * t;

  view_proj = multiply(view_matrix, projection);
  // For a box of half size h along each axis, h times this is the furthest its corners reach from
  // its centre in each clip lane.
  view_proj_extent = vabs(view_proj.r0) + vabs(view_proj.r1) + vabs(view_proj.r2);
  set_vs_consts(0, reinterpret_cast<const float*>(&view_proj), 4);
  set_vs_consts(4, reinterpret_cast<const float*>(&camera_matrix.r3), 1);

  if (cfg_gfx_quality == 1)
    render_scene_deferred(lag, t, 512.0f, &projection);
  else
    render_scene_forward(lag, t);
  postfx_apply();
  // The overlay is drawn after the post-effects, straight to the back buffer, so they do not touch
  // the text and HUD.
  set_back_buffer_target();
  draw_overlay(lag);
}

void new_world() {
  show_loading_screen("Generating new world...", -1.0f);
  kill_all_objects();
  if (cur_player) cur_player->reset();
  trails_reset();
  // Two statements fix which draw comes first; as arguments of one call their order would be
  // unspecified and a seed could give different suns.
  const float u1 = game_rnd.uniform();
  const float u2 = game_rnd.uniform();
  const float a = (2.0f * u2 - 1.0f) * 1.5707963267948966f;
  // The angle spans -90 to 90 degrees, so z is not negative beyond rounding, and y runs from -0.4
  // to 0.6, which can put the sun below the horizon. Draws of 0.5 and 0.5 give (0, 0.1, 1).
  sky_set_sun(float4(-std::sin(a), u1 - 0.4f, std::cos(a), 0.0f), false);
  hm_clear();
  hm_generate();
  // Must follow hm_generate, so that the population is placed on the new land.
  populate_world();
  hm_render_invalidate();
  update_timer_start();
}
