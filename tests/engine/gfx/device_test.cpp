// The device and the frame: creation, resets and their failures, pacing, capture.
#include <array>
#include <cstdio>
#include <cstring>

#include "gfx_fixture.h"
#include "korv/d3d_render.h"
#include "korv/d3d_vbuf.h"

// Puts one device through creation, resizing, failed resets, loss, pacing and capture. Before a
// TEST_F body runs, the fixture has opened a 96x64 window, zeroed the upcall counters and called
// init_d3d, so that init is already counted. Results are read from the engine's globals, from the
// counters in upcalls and from log text taken off standard output. Failures are injected through
// the d3d9_ calls, which SetUp and TearDown clear so that no fault leaks into the next test. A
// refused frame or failed reset has to leave the counters untouched.
TEST_F(GfxTest, init_takes_the_client_size_and_makes_the_scene_depth_buffer) {
  EXPECT_EQ(screen_width, WIDTH);
  EXPECT_EQ(screen_height, HEIGHT);
  EXPECT_NE(scene_zbuffer, nullptr);
  EXPECT_EQ(scene_rt, nullptr);  // cfg_no_scene_rt
  EXPECT_EQ(upcalls.compilerLoads, 1);
  LogCapture log;
  log.start();
  ASSERT_TRUE(init_d3d(window, 0, 0));  // starts by closing what exists
  std::string text = log.stop();
  // Position 0 means the closing message is the first thing logged, ahead of any word on the new
  // device.
  EXPECT_EQ(text.find("close d3d"), 0u) << text;
  EXPECT_NE(text.find("init d3d ok (96x64)"), std::string::npos) << text;
}

TEST_F(GfxTest, resize_without_change_does_nothing_and_forced_resize_resets) {
  // A size of 0 by 0 stands for the current one, so without the force flag there is nothing to
  // reset.
  EXPECT_TRUE(resize_d3d(0, 0, false, false));
  EXPECT_EQ(upcalls.resizes, 0);

  Texture* screenRt = create_screen_rt();
  Texture* map = create_rt(32, 32, TF_R32F);
  VertexBuffer* dynamicVb = create_vb(64, 0);
  VertexBuffer* staticVb = create_vb(64, BUF_STATIC);
  ASSERT_TRUE(screenRt && map && dynamicVb && staticVb);
  u8* p = static_cast<u8*>(lock_vb(staticVb, 0, 0));
  // The values run from 0 to 189 without wrapping, so a buffer that came back zeroed would match
  // at i = 0 alone.
  for (int i = 0; i < 64; i++) p[i] = u8(i * 3);
  unlock_vb(staticVb);
  // The target stays bound across the resize. A device holds on to a bound texture, and Reset
  // fails while a default-pool resource is alive, so the binding has to be dropped first.
  set_texture(0, map);

  LogCapture log;
  log.start();
  ASSERT_TRUE(resize_d3d(128, 80, false, false));
  std::string text = log.stop();
  EXPECT_NE(text.find("=== resizing d3d to 128x80 windowed"), std::string::npos) << text;
  EXPECT_NE(text.find("resized d3d to 128x80 windowed"), std::string::npos) << text;
  EXPECT_EQ(upcalls.resizes, 1);
  // The stub copies screen_width when it is called, so 128 here shows that the globals change
  // before game_on_resize runs.
  EXPECT_EQ(upcalls.resizeWidth, 128);
  EXPECT_EQ(screen_width, 128);
  EXPECT_FALSE(d3d_reset_pending);

  // Handles stay; default-pool objects are new, screen-sized ones at the new size; static data survives.
  D3DSURFACE_DESC desc;
  ASSERT_TRUE(screenRt->texture);
  screenRt->texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 128u);
  EXPECT_EQ(desc.Height, 80u);
  ASSERT_TRUE(map->texture);
  map->texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 32u);
  void* d = lock_vb(dynamicVb, 0, 0);
  EXPECT_NE(d, nullptr);
  unlock_vb(dynamicVb);
  p = static_cast<u8*>(lock_vb(staticVb, 0, 0));
  int same = 0;
  for (int i = 0; i < 64; i++) same += p[i] == u8(i * 3);
  unlock_vb(staticVb);
  EXPECT_EQ(same, 64);

  ASSERT_TRUE(resize_d3d(0, 0, false, true));  // forced: the whole sequence at the same size
  EXPECT_EQ(upcalls.resizes, 2);
}

TEST_F(GfxTest, fullscreen_takes_the_display_size) {
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d_object->GetAdapterDisplayMode(0, &mode), D3D_OK);
  LogCapture log;
  log.start();
  // The requested 100x100 appears only in the opening log line; fullscreen replaces it with the
  // display's mode.
  ASSERT_TRUE(resize_d3d(100, 100, true, false));
  std::string text = log.stop();
  EXPECT_TRUE(d3d_fullscreen);
  EXPECT_EQ(screen_width, int(mode.Width));
  EXPECT_EQ(screen_height, int(mode.Height));
  EXPECT_NE(text.find("=== resizing d3d to 100x100 fullscreen"), std::string::npos) << text;
  char last[64];
  std::snprintf(last, sizeof last, "resized d3d to %ux%u fullscreen", mode.Width, mode.Height);
  EXPECT_NE(text.find(last), std::string::npos) << text;
  ASSERT_TRUE(resize_d3d(WIDTH, HEIGHT, false, false));
  EXPECT_EQ(screen_width, WIDTH);
}

TEST_F(GfxTest, failed_reset_refuses_frames_until_a_reset_succeeds) {
  VertexBuffer* dynamicVb = create_vb(64, 0);
  // The fault is used up by one Reset: the resize below fails, and the retry in check_lost_device
  // gets through.
  d3d9_fail_next(D3D9Fault::RESET);
  LogCapture log;
  log.start();
  EXPECT_FALSE(resize_d3d(120, 70, false, false));
  std::string text = log.stop();
  EXPECT_NE(text.find("Reset failed (code 0x8876086C)"), std::string::npos) << text;
  EXPECT_EQ(screen_width, WIDTH);
  EXPECT_TRUE(d3d_reset_pending);
  // Default-pool buffers are released before Reset is tried, so a failure leaves the handle valid
  // but empty.
  EXPECT_EQ(dynamicVb->vb, nullptr);

  // Nothing is drawn while the released resources are gone: game_render and the loading screen would
  // lock buffers that do not exist.
  EXPECT_FALSE(render_frame(0.01f));
  present_loading_screen();
  EXPECT_EQ(upcalls.renders, 0);
  EXPECT_EQ(upcalls.loadingScreens, 0);

  EXPECT_TRUE(check_lost_device());
  EXPECT_FALSE(d3d_reset_pending);
  EXPECT_EQ(screen_width, WIDTH);  // the retry resets at the current size
  EXPECT_NE(dynamicVb->vb, nullptr);
  EXPECT_TRUE(render_frame(0.01f));
  EXPECT_EQ(upcalls.renders, 1);
  present_frame();
}

TEST_F(GfxTest, reset_with_a_live_default_texture_fails_and_recovers_once_it_is_gone) {
  IDirect3DTexture9* stray = nullptr;
  // Created directly on the device, this texture is unknown to the engine's pools, so the resize
  // cannot release it and Reset is refused.
  ASSERT_EQ(d3d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &stray, nullptr), D3D_OK);
  EXPECT_FALSE(resize_d3d(0, 0, false, true));
  EXPECT_FALSE(check_lost_device());  // still there: the retry fails too
  EXPECT_FALSE(render_frame(0));
  stray->Release();
  EXPECT_TRUE(check_lost_device());
  // The two failed attempts did not reach game_on_resize; only the successful one did.
  EXPECT_EQ(upcalls.resizes, 1);
  EXPECT_TRUE(render_frame(0));
}

TEST_F(GfxTest, frames_are_paced_by_the_two_queries) {
  EXPECT_TRUE(render_frame(0.02f));
  EXPECT_EQ(upcalls.lastLag, 0.02f);
  EXPECT_TRUE(render_frame(0.03f));
  EXPECT_EQ(frame_query_index, 0);
  d3d9_set_queries_busy(true);
  EXPECT_FALSE(render_frame(0.04f));
  EXPECT_EQ(upcalls.renders, 2);  // refused before the scene began
  d3d9_set_queries_busy(false);
  d3d9_set_device_lost(true);
  EXPECT_FALSE(render_frame(0.04f));
  EXPECT_FALSE(check_lost_device());  // still lost
  d3d9_set_device_lost(false);
  EXPECT_TRUE(check_lost_device());  // not reset: resets at once
  EXPECT_TRUE(render_frame(0.05f));
  // Of five render_frame calls, the busy and the lost one were refused, which leaves three.
  EXPECT_EQ(upcalls.renders, 3);
}

TEST(gfx_capture, clip_rectangle_table) {
  // In the first row the right edge is -10 + 100 = 90 and the bottom -20 + 80 = 60, while the
  // negative left and top become 0. A window that starts exactly at the display's width, as in the
  // last row, has no visible column and is rejected.
  struct Case {
    int left, top, w, h, dw, dh;
    bool ok;
    RECT r;
  } cases[] = {
      {-10, -20, 100, 80, 1920, 1080, true, {0, 0, 90, 60}},
      {1900, 1050, 100, 80, 1920, 1080, true, {1900, 1050, 1920, 1080}},
      {0, 0, 1920, 1080, 1920, 1080, true, {0, 0, 1920, 1080}},
      {-200, 0, 100, 80, 1920, 1080, false, {}},
      {1920, 0, 100, 80, 1920, 1080, false, {}},
  };
  for (const Case& c : cases) {
    RECT r = {};
    ASSERT_EQ(clip_capture_rect(c.left, c.top, c.w, c.h, c.dw, c.dh, &r), c.ok) << c.left << "," << c.top;
    if (c.ok) {
      EXPECT_EQ(std::memcmp(&r, &c.r, sizeof r), 0) << c.left << "," << c.top;
    }
  }
}

TEST_F(GfxTest, capture_returns_the_shown_frame) {
  ASSERT_TRUE(begin_scene());
  set_back_buffer_target();
  clear_color(0xFF204080);
  end_scene();
  present_frame();
  int w = 0, h = 0, pitch = 0;
  const void* px = capture_front_buffer(&w, &h, &pitch);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, WIDTH);
  EXPECT_EQ(h, HEIGHT);
  EXPECT_EQ(static_cast<const u32*>(px)[0], 0xFF204080u);
  // The pitch is in bytes and may exceed w * 4, so the row is found on a byte pointer before the
  // cast. The last pixel would expose a wrong row step that the first one cannot.
  EXPECT_EQ(reinterpret_cast<const u32*>(static_cast<const u8*>(px) + (h - 1) * pitch)[w - 1], 0xFF204080u);
  // The pixel pointer must not be used after this call.
  release_front_buffer_capture();
  EXPECT_EQ(capture_surface, nullptr);

  // A window partly off the display to the left is captured without its hidden columns.
  SetWindowPos(window, nullptr, -10, 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_TRUE(begin_scene());
  clear_color(0xFF000000);
  // Right and bottom are exclusive, so this whitens the single pixel (10, 0).
  d3d->Clear(1, std::array<RECT, 1>{{{10, 0, 11, 1}}}.data(), D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0);  // column 10
  end_scene();
  present_frame();
  px = capture_front_buffer(&w, &h, &pitch);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, WIDTH - 10);
  EXPECT_EQ(h, HEIGHT);
  EXPECT_EQ(static_cast<const u32*>(px)[0], 0xFFFFFFFFu);  // the window's column 10 is the display's column 0
  EXPECT_EQ(static_cast<const u32*>(px)[1], 0xFF000000u);
  release_front_buffer_capture();
  // The right edge is now at -500 + 96 = -404, so no part is visible and the capture returns null.
  SetWindowPos(window, nullptr, -500, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(capture_front_buffer(&w, &h, &pitch), nullptr);
}
