// State that the sky and the loading screen's drawing own, for a program built before they are part of it.
// Each definition is weak, so the owning module's own definition replaces it once that module is linked.
#include "core/math.h"

// The sky's sun direction of this frame: straight up until a sky sets it.
__attribute__((weak)) float4 sun_dir_blend(0.0f, 1.0f, 0.0f, 0.0f);
// Without its drawing the loading screen shows nothing new; the frame is presented as it is.
__attribute__((weak)) void draw_loading_screen() {}
