/*
 * Takes the picture in scene_image through full-screen passes to the back buffer. postfx_apply
 * drives the frame and runs postfx_mlaa first when asked; that swaps its result into scene_image,
 * so the later passes read the same pointer either way. The target pointers trade textures during
 * the passes, so a name stands for a role at one moment and not for a fixed texture. postfx_init
 * has to run before either of them.
 */
#include "world/postfx.h"

#include <utility>

#include "korv/d3d_device.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/log.h"
#include "world/hmUpcalls.h"

Texture *postfx_target1, *postfx_target2, *postfx_target3, *postfx_target4;
Shader *pfx_sh_art1, *pfx_sh_main, *pfx_sh_none, *mlaa_sh_edge, *mlaa_sh_rows_first, *mlaa_sh_rows,
    *mlaa_sh_cols_first, *mlaa_sh_cols, *mlaa_sh_cols_final, *mlaa_sh_combine;

namespace {

void set_vc(int reg, float x, float y, float z, float w) {
  const float c[4] = {x, y, z, w};
  set_vs_consts(reg, c, 1);
}
void set_pc(int reg, float x, float y, float z, float w) {
  const float c[4] = {x, y, z, w};
  set_ps_consts(reg, c, 1);
}

// Clip space to screen texture coordinates, half a pixel in.
void set_screen_consts() {
  const float w = float(screen_width), h = float(screen_height);
  // Scales -1..1 to 0..1 and flips y, since texture v grows downward. Direct3D 9 puts pixel
  // centres on whole coordinates and texel centres on halves, hence the extra half pixel.
  set_vc(16, 0.5f, -0.5f, 0.5f + 0.5f / w, 0.5f + 0.5f / h);
}

void clamp_stage(int s) { set_tex_address(s, TA_CLAMP, TA_CLAMP, TA_CLAMP); }
void wrap_stage(int s) { set_tex_address(s, TA_WRAP, TA_WRAP, TA_WRAP); }

}  // namespace

void postfx_init() {
  show_loading_screen("Creating post-effect textures", -1);
  postfx_target1 = create_screen_rt();
  postfx_target2 = create_screen_rt();
  postfx_target3 = create_screen_rt();
  postfx_target4 = create_screen_rt();
  if (!postfx_target1 || !postfx_target2 || !postfx_target3 || !postfx_target4)
    fatal_error("can't create textures for post-effect");
  show_loading_screen("Compiling post-effect shaders", -1);
  pfx_sh_art1 = create_shader("postfx_art1.sh", nullptr);
  pfx_sh_main = create_shader("postfx_main.sh", nullptr);
  pfx_sh_none = create_shader("postfx_none.sh", nullptr);
  mlaa_sh_edge = create_shader("mlaa_edge.sh", nullptr);
  // The string holds two null-ended pieces, the name and its value; the literal's own terminator
  // adds the empty piece at the end.
  mlaa_sh_rows_first = create_shader("mlaa_rows.sh", "FIRST\0 1\0");
  mlaa_sh_rows = create_shader("mlaa_rows.sh", nullptr);
  mlaa_sh_cols_first = create_shader("mlaa_cols.sh", "FIRST\0 1\0");
  mlaa_sh_cols = create_shader("mlaa_cols.sh", nullptr);
  mlaa_sh_cols_final = create_shader("mlaa_cols.sh", "FINAL\0 1\0");
  mlaa_sh_combine = create_shader("mlaa_combine.sh", nullptr);
}

void postfx_close() {
  for (Shader** s : {&pfx_sh_art1, &pfx_sh_main, &pfx_sh_none, &mlaa_sh_edge, &mlaa_sh_rows_first, &mlaa_sh_rows,
                     &mlaa_sh_cols_first, &mlaa_sh_cols, &mlaa_sh_cols_final, &mlaa_sh_combine}) {
    release_shader(*s);
    *s = nullptr;
  }
  // After postfx_mlaa these pointers may hold the texture scene_image used to name, and
  // scene_image one created in postfx_init.
  for (Texture** t : {&postfx_target1, &postfx_target3, &postfx_target4, &postfx_target2}) {
    release_texture(*t);
    *t = nullptr;
  }
}

// Finds edges, spreads them along rows and then columns with doubling steps, and blends the scene
// by the result. Overwrites all four targets, so nothing kept in them survives the call.
void postfx_mlaa() {
  const float w = float(screen_width), h = float(screen_height);
  set_blend_off();
  set_ztest(false);
  set_zwrite(false);
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_cull(false);

  set_render_target(postfx_target1, 0, false);
  set_shader(mlaa_sh_edge);
  set_texture(0, scene_image);
  clamp_stage(0);
  set_screen_consts();
  set_vc(17, 1 / w, 1 / h, 0, 0);
  draw_fullscreen_quad();
  // the edges stay on stage 0 for every row and column pass
  set_texture(0, postfx_target1);

  set_shader(mlaa_sh_rows_first);
  // Eight passes with steps 1, 2, 4 up to 128, which add up to 255, the top value of an 8-bit
  // channel; d / 255 is the step in that scale. Each pass from the second on reads the one before
  // it from stage 1.
  for (int d = 1; d <= 128; d *= 2) {
    set_render_target(postfx_target2, 0, false);
    if (d > 1) set_texture(1, postfx_target3);
    set_vc(17, 1 / w, 0, d / w, 0);
    set_pc(0, d / 255.0f, 0, 0, 0);
    if (d == 1) clear_color(0);
    if (d == 2) set_shader(mlaa_sh_rows);
    draw_fullscreen_quad();
    // The newest result is now postfx_target3, and the next pass overwrites the older one. After
    // the loop postfx_target3 holds the finished rows, which the column passes must leave alone
    // until their last.
    std::swap(postfx_target2, postfx_target3);
  }

  set_shader(mlaa_sh_cols_first);
  for (int d = 1; d <= 128; d *= 2) {
    if (d < 128) {
      set_render_target(postfx_target2, 0, false);
    } else {
      // The last column pass writes into the row result. Mask 12 is blue and alpha in Direct3D's
      // write bits, so red and green keep the rows and one texture carries both directions.
      set_render_target(postfx_target3, 0, false);
      set_color_write(12);
      set_shader(mlaa_sh_cols_final);
    }
    if (d == 2) set_shader(mlaa_sh_cols);
    if (d > 1) set_texture(1, postfx_target4);
    set_vc(17, 0, 1 / h, 0, d / h);
    set_pc(0, d / 255.0f, 0, 0, 0);
    if (d == 1) clear_color(0);
    draw_fullscreen_quad();
    std::swap(postfx_target2, postfx_target4);
  }
  // Without this the combine pass and later draws would write only blue and alpha.
  set_color_write(15);

  set_render_target(postfx_target2, 0, false);
  set_shader(mlaa_sh_combine);
  set_texture(0, scene_image);
  set_texture(1, postfx_target1);
  set_texture(2, postfx_target3);
  wrap_stage(1);
  wrap_stage(2);
  set_vc(17, 1 / w, 1 / h, 0, 0);
  set_pc(0, 1 / w, 1 / h, 0, 0);
  draw_fullscreen_quad();
  // postfx_apply may render into postfx_target1 next, and a texture must not be bound for reading
  // while it is the render target.
  set_texture(1, nullptr);
  set_texture(2, nullptr);
  // Hands over the result without a copy; the unfiltered picture becomes the spare postfx_target2.
  std::swap(scene_image, postfx_target2);
}

void postfx_apply() {
  const float w = float(screen_width), h = float(screen_height);
  set_wireframe(false);
  if (cfg_antialias) postfx_mlaa();
  // Set again although postfx_mlaa sets the same states, because that call is optional.
  set_blend_off();
  set_ztest(false);
  set_zwrite(false);
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_cull(false);
  if (cfg_postfx) {
    set_render_target(postfx_target1, 0, false);
    set_shader(pfx_sh_art1);
    set_texture(0, scene_image);
    clamp_stage(0);
    set_screen_consts();
    set_pc(0, 1 / w, 1 / h, w, h);
    draw_fullscreen_quad();
    // The styled effect needs its first pass complete in postfx_target1 before the second reads
    // it; the clamping set on stage 0 above still holds.
    set_back_buffer_target();
    set_shader(pfx_sh_main);
    set_texture(0, postfx_target1);
    set_screen_consts();
    set_pc(0, 1 / w, 1 / h, w, h);
  } else {
    set_back_buffer_target();
    set_shader(pfx_sh_none);
    set_texture(0, scene_image);
    clamp_stage(0);
    set_screen_consts();
  }
  // Both branches end with a shader chosen and the back buffer bound, so the flash colour and the
  // final draw are shared.
  set_ps_consts(1, reinterpret_cast<const float*>(&flash_color_frame), 1);
  draw_fullscreen_quad();
}
