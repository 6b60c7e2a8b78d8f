// Developer keys and help texts.
#include "game/devMode.h"

#include "game/camera.h"
#include "game/compiler/gameHooks.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/game.h"
#include "game/mainLoop.h"
#include "korv/d3d_device.h"
#include "korv/font.h"
#include "korv/input.h"
#include "win32.h"
#include "world/hmErosion.h"
#include "world/hmRender.h"
#include "world/hmap.h"
#include "world/sky.h"

const char GAME_HELP_TEXT[] =
    "F1: show/hide this\n"
    "F9: game/dev mode\n"
    "WASD/arrows: move\n"
    "double-tap forward or backward: dash\n"
    "Space/PgUp: move up\n"
    "X/C/PgDn: move down\n"
    "hold Ctrl: select spells\n"
    "LMB/RMB: fire assigned spell\n"
    "Ctrl-G: generate new world\n"
    "Ctrl-M: toggle monsters\n"
    "Ctrl-N: mana cheat\n"
    "Ctrl-...: other dev-mode keys\n"
    "PrintScreen: screenshot\n"
    "Alt-Enter: toggle fullscreen\n"
    "Alt-F4: quit\n";

const char DEV_HELP_TEXT[] =
    "F1: show/hide this\n"
    "F9: game/dev mode\n"
    "WASD/arrows: move\n"
    "Shift: move faster\n"
    "F5: toggle post-effect\n"
    "F6: toggle anti-aliasing\n"
    "Right mouse: set sun position\n"
    "G: generate new world\n"
    "H: add water everywhere\n"
    "R: erode land\n"
    "Ctrl-M: toggle monsters\n"
    "PrintScreen: screenshot\n"
    "Alt-Enter: toggle fullscreen\n"
    "Alt-F4: quit\n";

constexpr unsigned ERODE_DROPLETS = 92160;

// Erodes a copy of the land and lets the present land relax toward it, so the change is seen happening.
static void erode_land() {
  const ErosionParams params(0.1f, 0.001f, 0.9f, 0.9f, 0.1f, 0.05f, 20.0f, 2.0f, float4(1.0f, 0.8f, 0.4f, 0.2f));
  hm_erode(ERODE_DROPLETS, &params);
  for (int i = 0; i < HMAP_CELLS; i++) {
    const float eroded = hm_height[i];
    hm_height[i] = hm_target_height[i];
    hm_target_height[i] = eroded;
  }
  hm_render_invalidate();
  update_timer_start();  // the erosion is no part of the tick's measured update time
}

// Ctrl counts as it was when the key went down: at a few frames a second a quick Ctrl+key is over
// before the tick looks.
static bool pressed(int vk, bool needsCtrl) {
  return needsCtrl ? input_key_pressed_with(vk, INPUT_CTRL) : input_key_pressed(vk);
}

void handle_dev_keys() {
  if (dev_mode && input_key_down(VK_RBUTTON)) {
    float4x4 m;
    sky_set_sun(build_camera_matrix(&m, 0.0f)->r2, true);
  }
  if (pressed('G', !dev_mode)) new_world();
  if (pressed('H', !dev_mode)) hm_add_water_everywhere(1.0f);
  if (pressed('R', !dev_mode)) erode_land();
  if (pressed('M', true)) toggle_monsters();
  if (pressed('N', true)) toggle_infinite_mana();
}

void draw_help_text(TextOutput output) {
  const int lineHeight = text_scale * font_height;
  output(dev_mode ? DEV_HELP_TEXT : GAME_HELP_TEXT, -1, lineHeight, screen_height - lineHeight, -1, 1, 0xffffffff);
}
