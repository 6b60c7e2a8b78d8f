#pragma once
// The sun and the ten sky colours every lit shader reads. The colours come from the script "sky.nut"
// (get_sky_colors(elevation in degrees) -> ten [r, g, b]), evaluated when the sun is set or the file
// changes; frames blend from the previous tick's state to the latest. A failing script never stops the
// game: the built-in colours take over and the error is shown.
#include "core/math.h"
#include "korv/sqVMReload.h"
#include "korv/sqbind.h"

struct VertexBuffer;
struct IndexBuffer;
struct Shader;

constexpr int SKY_COLORS = 10;
constexpr int SKY_PARAMS = 12;  // the colours and the two light terms after extinction

extern float4 sun_dir;                       // the target sun direction, normalised
extern float4 sky_params[SKY_PARAMS];        // this frame's
extern float sun_disc_cos;                   // cos 20 degrees
extern float4 sky_params_target[SKY_COLORS];
extern float4 sky_params_prev[SKY_COLORS];
extern float4 sun_dir_prev;
extern float4 sun_dir_blend;                 // this frame's
extern const float sky_default_colors[SKY_COLORS][3];
extern SqReloadableVM sky_vm;
extern SqFunc<SqObj(float)> sky_func;

void sky_init();
void sky_close();
void sky_tick(float dt);
void sky_update(float t);
void sky_set_sun(float4 dir, bool smooth);
void sky_render();
void sky_reload();
void sky_eval_colors(float4* out, float4 sunDir);
void sky_bind_script();
void sky_calc_extinction();
void sky_refresh();
// The sun's elevation in degrees for a direction (y clamped to -1..1 first).
float sky_elevation(float4 dir);
// (sun_dir_blend.xyz, sun_disc_cos): what the lit shaders take as the sun.
float4 sky_sun_consts();
// Shows "Error in sky script:\n<message>" in the error box; the game goes on.
void sky_show_error(const char* message);
