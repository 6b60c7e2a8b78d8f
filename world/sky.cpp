/*
 * Evaluates the sky script for a sun direction and blends the colours over time. sky_set_sun fills
 * the target set, sky_tick turns the target into the previous set, and sky_update mixes the two
 * into sky_params for the frame, then derives the two extinction terms. Sudden changes go through
 * adopt_target, which makes the three sets equal. sky_init must come first, as it creates the
 * buffers and the script VM.
 */
#include "world/sky.h"

#include <cmath>
#include <cstdio>

#include "korv/d3d_device.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/log.h"

// The frame's camera, rows right, up, forward, position; defined by the game.
extern float4x4 camera_matrix;

float4 sun_dir;
float4 sky_params[SKY_PARAMS];
float sun_disc_cos;
float4 sky_params_target[SKY_COLORS];
float4 sky_params_prev[SKY_COLORS];
float4 sun_dir_prev;
float4 sun_dir_blend;

const float sky_default_colors[SKY_COLORS][3] = {
    {1, 1, 1}, {0, 0, 0}, {0.45f, 0.15f, 0.06f}, {0, 0, 0}, {1, 0, 0},
    {0.346021f, 0, 0}, {1, 0, 0}, {3, 6, 15}, {2, 0, 0}, {2, 0, 0},
};

// The VM before the function bound in it: destroyed after it.
SqReloadableVM sky_vm;
SqFunc<SqObj(float)> sky_func;

namespace {

const VsdElement vsd_sky[] = {{0, 0, VT_FLOAT3, VU_POSITION, 0}, VSD_END_ELEMENT};
IDirect3DVertexDeclaration9* sky_vdecl;
VertexBuffer* sky_vb;
IndexBuffer* sky_ib;
Shader* sky_shader;

void set_defaults(float4* out) {
  for (int i = 0; i < SKY_COLORS; i++)
    out[i] = float4(sky_default_colors[i][0], sky_default_colors[i][1], sky_default_colors[i][2], 0.0f);
}

// With previous and target equal, sky_update gives the same colours for any t until a new target
// is set. The sun directions are left to the caller.
void adopt_target() {
  for (int i = 0; i < SKY_COLORS; i++) sky_params[i] = sky_params_prev[i] = sky_params_target[i];
  sky_calc_extinction();
}

// A reference the VM handed out, released on every path.
struct HeldObj {
  HSQUIRRELVM vm;
  SqObj obj;
  explicit HeldObj(HSQUIRRELVM v) : vm(v) {}
  ~HeldObj() { obj.clear(vm); }
};

}  // namespace

void sky_show_error(const char* message) {
  char text[1024];
  snprintf(text, sizeof text, "Error in sky script:\n%s", message);
  show_error_box(text);
}

float sky_elevation(float4 dir) {
  // rounding can put y just outside the range asin takes
  float y = dir.getY();
  y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
  // The factor is 180 / pi. The start direction (0, 1, 3) has y = 0.316 once normalised, which
  // gives about 18.4 degrees.
  return float(std::asin(double(y)) * 57.29577951308232);
}

float4 sky_sun_consts() {
  return float4(sun_dir_blend.getX(), sun_dir_blend.getY(), sun_dir_blend.getZ(), sun_disc_cos);
}

// Looks the function up in the root table, so the script must have run before. The pop balances
// the push and leaves the VM stack as it was.
void sky_bind_script() {
  HSQUIRRELVM vm = sky_vm.vm;
  sq_pushroottable(vm);
  SqObj root(vm, -1);
  sky_func.bind(vm, root, "get_sky_colors");
  sq_pop(vm, 1);
}

void sky_eval_colors(float4* out, float4 sunDir) {
  float elevation = sky_elevation(sunDir);
  // With no function bound the defaults apply without an error box.
  if (sky_func.isNull()) {
    set_defaults(out);
    return;
  }
  bool complete = false;
  try {
    HSQUIRRELVM vm = sky_func.vm;
    HeldObj result(vm);
    result.obj = sky_func.call(elevation);
    for (int i = 0; i < SKY_COLORS; i++) {
      // Lives for one turn of the loop, so each item is released before the next is fetched, also
      // when a read throws.
      HeldObj item(vm);
      sqbind::getItem(&item.obj, vm, result.obj, i);
      float r = sqbind::getItemFloat(vm, item.obj, 0);
      float g = sqbind::getItemFloat(vm, item.obj, 1);
      float b = sqbind::getItemFloat(vm, item.obj, 2);
      out[i] = float4(r, g, b, 0.0f);
    }
    complete = true;
  } catch (const sqbind::SquirrelError& e) {
    sky_show_error(e.message());
  }
  // A failure at item 5 has already written items 0 to 4; replacing all ten avoids a mix of script
  // and default colours.
  if (!complete) set_defaults(out);
}

// Per channel, entries 10 and 11 are c0 + c1 * exp(-c2 / 0.2) and c0 + c1 * exp(-c2). Entries 0 to
// 2 must be filled first. With the default colours c1 is 0, so both terms equal colour 0.
void sky_calc_extinction() {
  alignas(16) float c0[4], c1[4], c2[4], a[4], b[4];
  _mm_store_ps(c0, sky_params[0]);
  _mm_store_ps(c1, sky_params[1]);
  _mm_store_ps(c2, sky_params[2]);
  for (int i = 0; i < 4; i++) {
    a[i] = float(c0[i] + c1[i] * std::exp(-double(c2[i]) / 0.2));
    b[i] = float(c0[i] + c1[i] * std::exp(-double(c2[i])));
  }
  sky_params[10] = _mm_load_ps(a);
  sky_params[11] = _mm_load_ps(b);
}

void sky_init() {
  sun_dir_blend = normalize3(float4(0, 1, 3, 0));
  sun_disc_cos = float(std::cos(0.349066));
  sun_dir = sun_dir_prev = sun_dir_blend;

  sky_vdecl = create_vdecl(vsd_sky);
  // Four corners of three floats, 12 bytes each; sky_render rewrites them.
  sky_vb = create_vb(48, 0);
  sky_ib = create_ib(6, BUF_STATIC);
  sky_shader = create_shader("sky.sh", nullptr);
  u16* ip = sky_ib ? lock_ib(sky_ib, 0, 0) : nullptr;
  ASSERT(ip);
  // Bit 0 of a corner's number picks right, bit 1 picks top, as in sky_render. Both triangles run
  // clockwise as the camera sees them.
  const u16 quad[6] = {0, 2, 1, 1, 2, 3};
  for (int i = 0; i < 6; i++) ip[i] = quad[i];
  unlock_ib(sky_ib);

  if (!sky_vm.init(1024)) fatal_error("error creating sky script VM");
  try {
    if (!sky_vm.include("sky.nut")) fatal_error("error in sky script");
    sky_bind_script();
  } catch (const sqbind::SquirrelError& e) {
    sky_show_error(e.message());
  }
  sky_eval_colors(sky_params_target, sun_dir_blend);
  adopt_target();
}

void sky_close() {
  // The function's reference belongs to the VM, so it has to go before the VM closes.
  if (sky_func.vm) sky_func.release();
  sky_vm.close();
  release_vb(sky_vb);
  release_ib(sky_ib);
  release_shader(sky_shader);
  sky_vb = nullptr;
  sky_ib = nullptr;
  sky_shader = nullptr;
}

void sky_tick(float) {
  // Copies the target and not the blended state, so the colours run on without a jump only if the
  // last sky_update reached t = 1. A smooth sky_set_sun for the new tick belongs after this call;
  // before it, the new target would be copied too and nothing would blend.
  for (int i = 0; i < SKY_COLORS; i++) sky_params_prev[i] = sky_params_target[i];
  sun_dir_prev = sun_dir;
}

void sky_update(float t) {
  // t = 0 gives the previous state, 1 the target. Mixing shortens the vector, to 0.71 halfway
  // between perpendicular directions, so it is normalised again.
  sun_dir_blend = normalize3(sun_dir_prev + (sun_dir - sun_dir_prev) * t);
  for (int i = 0; i < SKY_COLORS; i++)
    sky_params[i] = sky_params_prev[i] + (sky_params_target[i] - sky_params_prev[i]) * t;
  // The terms are exponential in colour 2, so they are computed from the blended colours instead
  // of being blended themselves.
  sky_calc_extinction();
}

void sky_set_sun(float4 dir, bool smooth) {
  sun_dir = normalize3(dir);
  sky_eval_colors(sky_params_target, sun_dir);
  // The previous state stays, and sky_update moves from it to the new target.
  if (smooth) return;
  adopt_target();
  sun_dir_blend = sun_dir_prev = sun_dir;
}

// Uses the direction now shown, not the target sun_dir, and takes the colours over at once.
void sky_refresh() {
  sky_eval_colors(sky_params_target, sun_dir_blend);
  adopt_target();
}

void sky_reload() {
  if (!sky_vm.isChanged()) return;
  try {
    sky_vm.reload(false);
    // sky_func still refers to the function from before the reload until it is bound again.
    sky_bind_script();
  } catch (const sqbind::SquirrelError& e) {
    sky_show_error(e.message());
  }
  sky_eval_colors(sky_params_target, sun_dir_blend);
  adopt_target();
}

void sky_render() {
  float* vp = static_cast<float*>(lock_vb(sky_vb, 0, 0));
  ASSERT(vp);
  const float aspect = float(screen_width) / float(screen_height);
  for (int i = 0; i < 4; i++) {
    float x = (i & 1 ? 10.0f : -10.0f) * aspect, y = i & 2 ? 10.0f : -10.0f;
    // A quad in world space 10 units ahead of the camera. Its half height is also 10, so it fills
    // vertical views up to 90 degrees; at 16:9 the half width is 17.8.
    float4 p = camera_matrix.r0 * x + camera_matrix.r1 * y + camera_matrix.r2 * 10.0f + camera_matrix.r3;
    vp[3 * i] = p.getX();
    vp[3 * i + 1] = p.getY();
    vp[3 * i + 2] = p.getZ();
  }
  unlock_vb(sky_vb);
  set_vdecl(sky_vdecl);
  set_ib(sky_ib);
  set_vb(0, sky_vb, 0, 12);
  set_shader(sky_shader);
  float4 sun = sky_sun_consts();
  set_ps_consts(0, reinterpret_cast<const float*>(&sun), 1);
  // Fills registers 1 to 12, right after the sun in register 0.
  set_ps_consts(1, reinterpret_cast<const float*>(sky_params), SKY_PARAMS);
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
}
