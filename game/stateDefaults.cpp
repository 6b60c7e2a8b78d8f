// State that the sky, the HUD and the text module own, for a program built before they are part of it.
// Each definition is weak, so the owning module's own definition replaces it once that module is linked.
#include "core/math.h"

// The sky's sun direction of this frame: straight up until a sky sets it.
__attribute__((weak)) float4 sun_dir_blend(0.0f, 1.0f, 0.0f, 0.0f);
// Without a HUD the spell grid never opens.
__attribute__((weak)) bool spell_select_mode = false;
// Without the text module the loading screen has no message to draw; the frame is presented as it is.
__attribute__((weak)) void draw_loading_screen() {}
