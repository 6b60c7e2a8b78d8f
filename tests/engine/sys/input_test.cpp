// The input layer fed as the programs feed it: SDL events through the Win32 layer's queue into a
// window procedure that makes one input_add_event per message.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korv/input.h"
#include "win32.h"
#include "win32_sdl.h"

// The input layer reads these globals: mouse positions are clamped to the screen size, so a y of
// 9000 is stored as 479. They outlive each fixture, so a test that changes one has to put it back.
int screen_width = 640;
int screen_height = 480;
bool d3d_fullscreen = false;

namespace {

// The keyboard and mouse rows of the programs' window procedures.
LRESULT CALLBACK input_proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  // For key messages bits 16 to 23 of lParam are the scan code. For mouse messages the same bits
  // belong to the y coordinate, so the mouse rows pass 0 instead.
  int scan = (int)((lParam >> 16) & 0xFF);
  switch (message) {
    case WM_SYSKEYDOWN:
      // Alt+F4 leaves the switch and reaches DefWindowProcA, which turns it into a close request.
      // Other keys pressed with Alt are handled as ordinary key presses.
      if (wParam == VK_F4) break;
      [[fallthrough]];
    case WM_KEYDOWN:
      // Bit 30 of lParam is set when the key was already down before this message, which marks an
      // auto-repeat. Key messages have no mouse position; -1, -1 makes the event take the last
      // known one.
      input_add_event(INPUT_KEY_DOWN, (int)wParam, scan, (lParam & (1 << 30)) ? INPUT_REPEAT : 0, -1, -1);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      input_add_event(INPUT_KEY_UP, (int)wParam, scan, 0, -1, -1);
      return 0;
    case WM_MOUSEMOVE:
      // The GET_ macros keep the sign, so a move to x = -5 arrives as -5 and not as 65531, which
      // would be clamped to the wrong edge.
      input_add_event(INPUT_MOUSE_MOVE, 0, 0, 0, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      SetFocus(w);
      // Buttons are numbered as bits: left 1, right 2, middle 4.
      input_add_event(INPUT_MOUSE_DOWN, message == WM_LBUTTONDOWN ? 1 : message == WM_RBUTTONDOWN ? 2 : 4, 0, 0,
                      GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      input_add_event(INPUT_MOUSE_UP, message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 4, 0, 0,
                      GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEWHEEL:
      // The division drops partial notches toward zero: 60 / 120 is 0, 240 / 120 is 2 and -120 /
      // 120 is -1. Unlike the other mouse messages, this one carries a screen position, which is
      // passed on as it is and comes out of the queue as a client position.
      input_add_event(INPUT_WHEEL, GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA, 0, 0, GET_X_LPARAM(lParam),
                      GET_Y_LPARAM(lParam));
      return 0;
  }
  return DefWindowProcA(w, message, wParam, lParam);
}

// Gives each test a window of its own. A test queues SDL events with key, move and button, lets
// pump carry them through input_proc, then takes the results out with drain or looks at key_table.
class Input : public ::testing::Test {
 protected:
  HWND window = nullptr;

  void SetUp() override {
    // The fixture is built anew for each test but a window class can be registered only once under
    // a name, so the flag has to outlive the object.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = input_proc;
      wc.lpszClassName = "InputWindow";
      ASSERT_NE(RegisterClassA(&wc), 0);
      registered = true;
    }
    window = CreateWindowExA(0, "InputWindow", "input", WS_OVERLAPPEDWINDOW, 100, 50, 640, 480, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    // Showing the window queues messages too; they are dispatched here so that they don't mix with
    // those a test makes.
    pump();
    input_init(window);
    input_end_frame();
  }
  void TearDown() override {
    // The key bits sit in the global key_table, so they are cleared here to keep this test's
    // presses and releases out of the next one.
    input_end_frame();
    DestroyWindow(window);
    pump();
  }
  // One step of a program's loop: the queue is emptied first, then input_update runs once. There
  // is no TranslateMessage and input_proc has no WM_CHAR row, so an event's character comes from
  // the key-down itself.
  void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message != WM_QUIT) DispatchMessageA(&msg);
    }
    input_update();
  }
  Uint32 id() { return SDL_GetWindowID(win32_sdl_window(window)); }
  // Queues the event and no more; nothing reaches the input layer before pump. SDL copies the
  // event, so the local may go out of scope, and pushing it does not change SDL's own record of
  // the keyboard.
  void key(bool down, SDL_Scancode sc, bool repeat = false) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id();
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
  }
  void move(int x, int y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id();
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
  }
  void button(bool down, Uint8 b, int x, int y) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id();
    e.button.button = b;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  void wheel_raw(int delta) {
    // A wheel message straight from the queue: SDL reports whole notches only.
    POINT p;
    GetCursorPos(&p);
    // The casts put the low 16 bits of delta in the high word, -120 as 0xFF88, which
    // GET_WHEEL_DELTA_WPARAM reads back as a signed number.
    PostMessageA(window, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)delta), MAKELPARAM(p.x, p.y));
  }
  // Leaves the queue empty, so the next drain returns just what came after this one and indices
  // start at 0 again.
  std::vector<InputEvent> drain() {
    std::vector<InputEvent> events;
    InputEvent e;
    while (input_pop_event(&e)) events.push_back(e);
    return events;
  }
};

TEST_F(Input, AHeldKeyPressesOnceHoweverManyRepeats) {
  key(true, SDL_SCANCODE_A);
  for (int i = 0; i < 5; ++i) key(true, SDL_SCANCODE_A, true);
  pump();
  EXPECT_EQ(key_table['A'], KEY_PRESSED);
  EXPECT_TRUE(input_key_down('A'));
  EXPECT_EQ(input_last_key(), 'A');
  EXPECT_EQ(input_last_char(), 'a');
  std::vector<InputEvent> events = drain();
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, INPUT_KEY_DOWN);
    EXPECT_EQ(events[i].key, 'A');
    EXPECT_EQ(events[i].ch, 'a');
    EXPECT_EQ((events[i].flags & INPUT_REPEAT) != 0, i > 0);
  }
  // Down and up within one step: both bits.
  key(false, SDL_SCANCODE_A);
  pump();
  // The press is still there from the first pump: input_update keeps the bits and input_end_frame
  // clears them. input_key_down, in contrast, follows the current state and is already false.
  EXPECT_EQ(key_table['A'], KEY_PRESSED | KEY_RELEASED);
  EXPECT_FALSE(input_key_down('A'));
  input_end_frame();
  EXPECT_EQ(key_table['A'], 0);
  EXPECT_EQ(input_last_key(), 0);
}

TEST_F(Input, FlagsComeFromTheKeyboardStateOfTheMessage) {
  key(true, SDL_SCANCODE_LSHIFT);
  key(true, SDL_SCANCODE_CAPSLOCK);
  key(false, SDL_SCANCODE_CAPSLOCK);
  key(true, SDL_SCANCODE_B);
  pump();
  std::vector<InputEvent> events = drain();
  ASSERT_EQ(events.size(), 4u);
  // The events before it are Shift down, Caps Lock down and Caps Lock up.
  const InputEvent& b = events[3];
  EXPECT_TRUE(b.flags & INPUT_SHIFT);
  // Caps Lock may have been on before the test, so the flag is compared with the toggle bit and
  // not with a fixed value.
  EXPECT_EQ((b.flags & INPUT_CAPS) != 0, (GetKeyState(VK_CAPITAL) & 1) != 0);
  EXPECT_EQ(b.ch, (b.flags & INPUT_CAPS) ? 'b' : 'B') << "Shift and Caps Lock cancel out";

  button(true, SDL_BUTTON_LEFT, 3, 4);
  button(false, SDL_BUTTON_LEFT, 3, 4);
  key(false, SDL_SCANCODE_B);
  key(false, SDL_SCANCODE_LSHIFT);
  key(true, SDL_SCANCODE_CAPSLOCK);  // leave Caps Lock as it was
  key(false, SDL_SCANCODE_CAPSLOCK);
  // Both button messages are dispatched in this one pump, so the flags must be taken per event:
  // read afterwards, the button would look released in both.
  pump();
  events = drain();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, INPUT_MOUSE_DOWN);
  EXPECT_TRUE(events[0].flags & INPUT_LMB) << "a button-down carries its own button";
  EXPECT_EQ(events[1].kind, INPUT_MOUSE_UP);
  EXPECT_FALSE(events[1].flags & INPUT_LMB);
}

TEST_F(Input, PositionsAreClampedAndButtonUpsReportTheLastMove) {
  move(10, 20);
  button(true, SDL_BUTTON_RIGHT, 10, 20);
  button(false, SDL_BUTTON_RIGHT, 50, 60);
  pump();
  // Mouse buttons share key_table with the keys, under their virtual key codes.
  EXPECT_EQ(key_table[VK_RBUTTON], KEY_PRESSED | KEY_RELEASED);
  std::vector<InputEvent> events = drain();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[2].kind, INPUT_MOUSE_UP);
  EXPECT_EQ(events[2].key, 2);
  // The button went up at 50, 60, but the event keeps the position of the move to 10, 20.
  EXPECT_EQ(events[2].x, 10.f);
  EXPECT_EQ(events[2].y, 20.f);
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  EXPECT_EQ(p.x, 10) << "the cursor is put back where the last move left it";
  EXPECT_EQ(p.y, 20);

  move(-5, 9000);
  key(true, SDL_SCANCODE_C);
  key(false, SDL_SCANCODE_C);
  pump();
  events = drain();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].x, 0.f);
  EXPECT_EQ(events[0].y, 479.f);
  EXPECT_EQ(events[1].kind, INPUT_KEY_DOWN);
  EXPECT_EQ(events[1].x, 0.f) << "key events carry the last mouse position";
  EXPECT_EQ(events[1].y, 479.f);

  // Before the screen has a size (the launcher before its first paint) nothing goes below 0.
  screen_width = screen_height = 0;
  // An upper limit of size - 1 would be -1 here; the lower limit has to win, so 30, 40 becomes 0,
  // 0.
  move(30, 40);
  pump();
  events = drain();
  // Restored before the checks, because a failing ASSERT_EQ leaves the test at once and later
  // tests would run with a zero-sized screen.
  screen_width = 640;
  screen_height = 480;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].x, 0.f);
  EXPECT_EQ(events[0].y, 0.f);
}

TEST_F(Input, DoubleClicksPressAndWheelsCountWholeNotches) {
  // Fed directly, since the window class does not ask for double-click messages and input_proc has
  // no row for them. The press counts at once, without an input_update.
  input_add_event(INPUT_MOUSE_DOWN, 1, 0, INPUT_REPEAT, 5, 5);
  input_add_event(INPUT_MOUSE_UP, 1, 0, 0, 5, 5);
  EXPECT_TRUE(input_key_pressed(VK_LBUTTON));
  std::vector<InputEvent> events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].flags & INPUT_REPEAT);

  move(7, 8);
  pump();
  // Throws away the move, so the wheel events below are numbers 0 to 2.
  drain();
  POINT at;  // where the wheel turns, as a client position
  GetCursorPos(&at);
  ScreenToClient(window, &at);
  wheel_raw(60);
  wheel_raw(240);
  wheel_raw(-120);
  pump();
  events = drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, INPUT_WHEEL);
  EXPECT_EQ(events[0].wheel, 0) << "half a notch is no notch";
  EXPECT_EQ(events[0].key, 0);
  EXPECT_EQ(events[0].x, (float)at.x) << "the screen position becomes a client position";
  EXPECT_EQ(events[0].y, (float)at.y);
  EXPECT_EQ(events[1].wheel, 2);
  EXPECT_EQ(events[2].wheel, -1);
  // The notches add up over the step: 0 + 2 - 1 = 1.
  EXPECT_EQ(input_get_wheel(), 1);
}

TEST_F(Input, PopOnAnEmptyQueueLeavesTheEventAlone) {
  InputEvent e;
  // Fills the event with a recognisable pattern, so that a pop which writes part of it before
  // failing shows up in memcmp.
  memset(&e, 0x5A, sizeof e);
  InputEvent before = e;
  EXPECT_FALSE(input_pop_event(&e));
  EXPECT_EQ(memcmp(&e, &before, sizeof e), 0);
  input_add_event(INPUT_KEY_DOWN, 300, 0, 0, -1, -1);  // codes above 255 queue but never press
  EXPECT_TRUE(input_pop_event(&e));
  EXPECT_EQ(e.key, 300);
}

TEST_F(Input, SetMouseMovesTheCursorAndTheMoveUpdatesThePosition) {
  // Fractions are cut off, giving 123 and 45. The call moves the cursor; the stored position
  // changes when the resulting move message has gone through input_proc.
  input_set_mouse(123.7f, 45.2f);
  float x, y;
  input_get_mouse(&x, &y);
  EXPECT_NE(x, 123.f) << "the stored position waits for the move message";
  pump();
  input_get_mouse(&x, &y);
  EXPECT_EQ(x, 123.f);
  EXPECT_EQ(y, 45.f);
  EXPECT_TRUE(input_mouse_in_window());

  RECT r;
  GetWindowRect(window, &r);
  SetCursorPos(r.right + 50, r.bottom + 50);
  pump();
  EXPECT_FALSE(input_mouse_in_window());
  d3d_fullscreen = true;
  // No message is pumped here: input_update alone must notice the changed mode while the cursor
  // stays outside the window.
  input_update();
  EXPECT_TRUE(input_mouse_in_window()) << "in fullscreen the mouse always belongs to the game";
  // Switched off first, so that the next check passes because of the held button and not because
  // of fullscreen.
  d3d_fullscreen = false;
  input_add_event(INPUT_MOUSE_DOWN, 1, 0, 0, 1, 1);
  input_update();
  EXPECT_TRUE(input_mouse_in_window()) << "and while captured";
  // Lets go of the button, so that it isn't still held when the next test starts.
  input_add_event(INPUT_MOUSE_UP, 1, 0, 0, 1, 1);
}

// Codes without a name, inside the table's range (0x2C, 0x6C) or beyond it (256, -1), give "?" and
// never a null pointer or a read out of bounds.
TEST(InputKeyNames, NamedAndUnnamedCodes) {
  struct Case {
    int vk;
    const char* name;
  } cases[] = {{0x01, "Left Mouse Button"}, {0x0D, "Enter"}, {0x2C, "?"}, {0x30, "0"},   {0x5A, "Z"},
               {0x69, "NumPad 9"},          {0x6C, "?"},     {0x7B, "F12"}, {0xDE, "Apostrophe"},
               {0xFF, "?"},                 {256, "?"},      {-1, "?"}};
  for (const Case& c : cases) EXPECT_STREQ(input_key_name(c.vk), c.name) << c.vk;
}

}  // namespace
