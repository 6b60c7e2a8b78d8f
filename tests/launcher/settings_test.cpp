// The settings as the launcher reads and writes them in the registry's settings key.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "korv/registry.h"
#include "launcher_fixture.h"

namespace {

// Tests of loading and saving alone, with no window or screen. The settings are globals shared by
// the whole test program, so SetUp puts them back to their defaults before each test.
class LauncherSettings : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each one starts with an empty
    // registry directory.
    TempDir registry;

    void SetUp() override
    {
        setenv("QUENMOOR_REGISTRY_DIR", registry.path.c_str(), 1);
        cfg_fullscreen = false;
        cfg_antialias = false;
        cfg_vsync = true;
        cfg_object_shadows = true;
        cfg_land_shadows = 2;
        cfg_gfx_quality = 1;
    }
};

// Filled by position in current(), DEFAULTS and the case table, so a change in the order of the
// fields must be made in all of them.
struct Settings {
    bool fullscreen, antialias, vsync, objectShadows;
    int landShadows, quality;
};

Settings current()
{
    return {cfg_fullscreen, cfg_antialias, cfg_vsync, cfg_object_shadows, cfg_land_shadows, cfg_gfx_quality};
}

// Compares field by field, so that a failure names the setting as well as the case given in
// "what".
void expect_settings(const Settings& want, const char* what)
{
    Settings got = current();
    EXPECT_EQ(got.fullscreen, want.fullscreen) << what;
    EXPECT_EQ(got.antialias, want.antialias) << what;
    EXPECT_EQ(got.vsync, want.vsync) << what;
    EXPECT_EQ(got.objectShadows, want.objectShadows) << what;
    EXPECT_EQ(got.landShadows, want.landShadows) << what;
    EXPECT_EQ(got.quality, want.quality) << what;
}

const Settings DEFAULTS = {false, false, true, true, 2, 1};

}  // namespace

TEST_F(LauncherSettings, StoredValuesAreReadAndOddOnesKeepTheDefaults)
{
    struct Case {
        const char* what;
        std::function<void()> store;
        Settings want;
    };
    // A missing value, one of the wrong type or an unknown quality name keeps the default. The
    // flags are read by their low four bits: 0xFFFFFFF0 turns all four options off, and 0xF turns
    // them on. Quality names ignore case, so "LOW" gives 0. A land shadows value of 5 is kept as
    // it is, not clamped.
    const Case cases[] = {
        {"no key", [] {}, DEFAULTS},
        {"flags with only high bits", [] { reg_write_dword("flags", 0xFFFFFFF0u); },
         {false, false, false, false, 2, 1}},
        {"all four flags", [] { reg_write_dword("flags", 0xF); }, {true, true, true, true, 2, 1}},
        {"flags stored as text", [] { reg_write_string("flags", "15", -1); }, DEFAULTS},
        {"quality in capitals", [] { reg_write_string("gfx_quality", "LOW", -1); }, {false, false, true, true, 2, 0}},
        {"unknown quality", [] { reg_write_string("gfx_quality", "medium", -1); }, DEFAULTS},
        {"quality stored as a number", [] { reg_write_dword("gfx_quality", 0); }, DEFAULTS},
        {"land shadows 0", [] { reg_write_dword("land_shadows", 0); }, {false, false, true, true, 0, 1}},
        {"land shadows out of range", [] { reg_write_dword("land_shadows", 5); }, {false, false, true, true, 5, 1}},
    };
    for (const Case& c : cases) {
        // A directory for each case, so that a value stored by one cannot reach the next.
        TempDir dir;
        setenv("QUENMOOR_REGISTRY_DIR", dir.path.c_str(), 1);
        c.store();
        // Loading leaves a setting alone when its stored value can't be used, so without this
        // reset the result of the previous case would show through.
        cfg_fullscreen = DEFAULTS.fullscreen;
        cfg_antialias = DEFAULTS.antialias;
        cfg_vsync = DEFAULTS.vsync;
        cfg_object_shadows = DEFAULTS.objectShadows;
        cfg_land_shadows = DEFAULTS.landShadows;
        cfg_gfx_quality = DEFAULTS.quality;
        launcher_load_settings();
        expect_settings(c.want, c.what);
    }
}

TEST_F(LauncherSettings, SaveWritesTheFlagBitsAndTheQualityNameWithoutTerminator)
{
    // Fullscreen is bit 1 and object shadows bit 8, so the saved flags are 9, with the antialias
    // and vsync bits clear.
    cfg_fullscreen = true;
    cfg_antialias = false;
    cfg_vsync = false;
    cfg_object_shadows = true;
    cfg_land_shadows = 1;
    cfg_gfx_quality = 0;
    EXPECT_TRUE(launcher_save_settings());

    // The size goes in as the room in the buffer and comes back as the number of bytes stored.
    uint32_t type = 0, size = 4;
    uint32_t flags = 0;
    ASSERT_TRUE(reg_read_value("flags", &type, &flags, &size));
    EXPECT_EQ(type, uint32_t(REG_DWORD));
    EXPECT_EQ(flags, 1u | 8u);
    char text[16] = {};
    // Set again because the call above changed it. It now gives the room in the text buffer.
    size = sizeof text;
    ASSERT_TRUE(reg_read_value("gfx_quality", &type, text, &size));
    EXPECT_EQ(type, uint32_t(REG_SZ));
    // Three bytes for "low", without a terminating zero. The string comparison works because the
    // buffer was zeroed beforehand.
    EXPECT_EQ(size, 3u);
    EXPECT_STREQ(text, "low");

    // And read back into fresh settings.
    cfg_fullscreen = false;
    // Apart from antialias, each setting is moved away from its saved value, so the comparison can
    // pass only if loading brings the saved values back.
    cfg_object_shadows = false;
    cfg_vsync = true;
    cfg_land_shadows = 2;
    cfg_gfx_quality = 1;
    launcher_load_settings();
    expect_settings({true, false, false, true, 1, 0}, "round trip");
}
