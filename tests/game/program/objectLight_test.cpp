// The game's whole frame in both qualities with a castle and its gatherers in the middle of the picture, at
// noon, at dawn and at night: the objects are dark at night as the land is, and the styled effect leaves the
// sky without bands. The pictures are kept to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/rnd.h"
#include "game/camera.h"
#include "game/compiler/castle.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/game.h"
#include "game/mainLoop.h"
#include "game/settings.h"
#include "game/window.h"
#include "korv/d3d_device.h"
#include "korv/font.h"
#include "korv/input.h"
#include "korv/paths.h"
#include "korv/screenshot.h"
#include "programFixture.h"
#include "world/hmap.h"
#include "world/sky.h"

namespace {

constexpr float DT = 0.05f;

int brightest_channel(u32 c) { return std::max({int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)}); }

class GameFrame : public ProgramWindow {
 protected:
  void SetUp() override {
    ProgramWindow::SetUp();
    snprintf(app_dir, sizeof(app_dir), "%s/", getenv("QM_RUN_DIR"));
  }
  void TearDown() override {
    game_shutdown();
    font_close();
    ProgramWindow::TearDown();
    app_dir[0] = 0;
  }

  // The same world for both qualities, a castle 12 cells from the start with its gatherers made, seen from
  // above and to the south-west.
  void startWorld(int quality, bool styled) {
    startDevice();
    window_active = true;
    cfg_gfx_quality = quality;
    font_init();
    game_rnd.state = 4242;
    // The sky's VM keeps the files it ran across a new init, so in a process that started a game before, the
    // sky script would not run again and the built-in daylight colours would stand.
    sky_vm.files.clear();
    testing::internal::CaptureStdout();
    game_init();
    testing::internal::GetCapturedStdout();
    cfg_postfx = styled;
    dev_mode = true;
    monsters_enabled = false;  // no bites: their red flash would tint the pictures
    const float4 at(wrap_pos(cur_player->pos + float4(12, 0, 12, 0)));
    CastleObject* castle = new CastleObject(at, cur_player);
    for (int i = 0; i < 400; i++) {
      castle->buildTimer = 0.0f;
      tick();
    }
    const float ground = hm_height_at(int(at.getX()), int(at.getZ()));
    camera_pos = camera_pos_prev = float4(at.getX() - 6.0f, ground + 10.0f, at.getZ() - 6.0f, 1.0f);
    camera_yaw = 0.7853982f;
    camera_pitch = -0.87f;
    window_active = false;  // the mouse neither looks round nor moves the sun
  }
  void tick() {
    game_tick(DT);
    input_end_frame();
  }
  // The frame with the sun at this elevation (degrees), saved as name.
  ShownFrame frame(float elevation, const std::string& name) {
    const float e = elevation * 0.017453293f;
    sky_set_sun(float4(0.6f * std::cos(e), std::sin(e), 0.8f * std::cos(e), 0.0f), false);
    tick();
    flash_color = float4::zero();
    EXPECT_TRUE(render_frame(0.0f));
    present_frame();
    const ShownFrame p = capture_shown_frame();
    if (!p.px.empty())
      EXPECT_TRUE(save_capture_png((testing::TempDir() + name).c_str(), p.px.data(), p.width, p.height, p.width * 4));
    return p;
  }

  // Noon for the pictures, then night: below the help line hardly a pixel is lit.
  void darkAtNight(int quality) {
    startWorld(quality, false);
    const std::string q = quality ? "high" : "low";
    frame(60.0f, q + "_noon.png");
    const ShownFrame night = frame(-30.0f, q + "_night.png");
    int lit = 0;
    for (int y = night.height / 4; y < night.height; y++)
      for (int x = 0; x < night.width; x++) lit += brightest_channel(night.at(x, y)) > 40;
    EXPECT_LT(lit, night.width * night.height / 100) << "nothing is lit at night";
  }
};

TEST_F(GameFrame, objects_are_dark_at_night_in_low_quality) { darkAtNight(0); }
TEST_F(GameFrame, objects_are_dark_at_night_in_high_quality) { darkAtNight(1); }

// The styled effect of high quality at dawn, noon and night: the sky (the picture's top rows, looking up)
// changes smoothly from row to row, without the steps of posterised bands.
TEST_F(GameFrame, the_styled_sky_has_no_bands) {
  startWorld(1, true);
  camera_pitch = 0.5f;  // up at the sky
  const struct {
    float elevation;
    const char* name;
  } times[] = {{4.0f, "styled_dawn.png"}, {60.0f, "styled_noon.png"}, {-30.0f, "styled_night.png"}};
  for (const auto& t : times) {
    SCOPED_TRACE(t.name);
    const ShownFrame p = frame(t.elevation, t.name);
    int steps = 0;
    for (int x = p.width / 8; x < p.width; x += p.width / 8)
      for (int y = p.height / 4 + 1; y < p.height / 2; y++)
        for (int k = 0; k < 3; k++) steps += std::abs(int(p.at(x, y) >> (8 * k) & 255) - int(p.at(x, y - 1) >> (8 * k) & 255)) > 3;
    EXPECT_EQ(steps, 0);
  }
}

}  // namespace
