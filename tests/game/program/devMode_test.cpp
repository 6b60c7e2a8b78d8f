// The developer keys through the tick (each key's effect on the world or the objects, in both modes, with
// and without Ctrl) and the help texts' placement.
#include "game/devMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/rnd.h"
#include "game/camera.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/game.h"
#include "game/mainLoop.h"
#include "game/settings.h"
#include "game/window.h"
#include "korv/d3d_device.h"
#include "korv/font.h"
#include "korv/input.h"
#include "programFixture.h"
#include "world/hmErosion.h"
#include "world/hmap.h"
#include "world/sky.h"

namespace {

// Seconds of game time that one call of tick() advances, so 20 ticks make a second.
constexpr float DT = 0.05f;

// Every test starts in game mode on a cleared world, with the window active and a player present.
// Keys are queued by key() and tap(), act during the next tick, and leave their effect in globals
// that the tests read directly.
class DevKeys : public ProgramWindow {
 protected:
  void SetUp() override {
    ProgramWindow::SetUp();
    hm_clear();
    dev_mode = show_help = false;
    camera_pos = camera_pos_prev = float4(100.0f, 5.0f, 100.0f, 1.0f);
    camera_roll = camera_roll_prev = 0.0f;
    window_active = true;
    monsters_enabled = true;
    wyvern_timer = 1e9f;  // no wyvern spawns during these ticks
    // An existing player is kept, so its mana cheat has to be switched off here rather than
    // relying on a fresh object.
    if (!cur_player) create_player();
    cur_player->infiniteMana = false;
  }
  // The input must end after the tick, as in the main loop; otherwise a tap could count again in
  // the following tick.
  void tick() {
    game_tick(DT);
    input_end_frame();
  }
  // One tick in which the key goes down, with Ctrl held throughout when asked.
  void tickWithKey(SDL_Scancode sc, bool ctrl) {
    // Ctrl goes down before the key and up only after the tick, so it is held both at the press
    // and when the tick looks.
    if (ctrl) key(true, SDL_SCANCODE_LCTRL);
    tap(sc);
    tick();
    if (ctrl) key(false, SDL_SCANCODE_LCTRL);
  }
  // One cell at or below 0.9 fails this. It is not the opposite of waterNowhere(): a world with a
  // depth of 0.5 everywhere fails both.
  static bool waterEverywhere() {
    return std::all_of(hm_water, hm_water + HMAP_CELLS, [](const WaterCell& c) { return c.depth > 0.9f; });
  }
  static bool waterNowhere() {
    return std::all_of(hm_water, hm_water + HMAP_CELLS, [](const WaterCell& c) { return c.depth == 0.0f; });
  }
};

// H needs Ctrl only in game mode, while M and N need it in both modes. The last three rows repeat
// chords that work in an active window and expect nothing from them in an inactive one.
TEST_F(DevKeys, water_monster_and_mana_keys_follow_the_mode_and_ctrl) {
  enum Effect { WATER, MONSTERS, MANA };
  struct Row {
    bool dev, ctrl, active;
    SDL_Scancode key;
    // The effect the key could have; with expected false, none of the three may happen.
    Effect effect;
    bool expected;
  };
  const Row rows[] = {
      {false, false, true, SDL_SCANCODE_H, WATER, false},     {false, true, true, SDL_SCANCODE_H, WATER, true},
      {true, false, true, SDL_SCANCODE_H, WATER, true},       {true, true, true, SDL_SCANCODE_H, WATER, true},
      {false, false, true, SDL_SCANCODE_M, MONSTERS, false},  {false, true, true, SDL_SCANCODE_M, MONSTERS, true},
      {true, false, true, SDL_SCANCODE_M, MONSTERS, false},   {true, true, true, SDL_SCANCODE_M, MONSTERS, true},
      {false, false, true, SDL_SCANCODE_N, MANA, false},      {false, true, true, SDL_SCANCODE_N, MANA, true},
      {true, false, true, SDL_SCANCODE_N, MANA, false},       {true, true, true, SDL_SCANCODE_N, MANA, true},
      {true, true, false, SDL_SCANCODE_H, WATER, false},      {true, true, false, SDL_SCANCODE_M, MONSTERS, false},
      {false, true, false, SDL_SCANCODE_N, MANA, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.dev ? "dev" : "game") + (row.ctrl ? " ctrl+" : " ") + SDL_GetScancodeName(row.key) +
                 (row.active ? "" : " inactive"));
    // Effects outlast a tick, so each row starts afresh. Without this, a second Ctrl+M would
    // switch the monsters back on.
    hm_clear();
    monsters_enabled = true;
    cur_player->infiniteMana = false;
    dev_mode = row.dev;
    window_active = row.active;
    tickWithKey(row.key, row.ctrl);
    // All three states are checked in every row, so a key with a side effect on another's state
    // fails too. For Ctrl+H in game mode, water is true, the monsters must still be enabled and
    // the mana cheat still off.
    const bool water = row.effect == WATER && row.expected;
    EXPECT_TRUE(water ? waterEverywhere() : waterNowhere());
    EXPECT_EQ(monsters_enabled, !(row.effect == MONSTERS && row.expected));
    EXPECT_EQ(cur_player->infiniteMana, row.effect == MANA && row.expected);
  }
}

TEST_F(DevKeys, g_makes_a_new_world_in_developer_mode_and_with_ctrl_in_game_mode) {
  const struct {
    bool dev, ctrl, newWorld;
  } rows[] = {{false, false, false}, {false, true, true}, {true, false, true}};
  // Kept to show that a new world leaves the same player object in place, not a newly created one.
  Player* player = cur_player;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.dev ? "dev" : "game") + (row.ctrl ? " ctrl+G" : " G"));
    hm_clear();
    // A marker value: it drops to 0 only if the world was replaced.
    wyverns_spawned = 5;
    dev_mode = row.dev;
    tickWithKey(SDL_SCANCODE_G, row.ctrl);
    EXPECT_EQ(wyverns_spawned, row.newWorld ? 0 : 5);
    float lowest = 0.0f, highest = 0.0f;
    hm_height_range(&lowest, &highest);
    EXPECT_EQ(highest > lowest, row.newWorld);  // a cleared world is flat; a generated one is not
    EXPECT_EQ(cur_player, player);
  }
}

// At a few frames a second a quick chord is over before the tick looks: the modifier counts as it was
// when the key went down.
TEST_F(DevKeys, quick_chords_released_before_the_tick_still_count) {
  auto chord = [this](SDL_Scancode modifier, SDL_Scancode sc) {
    key(true, modifier);
    tap(sc);
    key(false, modifier);
    tick();
  };
  dev_mode = false;
  chord(SDL_SCANCODE_LCTRL, SDL_SCANCODE_H);
  EXPECT_TRUE(waterEverywhere()) << "Ctrl+H";
  monsters_enabled = true;
  chord(SDL_SCANCODE_LCTRL, SDL_SCANCODE_M);
  EXPECT_FALSE(monsters_enabled) << "Ctrl+M";
  cur_player->infiniteMana = false;
  chord(SDL_SCANCODE_LCTRL, SDL_SCANCODE_N);
  EXPECT_TRUE(cur_player->infiniteMana) << "Ctrl+N";
  // With 2 as the last level, one step wraps to 0. The post-effect starts on, so a plain F5 toggle
  // would show as false.
  cfg_land_shadows = 2;
  cfg_postfx = true;
  chord(SDL_SCANCODE_LSHIFT, SDL_SCANCODE_F5);
  EXPECT_EQ(cfg_land_shadows, 0) << "Shift+F5 cycles the land shadows";
  EXPECT_TRUE(cfg_postfx) << "and leaves the post-effect";
  cfg_land_shadows = 2;
  wyverns_spawned = 5;
  chord(SDL_SCANCODE_LCTRL, SDL_SCANCODE_G);
  EXPECT_EQ(wyverns_spawned, 0) << "Ctrl+G: a new world";
}

// The key's result is checked by replaying the erosion by hand from the same heights, ground and
// random state, then comparing the two lands exactly.
TEST_F(DevKeys, r_erodes_into_the_target_and_leaves_the_land_at_its_former_heights) {
  for (int z = 0; z < HMAP_SIZE; z++)
    for (int x = 0; x < HMAP_SIZE; x++)
      hm_height_at(x, z) = 8.0f + 6.0f * std::sin(x * 0.05f) * std::cos(z * 0.07f) + 0.01f * float((x * 7 + z * 13) % 17);
  // Target and land start equal, so any difference in the target later comes from the key.
  std::copy(hm_height, hm_height + HMAP_CELLS, hm_target_height);
  const std::vector<float> before(hm_height, hm_height + HMAP_CELLS);
  const std::vector<GroundCell> groundBefore(hm_ground, hm_ground + HMAP_CELLS);
  const Rnd rndBefore = game_rnd;

  // In game mode R needs Ctrl.
  tap(SDL_SCANCODE_R);
  // The handler is called directly, which keeps the rest of the tick from touching the heights or
  // drawing random numbers.
  handle_dev_keys();
  input_end_frame();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), hm_target_height));

  dev_mode = true;
  // Zeroed so that a positive value afterwards shows that the key set it.
  update_start_time = 0;
  tap(SDL_SCANCODE_R);
  handle_dev_keys();
  input_end_frame();
  EXPECT_GT(update_start_time, 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), hm_height));
  const std::vector<float> target(hm_target_height, hm_target_height + HMAP_CELLS);

  // The target is the land as the droplets of the world generation's parameters leave it.
  std::copy(before.begin(), before.end(), hm_height);
  std::copy(groundBefore.begin(), groundBefore.end(), hm_ground);
  // The random state must be put back as well: other draws would send the erosion elsewhere and
  // the exact comparison would fail.
  game_rnd = rndBefore;
  const ErosionParams params(0.1f, 0.001f, 0.9f, 0.9f, 0.1f, 0.05f, 20.0f, 2.0f, float4(1.0f, 0.8f, 0.4f, 0.2f));
  hm_erode(92160, &params);
  EXPECT_TRUE(std::equal(target.begin(), target.end(), hm_height));
  // Without this the test would also pass if neither erosion changed anything.
  EXPECT_FALSE(std::equal(before.begin(), before.end(), target.begin()));
}

TEST_F(DevKeys, right_button_in_developer_mode_turns_the_sun_to_the_view) {
  camera_yaw = 0.7f;
  camera_pitch = 0.4f;
  // Straight up, so a y of 1 means that the sun has not moved.
  sky_set_sun(float4(0.0f, 1.0f, 0.0f, 0.0f), false);
  key(true, SDL_SCANCODE_LCTRL);
  button(true, SDL_BUTTON_RIGHT, 10, 10);
  tick();  // game mode: Ctrl alone does not move the sun
  EXPECT_FLOAT_EQ(sun_dir.getY(), 1.0f);
  key(false, SDL_SCANCODE_LCTRL);

  dev_mode = true;
  // The button is still down from the tick before, so holding it is enough; no new press is
  // needed.
  tick();
  button(false, SDL_BUTTON_RIGHT, 10, 10);
  const float4 forward = camera_matrix.r2;
  EXPECT_NEAR(sun_dir.getX(), forward.getX(), 1e-5f);
  EXPECT_NEAR(sun_dir.getY(), forward.getY(), 1e-5f);
  EXPECT_NEAR(sun_dir.getZ(), forward.getZ(), 1e-5f);
  // A pitch of 0.4 alone gives a forward y of about 0.39, so this confirms the sun really left the
  // zenith.
  EXPECT_LT(sun_dir.getY(), 0.99f);
}

struct TextCall {
  std::string text;
  int x, y, hAlign, vAlign;
  u32 color;
};
// Filled by record_text(), which has no state of its own; it must be cleared before each drawing.
std::vector<TextCall> recorded;

void record_text(const char* text, int len, int x, int y, int hAlign, int vAlign, u32 color) {
  // A negative length means the text runs to its terminating zero. The text is copied, so the
  // record does not depend on the caller's buffer.
  recorded.push_back({len < 0 ? std::string(text) : std::string(text, len), x, y, hAlign, vAlign, color});
}

// The help texts as the player reads them, line by line.
const std::vector<std::string> GAME_HELP_LINES = {
    "F1: show/hide this",
    "F9: game/dev mode",
    "WASD/arrows: move",
    "double-tap forward or backward: dash",
    "Space/PgUp: move up",
    "X/C/PgDn: move down",
    "hold Ctrl: select spells",
    "LMB/RMB: fire assigned spell",
    "Ctrl-G: generate new world",
    "Ctrl-M: toggle monsters",
    "Ctrl-N: mana cheat",
    "Ctrl-...: other dev-mode keys",
    "PrintScreen: screenshot",
    "Alt-Enter: toggle fullscreen",
    "Alt-F4: quit",
};
// G and H stand without Ctrl here but M with it, matching what the key tests expect in developer
// mode.
const std::vector<std::string> DEV_HELP_LINES = {
    "F1: show/hide this",
    "F9: game/dev mode",
    "WASD/arrows: move",
    "Shift: move faster",
    "F5: toggle post-effect",
    "F6: toggle anti-aliasing",
    "Right mouse: set sun position",
    "G: generate new world",
    "H: add water everywhere",
    "R: erode land",
    "Ctrl-M: toggle monsters",
    "PrintScreen: screenshot",
    "Alt-Enter: toggle fullscreen",
    "Alt-F4: quit",
};

// The last line gets a newline too, so the drawn text must end with one.
std::string lines_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST(HelpText, each_mode_draws_its_lines_one_line_in_from_the_top_left) {
  const struct {
    bool dev;
    int scale, fontHeight, screenHeight;
    const std::vector<std::string>& lines;
  } rows[] = {{false, 1, 16, 360, GAME_HELP_LINES}, {true, 2, 16, 1080, DEV_HELP_LINES}};
  // These globals are shared with other tests and are put back at the end.
  const int savedScale = text_scale, savedFontHeight = font_height, savedHeight = screen_height;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dev ? "dev" : "game");
    dev_mode = row.dev;
    text_scale = row.scale;
    font_height = row.fontHeight;
    screen_height = row.screenHeight;
    recorded.clear();
    draw_help_text(record_text);
    // All lines must arrive in a single call; the assertion also guards the access to the first
    // record.
    ASSERT_EQ(recorded.size(), 1u);
    const TextCall& call = recorded[0];
    // The margin is one scaled text line. Scale 2 with height 16 gives 32, so on a screen 1080
    // high the text is placed at x 32 and y 1048, with y counted upwards.
    const int line = row.scale * row.fontHeight;
    EXPECT_EQ(call.text, lines_text(row.lines));
    EXPECT_EQ(call.x, line);
    EXPECT_EQ(call.y, row.screenHeight - line);
    EXPECT_EQ(call.hAlign, -1);
    EXPECT_EQ(call.vAlign, 1);
    EXPECT_EQ(call.color, 0xffffffffu);
  }
  dev_mode = false;
  text_scale = savedScale;
  font_height = savedFontHeight;
  screen_height = savedHeight;
}

}  // namespace
