// The HUD and the statistics drawn on the device as the game's frame draws them (inside the text batch,
// through the game's GUI renderer), read back and saved as a PNG to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "game/compiler/castle.h"
#include "game/compiler/gameobj.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/compiler/spells.h"
#include "game/hud.h"
#include "game/mainLoop.h"
#include "game/stats.h"
#include "korv/d3d_device.h"
#include "korv/d3d_render.h"
#include "korv/d3d_vbuf.h"
#include "korv/font.h"
#include "korv/korvGuiRenderer.h"
#include "korv/paths.h"
#include "korv/timer.h"
#include "win32.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 960, H = 540;  // within the offscreen display, so the capture is whole
constexpr u32 CLEAR = 0xff203040;

struct Frame {
    int width = 0, height = 0;
    std::vector<u32> px;  // rows top first
    u32 at(int x, int y) const { return px[size_t(y) * width + x]; }
};

Frame draw_frame()
{
    EXPECT_TRUE(begin_scene());
    set_back_buffer_target();
    clear_color(CLEAR);
    font_begin();
    hud_render(0);
    draw_perf_stats();
    font_end();
    end_scene();
    present_frame();
    Frame f;
    int pitch = 0;
    const u8* p = static_cast<const u8*>(capture_front_buffer(&f.width, &f.height, &pitch));
    EXPECT_NE(p, nullptr);
    if (!p)
        return f;
    f.px.resize(size_t(f.width) * f.height);
    for (int y = 0; y < f.height; y++)
        std::memcpy(&f.px[size_t(y) * f.width], p + size_t(y) * pitch, size_t(f.width) * 4);
    release_front_buffer_capture();
    return f;
}

void save_png(const Frame& f, const std::string& path)
{
    std::vector<u8> rgba(f.px.size() * 4);
    for (size_t i = 0; i < f.px.size(); i++) {
        const u32 c = f.px[i];
        rgba[i * 4 + 0] = u8(c >> 16);
        rgba[i * 4 + 1] = u8(c >> 8);
        rgba[i * 4 + 2] = u8(c);
        rgba[i * 4 + 3] = 255;
    }
    EXPECT_NE(stbi_write_png(path.c_str(), f.width, f.height, 4, rgba.data(), f.width * 4), 0) << path;
}

}  // namespace

TEST(hud_device, hud_and_statistics_drawn_through_the_game_renderer)
{
    const fs::path font = fs::path(QM_RUN_DIR) / "font.tga";
    ASSERT_TRUE(fs::exists(font)) << font;
    std::string pattern = testing::TempDir() + "qm_hud_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = std::string(pattern) + "/";
    fs::create_directories(dir + "cache");
    fs::copy_file(fs::path(QM_SOURCE_DIR) / "data" / "shaders" / "font.sh", dir + "font.sh");
    fs::copy_file(font, dir + "font.tga");
    ASSERT_LT(dir.size(), sizeof app_dir);
    std::strcpy(app_dir, dir.c_str());

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "HudDeviceTest";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "HudDeviceTest", "hud", WS_POPUP, 0, 0, W, H, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    set_main_window(window);
    ASSERT_TRUE(init_d3d(window, 0, 0));
    font_init();

    // A game a little way in: hurt, some mana, Water globe on the right button, a castle a third full.
    register_gui_behaviours();
    create_player();
    cur_player->health = 15;
    cur_player->mana = 2.5f;
    cur_player->spells[1] = spell_grid[1];
    CastleObject* castle = new CastleObject(float4(100, 0, 100, 1), cur_player);
    castle->mana = 35.0f / 3;
    hud_init();
    hud_update(0.05f);

    timer_init();
    set_tick_rate(20, 5);
    fps = 57;
    for (int i = 0; i < PERF_HISTORY; i++) {
        frame_time_hist[i] = 17000 + (i * 7919) % 9000;
        update_time_hist[i] = 1500 + (i * 104729) % 2500;
        gpu_load_hist[i] = -1;
    }
    frame_time_hist[120] = 52000;  // one slow frame turns red
    frame_hist_pos = update_hist_pos = 150;

    const Frame f = draw_frame();
    ASSERT_EQ(f.width, W);
    ASSERT_EQ(f.height, H);
    save_png(f, testing::TempDir() + "hud_device.png");

    // The GUI's y runs down: the panels are at the top, the open grid at the bottom, the middle is clear.
    EXPECT_EQ(f.at(W / 2, H / 2), CLEAR);
    EXPECT_NE(f.at(96, 4), CLEAR);         // the castle panel
    EXPECT_NE(f.at(W / 2, H - 8), CLEAR);  // the grid's second row, between the two graphs
    // A unit of 16 pixels: panels of 192 x 48 whose faces leave two pixels between neighbours.
    EXPECT_EQ(f.at(191, 24), CLEAR);
    EXPECT_NE(f.at(189, 24), CLEAR);
    EXPECT_EQ(f.at(96, 47), CLEAR);
    EXPECT_NE(f.at(96, 45), CLEAR);
    // The health bar (three quarters of its frame, from 393.6 to 566.4) is redder than the frame's empty end.
    const int healthY = 8 + 6;
    const u32 bar = f.at(454, healthY), empty = f.at(554, healthY);
    EXPECT_GT(int(bar >> 16 & 255), int(empty >> 16 & 255));

    // Ctrl is not held: the grid closes at the first frame's check.
    hud_check_ctrl(0);
    const Frame closed = draw_frame();
    EXPECT_EQ(closed.at(W / 2, H - 8 - 48), CLEAR);
    save_png(closed, testing::TempDir() + "hud_device_closed.png");

    hud_close();
    destroy_all_objects();
    font_close();
    close_d3d();
    fs::remove_all(dir);
}
