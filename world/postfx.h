#pragma once
// The frame's last passes: the scene picture anti-aliased in screen space (MLAA) when asked, then either the
// two-pass styled effect or a plain copy onto the back buffer, both with the frame's flash colour. The four
// screen targets double as the geometry targets of the deferred scene pass.
#include "core/math.h"

struct Texture;
struct Shader;

extern Texture *postfx_target1, *postfx_target2, *postfx_target3, *postfx_target4;
extern Shader *pfx_sh_art1, *pfx_sh_main, *pfx_sh_none, *mlaa_sh_edge, *mlaa_sh_rows_first, *mlaa_sh_rows,
    *mlaa_sh_cols_first, *mlaa_sh_cols, *mlaa_sh_cols_final, *mlaa_sh_combine;

// Read here, defined by the game.
extern Texture* scene_image;
extern float4 flash_color_frame;
extern bool cfg_antialias;
extern bool cfg_postfx;

void postfx_init();
void postfx_close();
void postfx_apply();
void postfx_mlaa();
