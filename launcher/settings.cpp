/*
 * Holds the launcher's settings and copies them from and to the registry. The four switches share
 * one number, a bit each, so the defaults below are stored as 4 + 8 = 12; quality is stored by
 * name.
 */
#include <cstring>

#include "korv/registry.h"
#include "launcher/launcher.h"

bool cfg_fullscreen = false;
bool cfg_antialias = false;
bool cfg_vsync = true;
bool cfg_object_shadows = true;
int cfg_land_shadows = 2;
int cfg_gfx_quality = 1;
// The index is the value of cfg_gfx_quality, and the null ends the search in
// launcher_load_settings.
const char* const gfx_quality_names[] = {"low", "high", nullptr};

void launcher_load_settings()
{
    int flags;
    if (reg_read_dword("flags", &flags)) {
        cfg_fullscreen = (flags & 1) != 0;
        cfg_antialias = (flags & 2) != 0;
        cfg_vsync = (flags & 4) != 0;
        cfg_object_shadows = (flags & 8) != 0;
    }
    reg_read_dword("land_shadows", &cfg_land_shadows);
    char quality[32];
    memset(quality, 0, sizeof quality);
    if (reg_read_string("gfx_quality", quality, sizeof quality)) {
        for (int i = 0; gfx_quality_names[i]; i++) {
            if (stricmp(gfx_quality_names[i], quality) == 0) {
                cfg_gfx_quality = i;
                break;
            }
        }
    }
}

bool launcher_save_settings()
{
    uint32_t flags = (cfg_fullscreen ? 1 : 0) | (cfg_antialias ? 2 : 0) | (cfg_vsync ? 4 : 0) |
                     (cfg_object_shadows ? 8 : 0);
    bool saved = reg_write_dword("flags", flags);
    // The write stands before "&& saved" so that it is still tried after an earlier one failed.
    saved = reg_write_dword("land_shadows", uint32_t(cfg_land_shadows)) && saved;
    saved = reg_write_string("gfx_quality", gfx_quality_names[cfg_gfx_quality], -1) && saved;
    return saved;
}
