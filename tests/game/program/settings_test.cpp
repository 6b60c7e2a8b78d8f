// Settings: the registry values the launcher stores, then the command line, the last argument winning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/settings.h"
#include "korv/registry.h"
#include "win32.h"

namespace {

// One value to store before loading. The type picks the field that is written: dword for
// REG_DWORD, text otherwise; the other field is ignored.
struct Stored {
  const char* name;
  int type;  // REG_DWORD or REG_SZ
  unsigned dword;
  const char* text;
};

struct Expected {
  bool fullscreen;
  int width, height;
  bool vsync, antialias, objectShadows;
  int landShadows, quality;
};

struct Row {
  const char* what;
  std::vector<Stored> registry;
  std::vector<const char*> args;
  Expected expected;
};

// In field order: windowed, size 0 x 0, vsync on, antialiasing off, object shadows on, land
// shadows 2, quality 1. The rows below state only how they differ from this.
constexpr Expected DEFAULTS = {false, 0, 0, true, false, true, 2, 1};

// Takes its Expected by value, so DEFAULTS stays as it is. The lambdas passed in capture nothing,
// which lets them convert to a plain function pointer.
Expected with(Expected e, void (*change)(Expected&)) {
  change(e);
  return e;
}

// Gives each load a registry directory of its own and the global argument list that the loader
// reads, and takes both away again.
class Settings : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    // mkdtemp writes the unique letters over the X's in place, so it needs a writable buffer
    // rather than a constant.
    std::string name = testing::TempDir() + "qm_settings_XXXXXX";
    dir = mkdtemp(name.data());
    setenv("QUENMOOR_REGISTRY_DIR", dir.c_str(), 1);
    // The program's initial values, which the loader keeps for the settings it has no default for.
    cfg_object_shadows = true;
    cfg_land_shadows = 2;
    cfg_gfx_quality = 1;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    // The global points into this fixture's argv vector, which is destroyed with the test; it must
    // not be left dangling.
    __argc = 0;
    __argv = nullptr;
  }
  void load(const Row& row) {
    for (const Stored& s : row.registry) {
      if (s.type == REG_DWORD)
        ASSERT_TRUE(reg_write_dword(s.name, s.dword));
      else
        ASSERT_TRUE(reg_write_string(s.name, s.text, -1));
    }
    // The first entry stands for the program's name, as in a real argument list, so the row's
    // arguments start at index 1.
    argv.assign(1, const_cast<char*>("game"));
    for (const char* a : row.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    // The closing null is not counted: with "-720" and "-360" the vector holds four entries and
    // __argc is 3.
    __argc = int(argv.size()) - 1;
    __argv = argv.data();
    load_settings();
  }
  std::vector<char*> argv;
};

TEST_F(Settings, registry_then_command_line_table) {
  // Declared before the table because a row keeps only its c_str() pointer, which must stay valid
  // until the row is loaded.
  const std::string longName(40, 'h');
  // Bit 4 of the flags is vsync: 0xF0 | 4 leaves vsync on and the other three settings off, so it
  // differs from the defaults in object shadows only. Land shadows are limited to 0 to 2 as a
  // signed number: 7 becomes 2, and 0xFFFFFFFF, being -1, becomes 0.
  const std::vector<Row> rows = {
      {"nothing stored, no arguments", {}, {}, DEFAULTS},
      {"flags 0 replaces all four bits", {{"flags", REG_DWORD, 0, nullptr}}, {},
       with(DEFAULTS, [](Expected& e) { e.vsync = false, e.objectShadows = false; })},
      {"flags 15 sets all four", {{"flags", REG_DWORD, 15, nullptr}}, {},
       with(DEFAULTS, [](Expected& e) { e.fullscreen = true, e.antialias = true; })},
      {"other flag bits are ignored", {{"flags", REG_DWORD, 0xF0 | 4, nullptr}}, {},
       with(DEFAULTS, [](Expected& e) { e.objectShadows = false; })},
      {"flags stored as text is ignored", {{"flags", REG_SZ, 0, "0"}}, {}, DEFAULTS},
      {"gfx_quality High ignores case", {{"gfx_quality", REG_SZ, 0, "High"}}, {"-gfx-low", "-gfx-high"}, DEFAULTS},
      {"gfx_quality low", {{"gfx_quality", REG_SZ, 0, "LOW"}}, {},
       with(DEFAULTS, [](Expected& e) { e.quality = 0; })},
      {"an unknown quality keeps the value", {{"gfx_quality", REG_SZ, 0, "medium"}}, {}, DEFAULTS},
      {"a 40-character quality is ignored", {{"gfx_quality", REG_SZ, 0, longName.c_str()}}, {}, DEFAULTS},
      {"arguments are compared exactly", {}, {"-GFX-LOW", "-fullscr ", "720"}, DEFAULTS},
      {"-gfx-low beats the stored high", {{"gfx_quality", REG_SZ, 0, "high"}}, {"-gfx-low"},
       with(DEFAULTS, [](Expected& e) { e.quality = 0; })},
      {"the last size wins", {}, {"-720", "-360"}, with(DEFAULTS, [](Expected& e) { e.width = 640, e.height = 360; })},
      {"-360 then -720", {}, {"-360", "-720"}, with(DEFAULTS, [](Expected& e) { e.width = 1280, e.height = 720; })},
      {"-fullscr then -win", {}, {"-fullscr", "-win"}, DEFAULTS},
      {"arguments override the stored flags", {{"flags", REG_DWORD, 0, nullptr}}, {"-vs", "-aa", "-fullscr"},
       with(DEFAULTS, [](Expected& e) { e.vsync = true, e.antialias = true, e.fullscreen = true, e.objectShadows = false; })},
      {"-novs and -noaa", {{"flags", REG_DWORD, 2 | 4, nullptr}}, {"-novs", "-noaa"},
       with(DEFAULTS, [](Expected& e) { e.vsync = false, e.objectShadows = false; })},
      {"land_shadows 1", {{"land_shadows", REG_DWORD, 1, nullptr}}, {},
       with(DEFAULTS, [](Expected& e) { e.landShadows = 1; })},
      {"land_shadows 7 is brought to 2", {{"land_shadows", REG_DWORD, 7, nullptr}}, {}, DEFAULTS},
      {"land_shadows 0xFFFFFFFF is brought to 0", {{"land_shadows", REG_DWORD, 0xFFFFFFFFu, nullptr}}, {},
       with(DEFAULTS, [](Expected& e) { e.landShadows = 0; })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row needs an empty registry, or values stored by the row before would leak into it.
    // Tearing down first removes the directory from the previous set-up; the last one is removed
    // by the test's own tear-down.
    TearDown();
    SetUp();
    load(row);
    const Expected& e = row.expected;
    EXPECT_EQ(cfg_fullscreen, e.fullscreen);
    EXPECT_EQ(cfg_width, e.width);
    EXPECT_EQ(cfg_height, e.height);
    EXPECT_EQ(cfg_vsync, e.vsync);
    EXPECT_EQ(cfg_antialias, e.antialias);
    EXPECT_EQ(cfg_object_shadows, e.objectShadows);
    EXPECT_EQ(cfg_land_shadows, e.landShadows);
    EXPECT_EQ(cfg_gfx_quality, e.quality);
    // These two hold whatever the row stores or passes.
    EXPECT_FALSE(cfg_msaa);
    EXPECT_TRUE(cfg_no_scene_rt);
  }
}

// The loader starts from its defaults each time: a second load without values undoes the first.
TEST_F(Settings, a_second_load_starts_from_the_defaults) {
  // Nothing is stored in the registry here, so the arguments alone cause the changes that the next
  // load has to undo. load() does not look at the expected values in the row.
  load(Row{"", {}, {"-fullscr", "-720", "-novs", "-aa"}, DEFAULTS});
  load(Row{"", {}, {}, DEFAULTS});
  EXPECT_FALSE(cfg_fullscreen);
  EXPECT_EQ(cfg_width, 0);
  EXPECT_TRUE(cfg_vsync);
  EXPECT_FALSE(cfg_antialias);
}


}  // namespace
