// The game window's procedure: activation, the cursor, size changes, the fullscreen toggle and the input
// messages it hands on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/mainLoop.h"
#include "game/window.h"
#include "korv/d3d_device.h"
#include "korv/input.h"
#include "programFixture.h"

namespace {

// A hit-test code for the title bar, standing for a place outside the client area.
constexpr LPARAM HIT_CAPTION = 2;

class WindowProc : public ProgramWindow {
 protected:
  // Calls the window procedure directly and returns its answer, so no pump is needed before
  // checking the effect.
  LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) { return SendMessageA(window, message, wParam, lParam); }
  // Empties the input queue and returns the events oldest first.
  std::vector<InputEvent> drain() {
    std::vector<InputEvent> events;
    InputEvent e;
    while (input_pop_event(&e)) events.push_back(e);
    return events;
  }
  RECT windowRect() {
    RECT r;
    GetWindowRect(window, &r);
    return r;
  }
};

TEST_F(WindowProc, activation_follows_the_active_and_minimised_words) {
  // The low word of wParam is the activation state; a high word other than zero means the window
  // is minimised.
  struct Row {
    WPARAM wParam;
    bool active;
  } rows[] = {
      {WA_ACTIVE, true},
      {WA_CLICKACTIVE, true},
      {MAKEWPARAM(WA_ACTIVE, 1), false},  // activated while minimised
      {WA_INACTIVE, false},
  };
  for (bool fullscreen : {false, true}) {
    d3d_fullscreen = fullscreen;
    for (const Row& r : rows) {
      // Starts from the opposite value, so a procedure that leaves the flag alone fails.
      window_active = !r.active;
      EXPECT_EQ(send(WM_ACTIVATE, r.wParam, 0), 0);
      EXPECT_EQ(window_active, r.active) << r.wParam << " fullscreen " << fullscreen;
    }
  }
}

TEST_F(WindowProc, the_cursor_hides_only_during_mouse_look_over_the_client_or_in_fullscreen) {
  const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  // Each bit switches one condition, which covers all 16 combinations. Case 11 (8 + 2 + 1) hides
  // the cursor over the client area, case 13 (8 + 4 + 1) hides it over the caption because of
  // fullscreen, and case 9 (8 + 1) shows the arrow.
  for (int bits = 0; bits < 16; bits++) {
    window_active = bits & 1;
    const LPARAM hit = (bits & 2) ? HTCLIENT : HIT_CAPTION;
    d3d_fullscreen = bits & 4;
    mouse_look_active = bits & 8;
    const bool hidden = window_active && (hit == HTCLIENT || d3d_fullscreen) && mouse_look_active;
    SetCursor(reinterpret_cast<HCURSOR>(1));  // neither answer, so the procedure must set one
    EXPECT_EQ(send(WM_SETCURSOR, WPARAM(window), MAKELPARAM(hit, WM_MOUSEMOVE)), 0);
    // SetCursor returns the cursor it replaces, which is how the procedure's choice is read; null
    // means hidden.
    EXPECT_EQ(SetCursor(arrow), hidden ? nullptr : arrow) << "case " << bits;
  }
}

TEST_F(WindowProc, painting_and_erasing) {
  EXPECT_EQ(send(WM_ERASEBKGND, 0, 0), 1);
  EXPECT_EQ(send(WM_PAINT, 0, 0), 0);
}

TEST_F(WindowProc, keyboard_and_mouse_messages_become_input_events) {
  screen_width = WIDTH;  // positions are clamped to the screen
  screen_height = HEIGHT;
  // Drops events left from set-up, so that the count below is exact.
  drain();
  // In a key message's lParam the low word is the repeat count, bits 16 to 23 the scan code, bit
  // 29 the Alt key, bit 30 whether the key was already down and bit 31 its release.
  send(WM_KEYDOWN, 'A', LPARAM(1 | (30 << 16)));
  send(WM_KEYDOWN, 'A', LPARAM(1 | (30 << 16) | (1 << 30)));  // auto-repeat
  send(WM_SYSKEYDOWN, 'X', LPARAM(1 | (45 << 16) | (1 << 29)));
  // A release has bit 30 set as well, yet must not be reported as a repeat.
  send(WM_KEYUP, 'A', LPARAM(1 | (30 << 16) | (1u << 30) | (1u << 31)));
  send(WM_MOUSEMOVE, 0, MAKELPARAM(12, 34));
  send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6));
  send(WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
  // The wheel movement is the signed high word, in units of 120 a notch: -250 / 120 is -2.08,
  // which gives -2 notches.
  send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(-250))), MAKELPARAM(100, 200));
  const std::vector<InputEvent> e = drain();
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(e[0].kind, INPUT_KEY_DOWN);
  EXPECT_EQ(e[0].key, 'A');
  EXPECT_EQ(e[0].flags & INPUT_REPEAT, 0);
  EXPECT_NE(e[1].flags & INPUT_REPEAT, 0);
  EXPECT_EQ(e[2].kind, INPUT_KEY_DOWN);
  EXPECT_EQ(e[2].key, 'X');
  EXPECT_EQ(e[3].kind, INPUT_KEY_UP);
  EXPECT_EQ(e[3].flags & INPUT_REPEAT, 0);
  EXPECT_EQ(e[4].kind, INPUT_MOUSE_MOVE);
  EXPECT_EQ(e[4].x, 12.0f);
  EXPECT_EQ(e[4].y, 34.0f);
  EXPECT_EQ(e[5].kind, INPUT_MOUSE_DOWN);
  EXPECT_EQ(e[5].key, 2);
  EXPECT_EQ(e[6].kind, INPUT_MOUSE_UP);
  EXPECT_EQ(e[6].key, 2);
  EXPECT_EQ(e[7].kind, INPUT_WHEEL);
  EXPECT_EQ(e[7].wheel, -2);  // truncated toward zero
  // SetFocus returns the window that had the focus before the call.
  EXPECT_EQ(SetFocus(window), window);  // the button gave it the focus
}

// Nothing has started when the class cannot be registered: the program ends at once, and not with the
// code of a normal end.
TEST_F(WindowProc, a_class_that_cannot_be_registered_ends_the_program_with_a_failure) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(register_window_class());  // the fixture registered it already
  EXPECT_NE(testing::internal::GetCapturedStdout().find("can't register window class\n"), std::string::npos);
  // The program runs in a child process that repeats the set-up first, so the class name is
  // already taken there and WinMain's own registration fails.
  EXPECT_EXIT(WinMain(nullptr, nullptr, nullptr, 0), testing::ExitedWithCode(1), "");
}

TEST_F(WindowProc, closing_the_window_posts_the_quit) {
  window_active = true;
  DestroyWindow(window);
  // Cleared so that tear-down does not destroy the window a second time.
  window = nullptr;
  EXPECT_FALSE(window_active);
  // The flag for activity falls during the destruction itself, but the quit is a posted message
  // and needs the pump.
  pump();
  EXPECT_TRUE(quit_requested);
}

TEST_F(WindowProc, a_windowed_size_change_resets_the_device_to_the_client_size) {
  startDevice();
  // The outer size passed here is also the client size expected below.
  SetWindowPos(window, HWND_TOP, 0, 0, 400, 300, SWP_NOMOVE);
  EXPECT_EQ(screen_width, 400);
  EXPECT_EQ(screen_height, 300);
  // Minimising reports a size of 0 x 0, which must not reach the device; the last real size stays.
  send(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
  EXPECT_EQ(screen_width, 400);
}

TEST_F(WindowProc, alt_enter_twice_restores_the_window) {
  startDevice();
  window_active = true;
  const RECT before = windowRect();
  const LONG style = GetWindowLongA(window, GWL_STYLE);

  // Enter with the Alt bit (29) set is the fullscreen toggle.
  send(WM_SYSKEYDOWN, VK_RETURN, LPARAM(1 | (1 << 29)));
  ASSERT_TRUE(d3d_fullscreen);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d_object->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  EXPECT_EQ(screen_width, int(mode.Width));
  EXPECT_EQ(screen_height, int(mode.Height));
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), LONG(WS_POPUP | WS_VISIBLE));
  EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  RECT r = windowRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, int(mode.Width));
  EXPECT_EQ(drain().size(), 0u);  // the toggle is not an input event

  send(WM_SYSKEYDOWN, VK_RETURN, LPARAM(1 | (1 << 29)));
  EXPECT_FALSE(d3d_fullscreen);
  EXPECT_EQ(screen_width, WIDTH);
  EXPECT_EQ(screen_height, HEIGHT);
  // The style and rectangle must come back exactly as recorded before the first toggle.
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), style);
  EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  r = windowRect();
  EXPECT_EQ(r.left, before.left);
  EXPECT_EQ(r.top, before.top);
  EXPECT_EQ(r.right, before.right);
  EXPECT_EQ(r.bottom, before.bottom);
}

TEST_F(WindowProc, a_fullscreen_start_switches_to_half_the_display) {
  d3d_fullscreen = true;
  startDevice();
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d_object->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  ASSERT_EQ(screen_width, int(mode.Width));
  // The state of a program that has never been windowed: no remembered size or place, only a style
  // to go back to. The toggle then has to choose a size itself, half the display each way, so a
  // 1920 x 1080 display gives 960 x 540 at the top left corner.
  windowed_client_width = windowed_client_height = 0;
  windowed_window_rect = RECT{};
  windowed_style = LONG(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS);

  send(WM_SYSKEYDOWN, VK_RETURN, LPARAM(1 | (1 << 29)));
  EXPECT_FALSE(d3d_fullscreen);
  EXPECT_EQ(screen_width, int(mode.Width) / 2);
  EXPECT_EQ(screen_height, int(mode.Height) / 2);
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), windowed_style);
  const RECT r = windowRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, int(mode.Width) / 2);
  EXPECT_EQ(r.bottom, int(mode.Height) / 2);
}

}  // namespace
