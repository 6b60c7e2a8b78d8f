#pragma once
// The game's display and graphics settings: the registry values the launcher stores, then the command line.
// The game only reads them; nothing is ever written back.

extern bool cfg_fullscreen;
extern int cfg_width, cfg_height;  // 0: no size chosen (a maximised window), until the window is shown
extern bool cfg_vsync;
extern bool cfg_antialias;       // the MLAA post-effect
extern bool cfg_object_shadows;  // the objects' sphere shadows
extern int cfg_land_shadows;     // land-shadow level 0..2
extern int cfg_gfx_quality;      // index into gfx_quality_names: 0 low (forward), 1 high (deferred)
extern bool cfg_postfx;          // the styled post-effect; switched off at start-up in low quality
extern bool cfg_msaa;            // always false
extern bool cfg_no_scene_rt;     // always true

// {"low", "high", null}
extern const char* const gfx_quality_names[3];

// Registry key "SOFTWARE\Ostrevane Games\Quenmoor" first, then every argument of the runtime's argument
// list after the program name, compared exactly; the last one wins.
void load_settings();
