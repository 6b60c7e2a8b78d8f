// Settings: registry values, then the command line.
#include "game/settings.h"

#include <cstring>

#include "korv/registry.h"
#include "win32.h"

// Builds the settings in layers: load_settings resets most of them to defaults, read_registry
// overrides those it finds stored, and apply_argument then overrides both from the command line.
// The order of these steps is what gives the command line the last word. Object shadows, land
// shadows, quality and the post-effect are not reset, so they keep their current value unless a
// later layer sets them.
bool cfg_fullscreen = false;
int cfg_width = 0, cfg_height = 0;
bool cfg_vsync = true;
bool cfg_antialias = false;
bool cfg_object_shadows = true;
int cfg_land_shadows = 2;
int cfg_gfx_quality = 1;
bool cfg_postfx = true;
bool cfg_msaa = false;
bool cfg_no_scene_rt = true;

const char* const gfx_quality_names[3] = {"low", "high", nullptr};

enum : int {
  FLAG_FULLSCREEN = 1,
  FLAG_ANTIALIAS = 2,
  FLAG_VSYNC = 4,
  FLAG_OBJECT_SHADOWS = 8,
};

static void read_registry() {
  int flags;
  // One stored value decides all four switches: 5 turns fullscreen and vsync on and the other two
  // off. If it is absent, the four stay as they were.
  if (reg_read_dword("flags", &flags)) {
    cfg_fullscreen = (flags & FLAG_FULLSCREEN) != 0;
    cfg_antialias = (flags & FLAG_ANTIALIAS) != 0;
    cfg_vsync = (flags & FLAG_VSYNC) != 0;
    cfg_object_shadows = (flags & FLAG_OBJECT_SHADOWS) != 0;
  }
  int landShadows;
  if (reg_read_dword("land_shadows", &landShadows)) {
    // The level indexes a table of three shader variants; the launcher writes only 0..2, but the value
    // comes from a file anyone can edit (0xFFFFFFFF reads as -1).
    cfg_land_shadows = landShadows < 0 ? 0 : landShadows > 2 ? 2 : landShadows;
  }
  char quality[32] = {};
  if (reg_read_string("gfx_quality", quality, sizeof(quality))) {
    // The null entry ends the search, and the matching position becomes the level. Case is
    // ignored; an unknown name leaves the quality unchanged.
    for (int i = 0; gfx_quality_names[i]; i++)
      if (stricmp(quality, gfx_quality_names[i]) == 0) {
        cfg_gfx_quality = i;
        break;
      }
  }
}

// Unknown arguments are ignored. The on and off forms let the command line override a stored
// switch in either direction.
static void apply_argument(const char* arg) {
  if (!strcmp(arg, "-720")) {
    cfg_width = 1280;
    cfg_height = 720;
  } else if (!strcmp(arg, "-360")) {
    cfg_width = 640;
    cfg_height = 360;
  } else if (!strcmp(arg, "-aa")) {
    cfg_antialias = true;
  } else if (!strcmp(arg, "-noaa")) {
    cfg_antialias = false;
  } else if (!strcmp(arg, "-vs")) {
    cfg_vsync = true;
  } else if (!strcmp(arg, "-novs")) {
    cfg_vsync = false;
  } else if (!strcmp(arg, "-fullscr")) {
    cfg_fullscreen = true;
  } else if (!strcmp(arg, "-win")) {
    cfg_fullscreen = false;
  } else if (!strcmp(arg, "-gfx-high")) {
    cfg_gfx_quality = 1;
  } else if (!strcmp(arg, "-gfx-low")) {
    cfg_gfx_quality = 0;
  }
}

void load_settings() {
  cfg_fullscreen = false;
  cfg_width = cfg_height = 0;
  cfg_msaa = false;
  cfg_vsync = true;
  cfg_antialias = false;
  cfg_no_scene_rt = true;
  read_registry();
  for (int i = 1; i < __argc; i++)
    if (__argv[i]) apply_argument(__argv[i]);
}
