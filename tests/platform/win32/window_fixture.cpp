/*
 * Opens a window of the win32 layer, feeds it made-up SDL events and records the messages that
 * reach its procedure. A test pushes events and then calls pump, which empties the record,
 * dispatches what is waiting and returns what record_proc added meanwhile. The record is static
 * because the window procedure is a plain function without a fixture to refer to, so it is cleared
 * around every test.
 */
#include "window_fixture.h"

std::vector<Received> RecordedWindow::received;

// Gives the virtual key whose state belongs to the message, or -1 if there is none; record_proc
// then stores a state of 0.
static int key_of(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return VK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return VK_MBUTTON;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: return (int)wParam;
    default: return -1;
  }
}

static LRESULT CALLBACK record_proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);

void RecordedWindow::SetUp() {
  // The class stays registered for the whole process, and registering the same name again would
  // fail.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = record_proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "RecordedWindow";
    ASSERT_NE(RegisterClassA(&wc), 0);
    registered = true;
  }
  open_window();
}

void RecordedWindow::open_window() {
  // A test may have destroyed the window itself, so the handle is checked before use.
  if (window && IsWindow(window)) DestroyWindow(window);
  window = CreateWindowExA(WS_EX_APPWINDOW, "RecordedWindow", "test", WS_OVERLAPPEDWINDOW, 10, 20, 320, 240, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  pump();
  ValidateRect(window, nullptr);
  received.clear();
}

void RecordedWindow::TearDown() {
  if (window && IsWindow(window)) DestroyWindow(window);
  MSG msg;
  // Destroying the window makes record_proc post WM_QUIT. Unless it is removed here, it would wait
  // in the queue for the next test.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  received.clear();
}

std::vector<Received> RecordedWindow::pump() {
  received.clear();
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    DispatchMessageA(&msg);
  }
  return received;
}

static LRESULT CALLBACK record_proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  // Validating ends the request to paint; otherwise WM_PAINT would keep coming and pump would not
  // return. Paints are not recorded.
  if (message == WM_PAINT) {
    ValidateRect(w, nullptr);
    return 0;
  }
  int key = key_of(message, wParam);
  RecordedWindow::received_add({message, wParam, lParam, key >= 0 ? GetKeyState(key) : (SHORT)0});
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(w, message, wParam, lParam);
}

void RecordedWindow::push_key(bool down, SDL_Scancode scancode, SDL_Keycode sym, bool repeat) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = sdl_id();
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = scancode;
  // Without an explicit sym, the key comes from the scancode through SDL's current layout.
  e.key.keysym.sym = sym != SDLK_UNKNOWN ? sym : SDL_GetKeyFromScancode(scancode);
  // SDL returns 1 only if the event was queued; 0 means that it was filtered out.
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void RecordedWindow::push_motion(int x, int y) {
  SDL_Event e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = sdl_id();
  e.motion.x = x;
  e.motion.y = y;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void RecordedWindow::push_button(bool down, Uint8 button, int x, int y) {
  SDL_Event e = {};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = sdl_id();
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void RecordedWindow::push_wheel(int y, bool flipped) {
  SDL_Event e = {};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = sdl_id();
  e.wheel.y = y;
  // Only the direction changes; y keeps the sign it was given.
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void RecordedWindow::push_window_event(Uint8 event, int data1, int data2) {
  SDL_Event e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = sdl_id();
  e.window.event = event;
  e.window.data1 = data1;
  e.window.data2 = data2;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
