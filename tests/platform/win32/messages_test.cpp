// SDL events in, the Win32 messages a window procedure receives out.
#include <functional>
#include <string>

#include "window_fixture.h"

namespace {

const WPARAM THE_WINDOW = (WPARAM)-1;  // stands for the window's handle in the expectations

// One line of the expected trace: the message and both parameters as the window procedure gets
// them.
struct Expected {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Builds the lParam of a key message: repeat count 1 in the low word, SDL's scancode from bit 16,
// then Alt held, previously down and going up in bits 29 to 31. SDL_SCANCODE_A is 4, so its first
// press is 0x00040001 and its release 0xC0040001.
LPARAM key_data(SDL_Scancode sc, bool alt, bool previous, bool up) {
  DWORD v = 1u | ((DWORD)sc << 16);
  if (alt) v |= 1u << 29;
  if (previous) v |= 1u << 30;
  if (up) v |= 1u << 31;
  return (LPARAM)v;
}

// x goes in the low half and y in the high half. The casts through short keep negative values as
// 16-bit two's complement: xy(-5, -3) is 0xFFFDFFFB.
LPARAM xy(int x, int y) { return MAKELPARAM((WORD)(short)x, (WORD)(short)y); }

// Leaves out activation, size and erase messages, which opening or closing a window can bring
// along and which the table does not list.
bool shown_in_table(UINT m) { return m != WM_ACTIVATE && m != WM_SIZE && m != WM_ERASEBKGND; }

class MessageEncoding : public RecordedWindow {};

TEST_F(MessageEncoding, SdlEventsBecomeWin32Messages) {
  // One row of the table: a name for the trace, the events to push, and the whole list of messages
  // they must give, in order.
  struct Case {
    const char* name;
    std::function<void(MessageEncoding*)> events;
    std::vector<Expected> messages;
  };
  const Case cases[] = {
      {"letter down, auto-repeat, up",
       [](MessageEncoding* t) {
         t->push_key(true, SDL_SCANCODE_A);
         // The last argument marks the press as an auto-repeat. It gives the same message as the
         // first press, but with bit 30 set because the key was already down.
         t->push_key(true, SDL_SCANCODE_A, SDLK_UNKNOWN, true);
         t->push_key(false, SDL_SCANCODE_A);
       },
       {{WM_KEYDOWN, 'A', key_data(SDL_SCANCODE_A, false, false, false)},
        {WM_KEYDOWN, 'A', key_data(SDL_SCANCODE_A, false, true, false)},
        {WM_KEYUP, 'A', key_data(SDL_SCANCODE_A, false, true, true)}}},
      {"letters follow the layout (AZERTY: the Q position types 'a')",
       [](MessageEncoding* t) { t->push_key(true, SDL_SCANCODE_Q, SDLK_a); },
       {{WM_KEYDOWN, 'A', key_data(SDL_SCANCODE_Q, false, false, false)}}},
      {"shift and control use the generic codes",
       [](MessageEncoding* t) {
         // Which side was pressed shows only in the scancode part of lParam, as wParam has the
         // generic code.
         t->push_key(true, SDL_SCANCODE_RSHIFT);
         t->push_key(true, SDL_SCANCODE_LCTRL);
       },
       {{WM_KEYDOWN, VK_SHIFT, key_data(SDL_SCANCODE_RSHIFT, false, false, false)},
        {WM_KEYDOWN, VK_CONTROL, key_data(SDL_SCANCODE_LCTRL, false, false, false)}}},
      {"keys while Alt is held are system keys",
       [](MessageEncoding* t) {
         // Alt's own press already counts as made with Alt held. On its release Alt is no longer
         // held, so bit 29 is clear, yet the message is still a system key-up.
         t->push_key(true, SDL_SCANCODE_LALT);
         t->push_key(true, SDL_SCANCODE_RETURN);
         t->push_key(false, SDL_SCANCODE_RETURN);
         t->push_key(false, SDL_SCANCODE_LALT);
       },
       {{WM_SYSKEYDOWN, VK_MENU, key_data(SDL_SCANCODE_LALT, true, false, false)},
        {WM_SYSKEYDOWN, VK_RETURN, key_data(SDL_SCANCODE_RETURN, true, false, false)},
        {WM_SYSKEYUP, VK_RETURN, key_data(SDL_SCANCODE_RETURN, true, true, true)},
        {WM_SYSKEYUP, VK_MENU, key_data(SDL_SCANCODE_LALT, false, true, true)}}},
      {"F10 is a system key",
       [](MessageEncoding* t) { t->push_key(true, SDL_SCANCODE_F10); },
       {{WM_SYSKEYDOWN, VK_F10, key_data(SDL_SCANCODE_F10, false, false, false)}}},
      {"Alt+F4 closes the window through the default procedure",
       [](MessageEncoding* t) {
         // The default procedure turns the F4 press into WM_SYSCOMMAND, that into WM_CLOSE, and
         // that into WM_DESTROY. Both keys are left down here and released by the loop below.
         t->push_key(true, SDL_SCANCODE_LALT);
         t->push_key(true, SDL_SCANCODE_F4);
       },
       {{WM_SYSKEYDOWN, VK_MENU, key_data(SDL_SCANCODE_LALT, true, false, false)},
        {WM_SYSKEYDOWN, VK_F4, key_data(SDL_SCANCODE_F4, true, false, false)},
        {WM_SYSCOMMAND, SC_CLOSE, 0},
        {WM_CLOSE, 0, 0},
        {WM_DESTROY, 0, 0}}},
      {"PrintScreen gives its key-up",
       [](MessageEncoding* t) {
         t->push_key(true, SDL_SCANCODE_PRINTSCREEN);
         t->push_key(false, SDL_SCANCODE_PRINTSCREEN);
       },
       {{WM_KEYDOWN, VK_SNAPSHOT, key_data(SDL_SCANCODE_PRINTSCREEN, false, false, false)},
        {WM_KEYUP, VK_SNAPSHOT, key_data(SDL_SCANCODE_PRINTSCREEN, false, true, true)}}},
      {"moves carry client coordinates as signed halves",
       [](MessageEncoding* t) {
         // Each move is preceded by WM_SETCURSOR, whose lParam pairs the hit-test result with the
         // message that caused it. The second point lies outside the client area, so it reports
         // HTNOWHERE.
         t->push_motion(10, 20);
         t->push_motion(-5, -3);
       },
       {{WM_SETCURSOR, THE_WINDOW, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
        {WM_MOUSEMOVE, 0, xy(10, 20)},
        {WM_SETCURSOR, THE_WINDOW, MAKELPARAM(HTNOWHERE, WM_MOUSEMOVE)},
        {WM_MOUSEMOVE, 0, xy(-5, -3)}}},
      {"buttons",
       [](MessageEncoding* t) {
         // A press asks for the cursor first and counts its own button in wParam. A release does
         // neither: its wParam is 0 because no button is held any more.
         t->push_button(true, SDL_BUTTON_LEFT, 5, 6);
         t->push_button(false, SDL_BUTTON_LEFT, 5, 6);
         t->push_button(true, SDL_BUTTON_RIGHT, 7, 8);
         t->push_button(false, SDL_BUTTON_RIGHT, 7, 8);
         t->push_button(true, SDL_BUTTON_MIDDLE, 9, 10);
         t->push_button(false, SDL_BUTTON_MIDDLE, 9, 10);
       },
       {{WM_SETCURSOR, THE_WINDOW, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)},
        {WM_LBUTTONDOWN, MK_LBUTTON, xy(5, 6)},
        {WM_LBUTTONUP, 0, xy(5, 6)},
        {WM_SETCURSOR, THE_WINDOW, MAKELPARAM(HTCLIENT, WM_RBUTTONDOWN)},
        {WM_RBUTTONDOWN, MK_RBUTTON, xy(7, 8)},
        {WM_RBUTTONUP, 0, xy(7, 8)},
        {WM_SETCURSOR, THE_WINDOW, MAKELPARAM(HTCLIENT, WM_MBUTTONDOWN)},
        {WM_MBUTTONDOWN, MK_MBUTTON, xy(9, 10)},
        {WM_MBUTTONUP, 0, xy(9, 10)}}},
      {"the wheel counts in units of 120, at the cursor's screen position",
       [](MessageEncoding* t) {
         // The move puts the cursor at client (10, 20). The wheel messages then give (20, 40), the
         // same point in screen coordinates. Two notches down are -240 in the high word of wParam.
         // In the last push the flag turns the sign round, so 1 becomes -120.
         t->push_motion(10, 20);
         t->push_wheel(1, false);
         t->push_wheel(-2, false);
         t->push_wheel(1, true);
       },
       {{WM_SETCURSOR, THE_WINDOW, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
        {WM_MOUSEMOVE, 0, xy(10, 20)},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), xy(20, 40)},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-240), xy(20, 40)},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120), xy(20, 40)}}},
      {"a close request closes the window",
       [](MessageEncoding* t) { t->push_window_event(SDL_WINDOWEVENT_CLOSE); },
       {{WM_CLOSE, 0, 0}, {WM_DESTROY, 0, 0}}},
      {"SDL's quit (also raised for SIGTERM) closes the window",
       [](MessageEncoding*) {
         // This event names no window, unlike the close request above, but must lead to the same
         // two messages.
         SDL_Event e = {};
         e.type = SDL_QUIT;
         SDL_PushEvent(&e);
       },
       {{WM_CLOSE, 0, 0}, {WM_DESTROY, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, since several of them destroy theirs.
    open_window();
    c.events(this);
    std::vector<Expected> got;
    for (const Received& r : pump()) {
      if (shown_in_table(r.message)) got.push_back({r.message, r.wParam, r.lParam});
    }
    // The loop below indexes both lists with the same i, so a different length has to stop here.
    ASSERT_EQ(got.size(), c.messages.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("message " + std::to_string(i));
      EXPECT_EQ(got[i].message, c.messages[i].message);
      WPARAM wParam = c.messages[i].wParam == THE_WINDOW ? (WPARAM)window : c.messages[i].wParam;
      EXPECT_EQ(got[i].wParam, wParam);
      EXPECT_EQ(got[i].lParam, c.messages[i].lParam);
    }
    // Leave no key or button down for the next case.
    for (SDL_Scancode sc : {SDL_SCANCODE_A, SDL_SCANCODE_Q, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL,
                            SDL_SCANCODE_LALT, SDL_SCANCODE_F10, SDL_SCANCODE_F4}) {
      // Some of these keys are already up. Keys and buttons that are not listed were released by
      // their own cases.
      push_key(false, sc);
    }
    // Takes out the messages of these releases, so that they cannot show up in the next case.
    pump();
  }
}

TEST_F(MessageEncoding, KeyStateAdvancesAsEachMessageIsRemoved) {
  push_key(true, SDL_SCANCODE_A);
  MSG msg;
  // PM_NOREMOVE shows the press but leaves it queued, so the key state must not change yet.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_KEYDOWN);
  EXPECT_FALSE(GetKeyState('A') & 0x8000) << "a message still in the queue has not happened yet";
  // Now the message is removed and reaches the procedure. The state recorded there has to include
  // the press already.
  std::vector<Received> got = pump();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].keyState & 0x8000) << "the procedure sees its own key down";

  // Both shift keys drive VK_SHIFT: it stays down until the last of them goes up.
  push_key(true, SDL_SCANCODE_LSHIFT);
  push_key(true, SDL_SCANCODE_RSHIFT);
  push_key(false, SDL_SCANCODE_LSHIFT);
  pump();
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
  // The two sides are tracked apart from the generic code: left is up, right is down, and VK_SHIFT
  // follows the one still held.
  EXPECT_FALSE(GetKeyState(VK_LSHIFT) & 0x8000);
  EXPECT_TRUE(GetKeyState(VK_RSHIFT) & 0x8000);
  push_key(false, SDL_SCANCODE_RSHIFT);
  pump();
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);

  // Caps Lock's low bit toggles on each press.
  SHORT before = GetKeyState(VK_CAPITAL) & 1;
  push_key(true, SDL_SCANCODE_CAPSLOCK);
  push_key(false, SDL_SCANCODE_CAPSLOCK);
  pump();
  // Compared with the earlier value, because the lock may have been on or off at the start. The
  // release must not toggle it a second time.
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, before ^ 1);

  // Buttons live in the same state.
  push_button(true, SDL_BUTTON_LEFT, 1, 1);
  // The press may bring other messages before it, such as WM_SETCURSOR, so the last one is the one
  // looked at.
  got = pump();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().message, (UINT)WM_LBUTTONDOWN);
  EXPECT_TRUE(got.back().keyState & 0x8000);
  BYTE state[256];
  ASSERT_TRUE(GetKeyboardState(state));
  // In this array a key has one byte and "down" is its top bit, 0x80, where GetKeyState uses
  // 0x8000.
  EXPECT_TRUE(state[VK_LBUTTON] & 0x80);
  // Button and letter are both released, so this test leaves neither of them held down.
  push_button(false, SDL_BUTTON_LEFT, 1, 1);
  push_key(false, SDL_SCANCODE_A);
  pump();
  EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);
}

TEST_F(MessageEncoding, SetCursorPosQueuesItsMoveAtOnce) {
  RECT r;
  ASSERT_TRUE(GetWindowRect(window, &r));
  // SetCursorPos takes screen coordinates, so the offsets are added to the window's corner.
  // GetCursorPos must give the new place at once, before any message is taken out.
  ASSERT_TRUE(SetCursorPos(r.left + 30, r.top + 40));
  POINT p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, r.left + 30);
  EXPECT_EQ(p.y, r.top + 40);
  MSG msg;
  bool moved = false;
  // Passes over whatever comes before the move and gives up when the queue is empty. On success
  // msg still holds the move.
  while (!moved && PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
    moved = msg.message == WM_MOUSEMOVE;
  }
  ASSERT_TRUE(moved);
  // The same offsets come back as client coordinates, so the client area starts at the window's
  // own corner.
  EXPECT_EQ(msg.lParam, xy(30, 40));
}

TEST_F(MessageEncoding, PostedMessagesComeBeforeQuit) {
  // The posted message has to come out first, with the quit after it. The exit code 3 travels in
  // wParam, and the quit is handed out once: the last peek finds nothing.
  ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 2));
  PostQuitMessage(3);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_USER);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// An idle loop waits here instead of spinning; anything that a pump would hand over ends the wait at
// once (a timeout far beyond the test's own pace shows a wait that did not end).
TEST_F(MessageEncoding, WaitingForMessagesEndsAsSoonAsOneIsThere) {
  // The idle case has to last its whole 20 ms and report a timeout. The others may wait 10 seconds
  // but should return early. With no handles given, WAIT_OBJECT_0 is the value that stands for a
  // message.
  const struct {
    const char* what;
    std::function<void(RecordedWindow*)> make;
    DWORD timeout, result;
  } cases[] = {
      {"nothing to hand over", [](RecordedWindow*) {}, 20, WAIT_TIMEOUT},
      {"a posted message", [](RecordedWindow* t) { PostMessageA(nullptr, WM_USER, 0, 0); (void)t; }, 10000,
       WAIT_OBJECT_0},
      {"an SDL event that becomes a message", [](RecordedWindow* t) { t->push_key(true, SDL_SCANCODE_A); }, 10000,
       WAIT_OBJECT_0},
      {"an area to paint", [](RecordedWindow*) { InvalidateRect(nullptr, nullptr, FALSE); }, 10000, WAIT_OBJECT_0},
      {"a quit request", [](RecordedWindow*) { PostQuitMessage(0); }, 10000, WAIT_OBJECT_0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears out what is still waiting, so that only the event made next can end the wait.
    pump();
    c.make(this);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, c.timeout, QS_ALLINPUT), c.result);
    pump();
    MSG msg;
    // Drops what is left, such as a quit, without dispatching it. An area still to be painted
    // would give WM_PAINT again and again here, so pump() has to come first.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_FAILED) << "only messages are waited for";
  CloseHandle(event);
}

TEST_F(MessageEncoding, WindowCallsSendTheirMessagesSynchronously) {
  // The fixture's window is replaced so that creation can be watched from its first message. The
  // list is cleared in between to drop the messages of the destruction.
  DestroyWindow(window);
  received.clear();
  window = CreateWindowExA(0, "RecordedWindow", "sync", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Nothing pumps between the call and this check, so the messages must have been sent from inside
  // CreateWindowExA. The same holds for the calls below.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].message, (UINT)WM_CREATE);
  EXPECT_EQ(received[1].message, (UINT)WM_SIZE);
  EXPECT_EQ(received[1].lParam, xy(200, 100));

  received.clear();
  ShowWindow(window, SW_MAXIMIZE);
  RECT work, client;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  ASSERT_TRUE(GetClientRect(window, &client));
  // The client area fills the whole work area, with no part taken off for a frame.
  EXPECT_EQ(client.right, work.right - work.left);
  EXPECT_EQ(client.bottom, work.bottom - work.top);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].message, (UINT)WM_SIZE);
  EXPECT_EQ(received[0].wParam, (WPARAM)SIZE_MAXIMIZED);
  EXPECT_EQ(received[0].lParam, xy(client.right, client.bottom));
  // Size comes before activation, and this first show also makes the window the active one.
  EXPECT_EQ(received[1].message, (UINT)WM_ACTIVATE);
  EXPECT_EQ(LOWORD(received[1].wParam), WA_ACTIVE);
  EXPECT_EQ(GetActiveWindow(), window);

  received.clear();
  ASSERT_TRUE(SetWindowPos(window, HWND_TOPMOST, 0, 0, 640, 360, SWP_FRAMECHANGED));
  // The window is active already, so resizing it gives a size message and no second activation.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, (UINT)WM_SIZE);
  EXPECT_EQ(received[0].lParam, xy(640, 360));
  EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

  received.clear();
  // Fetched while the handle is still valid, to compare with what the dead handle gives
  // afterwards.
  SDL_Window* sdl = win32_sdl_window(window);
  ASSERT_TRUE(DestroyWindow(window));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, (UINT)WM_DESTROY);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(win32_sdl_window(window), sdl) << "the SDL window (and a GL context on it) outlives the handle";
}

TEST_F(MessageEncoding, WindowEventsThatConfirmTheModelAreDropped) {
  // Activation: the shown window is already active.
  push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_TRUE(pump().empty());
  // Here the state really changes twice, so both events are passed on: inactive, then active. The
  // zero in the high word says that the window is not minimised.
  push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
  push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
  std::vector<Received> got = pump();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, (UINT)WM_ACTIVATE);
  EXPECT_EQ(got[0].wParam, (WPARAM)MAKEWPARAM(WA_INACTIVE, 0));
  EXPECT_EQ(got[1].wParam, (WPARAM)MAKEWPARAM(WA_ACTIVE, 0));

  // Sizes: SDL confirms two quick requests late and in order; neither may undo the second.
  ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER));
  ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER));
  // Collects the size events SDL made for the two calls above and throws them away, so that the
  // pushed ones below are the only confirmations. Clearing the list drops the messages the calls
  // sent themselves.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_WINDOWEVENT);
  received.clear();
  // The first confirmation is out of date by now. Taking it as news would set the client size back
  // from 500 x 350 to 400 x 300.
  push_window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 400, 300);
  push_window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 500, 350);
  EXPECT_TRUE(pump().empty());
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 500);
  EXPECT_EQ(client.bottom, 350);
  // A size the user gave the window is news.
  push_window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 360);
  got = pump();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, (UINT)WM_SIZE);
  EXPECT_EQ(got[0].lParam, xy(640, 360));

  // Minimising: WM_SIZE(SIZE_MINIMIZED), then deactivation flagged as minimised.
  push_window_event(SDL_WINDOWEVENT_MINIMIZED);
  got = pump();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, (UINT)WM_SIZE);
  EXPECT_EQ(got[0].wParam, (WPARAM)SIZE_MINIMIZED);
  EXPECT_EQ(got[1].message, (UINT)WM_ACTIVATE);
  // The 1 in the high word is the minimised flag, which was 0 when only the focus was lost.
  EXPECT_EQ(got[1].wParam, (WPARAM)MAKEWPARAM(WA_INACTIVE, 1));
}

TEST_F(MessageEncoding, PaintComesWhileTheWindowHasAnInvalidArea) {
  MSG msg;
  // The filter lets through nothing but WM_PAINT, so other waiting messages cannot affect the
  // result. With no invalid area there is none.
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_REMOVE));
  InvalidateRect(window, nullptr, FALSE);
  // WM_PAINT stands for the invalid area and is not an entry in the queue, so even PM_REMOVE does
  // not use it up.
  ASSERT_TRUE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_REMOVE));
  EXPECT_TRUE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_REMOVE)) << "until validated";

  PAINTSTRUCT ps;
  // BeginPaint validates the area, which is why the next peek finds nothing even though EndPaint
  // has not run yet.
  HDC dc = BeginPaint(window, &ps);
  ASSERT_NE(dc, nullptr);
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_REMOVE));

  // A 2 x 2 top-down bitmap, then the same rows bottom-up: both land the right way up.
  const uint32_t pixels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
  BITMAPINFO info = {};
  // The height is left for the loop below, where its sign gives the row order. Two pixels of 32
  // bits make a row of 8 bytes, so no padding is needed.
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SDL_Surface* surface = SDL_GetWindowSurface(win32_sdl_window(window));
  ASSERT_NE(surface, nullptr);
  // Reads one pixel of the window surface as 0xRRGGBB, going through the surface's format so that
  // its channel order does not matter. It expects 4 bytes per pixel. The surface pointer is
  // captured by reference, so a newly fetched one is used.
  auto pixel = [&](int x, int y) {
    SDL_Color c;
    Uint32 v = *(const Uint32*)((const Uint8*)surface->pixels + y * surface->pitch + x * 4);
    SDL_GetRGB(v, surface->format, &c.r, &c.g, &c.b);
    return (uint32_t)(c.r << 16 | c.g << 8 | c.b);
  };
  // A negative height means the first row in memory is the top one. The same four values therefore
  // show red and green on top at -2, but blue and white on top at 2.
  for (int height : {-2, 2}) {
    SCOPED_TRACE(height < 0 ? "top-down" : "bottom-up");
    info.bmiHeader.biHeight = height;
    // The return value is the number of rows copied, 2 in both directions.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 2);
    // Fetched again after drawing, so the pixels are read from the window's current surface.
    surface = SDL_GetWindowSurface(win32_sdl_window(window));
    EXPECT_EQ(pixel(0, 0), height < 0 ? 0xFF0000u : 0x0000FFu);
    EXPECT_EQ(pixel(1, 0), height < 0 ? 0x00FF00u : 0xFFFFFFu);
    EXPECT_EQ(pixel(0, 1), height < 0 ? 0x0000FFu : 0xFF0000u);
  }
  EndPaint(window, &ps);
}

}  // namespace
