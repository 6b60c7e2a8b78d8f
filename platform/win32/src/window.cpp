// Windows, the message queue and the input model. The layer, not SDL, holds the truth about window
// geometry, activation, the cursor position and the key state; SDL events update it and become the
// messages a Win32 window procedure expects.
#include <SDL.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "internal.h"
#include "win32_sdl.h"

// The device context BeginPaint hands out names its window.
struct HDC__ {
  HWND window;
};

struct HWND__ {
  HDC__ dc{this};  // the window's one device context
  WNDPROC proc = nullptr;
  UINT classStyle = 0;
  HCURSOR classCursor = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect = {0, 0, 0, 0};  // window rectangle = client area, screen coordinates
  SDL_Window* sdl = nullptr;
  bool alive = true;
  bool visible = false;
  bool minimized = false;
  bool invalid = false;  // has an area to paint
  bool paintedOnce = false;
  std::vector<std::pair<int, int>> requestedSizes;  // sizes asked of SDL and not yet confirmed
};

namespace {

struct WindowClass {
  std::string name;
  WNDPROC proc;
  UINT style;
  HCURSOR cursor;
};

// A queued message and the key-state change that takes effect when it is removed.
struct Queued {
  MSG msg;
  int vk = 0;      // key or button whose state changes (sided code for Shift, Ctrl, Alt)
  bool down = false;
};

const int DEFAULT_WIDTH = 1024;
const int DEFAULT_HEIGHT = 768;

std::vector<WindowClass> classes;
// Every window made, destroyed ones included, so a stale handle stays safe to pass; the records go at exit.
struct WindowList : std::vector<HWND> {
  ~WindowList() {
    for (HWND w : *this) delete w;
  }
};
WindowList windows;
std::deque<Queued> queue;
bool quit_posted = false;
int quit_code = 0;

HWND active_window = nullptr;
HWND focus_window = nullptr;
HWND capture_window = nullptr;
POINT cursor = {0, 0};  // screen coordinates
HCURSOR current_cursor = nullptr;

BYTE key_state[256];  // as seen by the message being processed
bool key_down_now[256];  // as SDL reports it, ahead of the queue (chooses WM_SYS*, repeat bits)

struct CursorHandle {
  int id;
};
CursorHandle arrow_cursor = {1};
CursorHandle app_icon = {2};

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool live(HWND w) {
  return w && std::find(windows.begin(), windows.end(), w) != windows.end() && w->alive;
}

int width_of(const RECT& r) { return r.right - r.left; }
int height_of(const RECT& r) { return r.bottom - r.top; }

HWND window_of_sdl_id(Uint32 id) {
  for (HWND w : windows) {
    if (w->alive && w->sdl && SDL_GetWindowID(w->sdl) == id) return w;
  }
  return nullptr;
}

void post(HWND w, UINT message, WPARAM wParam, LPARAM lParam, int vk = 0, bool down = false) {
  Queued q;
  q.msg.hwnd = w;
  q.msg.message = message;
  q.msg.wParam = wParam;
  q.msg.lParam = lParam;
  q.msg.time = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetTicks() : 0;
  q.msg.pt = cursor;
  q.vk = vk;
  q.down = down;
  queue.push_back(q);
}

bool has_pending(HWND w, UINT message) {
  for (const Queued& q : queue) {
    if (q.msg.hwnd == w && q.msg.message == message) return true;
  }
  return false;
}

// Windows toggles a key's low bit on every press; Caps Lock, Num Lock and Scroll Lock read it.
void set_key(int vk, bool down) {
  if (down && !(key_state[vk] & 0x80)) key_state[vk] ^= 1;
  key_state[vk] = (BYTE)((key_state[vk] & 1) | (down ? 0x80 : 0));
}

void apply_key_change(const Queued& q) {
  if (!q.vk) return;
  set_key(q.vk, q.down);
  int generic = win32_generic_vk(q.vk);
  if (generic != q.vk) {
    // The generic code is down while either side is.
    int left = generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    bool either = (key_state[left] & 0x80) || (key_state[left + 1] & 0x80);
    set_key(generic, either);
  }
}

bool alt_down_now() { return key_down_now[VK_LMENU] || key_down_now[VK_RMENU]; }

WPARAM mouse_key_flags() {
  WPARAM mk = 0;
  if (key_down_now[VK_LBUTTON]) mk |= MK_LBUTTON;
  if (key_down_now[VK_RBUTTON]) mk |= MK_RBUTTON;
  if (key_down_now[VK_MBUTTON]) mk |= MK_MBUTTON;
  if (key_down_now[VK_LSHIFT] || key_down_now[VK_RSHIFT]) mk |= MK_SHIFT;
  if (key_down_now[VK_LCONTROL] || key_down_now[VK_RCONTROL]) mk |= MK_CONTROL;
  return mk;
}

// Mouse input goes to the window that captured it, else to the window SDL names, else the active one.
HWND mouse_target(Uint32 sdlWindowId) {
  if (live(capture_window)) return capture_window;
  HWND w = window_of_sdl_id(sdlWindowId);
  if (w) return w;
  return live(active_window) ? active_window : nullptr;
}

LPARAM client_lparam(int x, int y) { return MAKELPARAM((WORD)(short)x, (WORD)(short)y); }

void post_set_cursor(HWND w, int x, int y, UINT mouseMessage) {
  if (live(capture_window)) return;  // Windows sends no WM_SETCURSOR while the mouse is captured
  bool inside = x >= 0 && y >= 0 && x < width_of(w->rect) && y < height_of(w->rect);
  post(w, WM_SETCURSOR, (WPARAM)w, MAKELPARAM(inside ? HTCLIENT : HTNOWHERE, mouseMessage));
}

void post_mouse_move(HWND w, int x, int y) {
  cursor.x = w->rect.left + x;
  cursor.y = w->rect.top + y;
  post_set_cursor(w, x, y, WM_MOUSEMOVE);
  post(w, WM_MOUSEMOVE, mouse_key_flags(), client_lparam(x, y));
}

void activate(HWND w) {
  if (active_window == w) return;
  HWND old = active_window;
  active_window = w;
  focus_window = w;
  if (live(old)) SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, old->minimized), (LPARAM)w);
  if (live(w)) SendMessageA(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), (LPARAM)old);
}

void deactivate(HWND w) {
  if (active_window != w) return;
  active_window = nullptr;
  if (focus_window == w) focus_window = nullptr;
  if (live(w)) SendMessageA(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, w->minimized), 0);
}

void send_size(HWND w, WPARAM kind) {
  SendMessageA(w, WM_SIZE, kind, MAKELPARAM(width_of(w->rect), height_of(w->rect)));
}

// Applies the model's rectangle and style to the SDL window.
void apply_geometry(HWND w) {
  if (!w->sdl) return;
  int cw = std::max(1, width_of(w->rect));
  int ch = std::max(1, height_of(w->rect));
  int sw, sh;
  SDL_GetWindowSize(w->sdl, &sw, &sh);
  if (sw != cw || sh != ch) {
    // A request the window manager refused is never confirmed: keep only the recent ones.
    if (w->requestedSizes.size() >= 8) w->requestedSizes.erase(w->requestedSizes.begin());
    w->requestedSizes.push_back({cw, ch});
    SDL_SetWindowSize(w->sdl, cw, ch);
  }
  SDL_SetWindowPosition(w->sdl, w->rect.left, w->rect.top);
}

void apply_style(HWND w) {
  if (!w->sdl) return;
  bool bordered = !(w->style & WS_POPUP) && (w->style & WS_CAPTION) == WS_CAPTION;
  SDL_SetWindowBordered(w->sdl, bordered ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(w->sdl, (w->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(w->sdl, (w->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
}

void give_input_focus(HWND w) {
  if (!w->sdl || SDL_GetKeyboardFocus() == w->sdl) return;
  SDL_RaiseWindow(w->sdl);
  // Without a window manager (Xvfb) nothing else would give the window the keyboard.
  SDL_SetWindowInputFocus(w->sdl);
}

void translate_key(const SDL_KeyboardEvent& k) {
  int vk = win32_vk_from_sdl(k.keysym);
  if (!vk) return;
  // Tracked even when no window takes the key, or a key released there would stay down.
  bool down = k.type == SDL_KEYDOWN;
  bool wasDown = key_down_now[vk];
  key_down_now[vk] = down;
  HWND w = window_of_sdl_id(k.windowID);
  if (!w) w = live(focus_window) ? focus_window : active_window;
  if (!live(w)) return;
  int generic = win32_generic_vk(vk);
  bool altNow = alt_down_now();
  bool altContext = down ? altNow : (altNow || generic == VK_MENU);
  bool sys = altContext || generic == VK_F10;
  UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  bool previous = down ? (k.repeat != 0 || wasDown) : true;
  DWORD lParam = 1u | ((DWORD)(k.keysym.scancode & 0xFF) << 16);
  if (vk == VK_RCONTROL || vk == VK_RMENU) lParam |= 1u << 24;
  if (altContext && (generic != VK_MENU || down)) lParam |= 1u << 29;
  if (previous) lParam |= 1u << 30;
  if (!down) lParam |= 1u << 31;
  post(w, message, (WPARAM)generic, (LPARAM)lParam, vk, down);
}

void translate_button(const SDL_MouseButtonEvent& b) {
  int vk;
  UINT downMsg;
  switch (b.button) {
    case SDL_BUTTON_LEFT: vk = VK_LBUTTON; downMsg = WM_LBUTTONDOWN; break;
    case SDL_BUTTON_RIGHT: vk = VK_RBUTTON; downMsg = WM_RBUTTONDOWN; break;
    case SDL_BUTTON_MIDDLE: vk = VK_MBUTTON; downMsg = WM_MBUTTONDOWN; break;
    default: return;
  }
  bool down = b.type == SDL_MOUSEBUTTONDOWN;
  key_down_now[vk] = down;
  HWND w = mouse_target(b.windowID);
  if (!w) return;
  cursor.x = w->rect.left + b.x;
  cursor.y = w->rect.top + b.y;
  if (down) post_set_cursor(w, b.x, b.y, downMsg);
  post(w, down ? downMsg : downMsg + 1, mouse_key_flags(), client_lparam(b.x, b.y), vk, down);
}

void translate_wheel(const SDL_MouseWheelEvent& e) {
  HWND w = live(focus_window) ? focus_window : mouse_target(e.windowID);
  if (!w) return;
  int notches = e.y;
  if (e.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
  if (!notches) return;
  short delta = (short)(notches * WHEEL_DELTA);
  post(w, WM_MOUSEWHEEL, MAKEWPARAM(mouse_key_flags(), (WORD)delta),
       MAKELPARAM((WORD)(short)cursor.x, (WORD)(short)cursor.y));
}

void translate_window_event(const SDL_WindowEvent& e) {
  HWND w = window_of_sdl_id(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      if (!has_pending(w, WM_CLOSE)) post(w, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (active_window != w && !w->minimized) {
        if (live(active_window)) post(active_window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), (LPARAM)w);
        active_window = focus_window = w;
        post(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (active_window == w) {
        active_window = nullptr;
        if (focus_window == w) focus_window = nullptr;
        post(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, w->minimized), 0);
      }
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      if (!w->minimized) {
        w->minimized = true;
        post(w, WM_SIZE, SIZE_MINIMIZED, 0);
        if (active_window == w) active_window = nullptr;
        post(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
      }
      break;
    case SDL_WINDOWEVENT_RESTORED:
      if (w->minimized) {
        w->minimized = false;
        post(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width_of(w->rect), height_of(w->rect)));
        active_window = focus_window = w;
        post(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
      }
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int cw = e.data1, ch = e.data2;
      // A size the layer asked for is a confirmation, even when a later request superseded it:
      // acting on it would undo that request (a late resize after two quick mode switches).
      auto& req = w->requestedSizes;
      auto it = std::find(req.begin(), req.end(), std::make_pair(cw, ch));
      if (it != req.end()) {
        req.erase(req.begin(), it + 1);
        break;
      }
      int mw = std::max(1, width_of(w->rect)), mh = std::max(1, height_of(w->rect));
      if (cw == mw && ch == mh) break;
      w->rect.right = w->rect.left + cw;
      w->rect.bottom = w->rect.top + ch;
      post(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cw, ch));
      w->invalid = true;
      break;
    }
    case SDL_WINDOWEVENT_MOVED: {
      int cw = width_of(w->rect), ch = height_of(w->rect);
      w->rect.left = e.data1;
      w->rect.top = e.data2;
      w->rect.right = e.data1 + cw;
      w->rect.bottom = e.data2 + ch;
      break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
      w->invalid = true;
      break;
    default:
      break;
  }
}

void translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      translate_key(e.key);
      break;
    case SDL_MOUSEMOTION: {
      HWND w = mouse_target(e.motion.windowID);
      if (w) post_mouse_move(w, e.motion.x, e.motion.y);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      translate_button(e.button);
      break;
    case SDL_MOUSEWHEEL:
      translate_wheel(e.wheel);
      break;
    case SDL_WINDOWEVENT:
      translate_window_event(e.window);
      break;
    case SDL_QUIT: {
      // SDL raises it for SIGINT and SIGTERM too: every window is asked to close, which ends the
      // program as closing it by hand does.
      bool any = false;
      for (HWND w : windows) {
        if (!w->alive) continue;
        any = true;
        if (!has_pending(w, WM_CLOSE)) post(w, WM_CLOSE, 0, 0);
      }
      if (!any) PostQuitMessage(0);
      break;
    }
    default:
      break;
  }
}

void pump_sdl() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) translate(e);
}

bool matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter == (HWND)-1) {
    if (m.hwnd) return false;
  } else if (filter && m.hwnd != filter) {
    return false;
  }
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

bool take_message(LPMSG out, HWND filter, UINT lo, UINT hi, bool remove) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (!matches(it->msg, filter, lo, hi)) continue;
    *out = it->msg;
    if (remove) {
      apply_key_change(*it);
      queue.erase(it);
    }
    return true;
  }
  MSG quit = {};
  quit.message = WM_QUIT;
  quit.wParam = (WPARAM)quit_code;
  quit.pt = cursor;
  if (quit_posted && (!filter || filter == (HWND)-1) && matches(quit, nullptr, lo, hi)) {
    *out = quit;
    if (remove) quit_posted = false;
    return true;
  }
  for (HWND w : windows) {
    if (!w->alive || !w->visible || !w->invalid) continue;
    MSG paint = {};
    paint.hwnd = w;
    paint.message = WM_PAINT;
    paint.pt = cursor;
    if (!matches(paint, filter, lo, hi)) continue;
    *out = paint;  // stays until the window validates its area
    return true;
  }
  return false;
}

void work_area(RECT* r) {
  SDL_Rect b = {0, 0, DEFAULT_WIDTH, DEFAULT_HEIGHT};
  if (win32_video_init() && SDL_GetDisplayUsableBounds(0, &b) != 0) SDL_GetDisplayBounds(0, &b);
  r->left = b.x;
  r->top = b.y;
  r->right = b.x + b.w;
  r->bottom = b.y + b.h;
}

}  // namespace

void win32_report(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  fputs("win32: ", stderr);
  vfprintf(stderr, fmt, args);
  fputc('\n', stderr);
  va_end(args);
  fflush(stderr);
}

bool win32_video_init() {
  static bool no_display = false;  // found once: told once, and not probed again
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (no_display) return false;
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SetDIBitsToDevice paints into the window's surface: copied to the display server as it is, it costs
  // a fraction of what a GL renderer in between does (the launcher repaints 30 times a second).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    win32_report("SDL video could not start: %s", SDL_GetError());
    return false;
  }
  // Without a display server SDL falls back to a headless driver, and a program would run unseen until
  // killed. The headless drivers serve only those who ask for them by name (the tests do).
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = getenv("SDL_VIDEODRIVER");
  bool headless = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
  if (headless && !(asked && strstr(asked, driver))) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    no_display = true;
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if ((x11 && *x11) || (wayland && *wayland))
      win32_report("no display: the display server (DISPLAY='%s', WAYLAND_DISPLAY='%s') cannot be opened",
                   x11 ? x11 : "", wayland ? wayland : "");
    else
      win32_report("no display: neither DISPLAY nor WAYLAND_DISPLAY is set (SDL_VIDEODRIVER=offscreen runs "
                   "without a window on screen)");
    return false;
  }
  SDL_StopTextInput();
  SDL_Keymod mods = SDL_GetModState();
  if (mods & KMOD_CAPS) key_state[VK_CAPITAL] |= 1;
  if (mods & KMOD_NUM) key_state[VK_NUMLOCK] |= 1;
  if (mods & KMOD_SCROLL) key_state[VK_SCROLL] |= 1;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  cursor.x = x;
  cursor.y = y;
  return true;
}

SDL_Window* win32_sdl_window(HWND window) {
  // Destroyed windows keep their SDL window (hidden) until the process ends.
  bool known = window && std::find(windows.begin(), windows.end(), window) != windows.end();
  return known ? window->sdl : nullptr;
}

HWND win32_window_from_sdl(SDL_Window* sdl) {
  for (HWND w : windows) {
    if (w->sdl == sdl && w->alive) return w;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Classes

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const WindowClass& c : classes) {
    if (same_name(c.name, wc->lpszClassName)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return 0;
    }
  }
  classes.push_back({wc->lpszClassName, wc->lpfnWndProc, wc->style, wc->hCursor});
  return (ATOM)(0xC000 + classes.size());
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return (HICON)&app_icon; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return (HCURSOR)&arrow_cursor; }

HMODULE GetModuleHandleA(LPCSTR name) {
  static int self;
  return name ? nullptr : (HMODULE)&self;
}

// ---------------------------------------------------------------------------------------------------
// Window lifetime and geometry

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  const WindowClass* cls = nullptr;
  for (const WindowClass& c : classes) {
    if (className && same_name(c.name, className)) cls = &c;
  }
  if (!cls) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!win32_video_init()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = DEFAULT_WIDTH;
    height = DEFAULT_HEIGHT;
  }
  width = std::max(0, width);
  height = std::max(0, height);
  HWND w = new HWND__;
  w->proc = cls->proc;
  w->classStyle = cls->style;
  w->classCursor = cls->cursor;
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->rect = {x, y, x + width, y + height};
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  if ((style & WS_POPUP) || (style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
  if (exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  w->sdl = SDL_CreateWindow(title ? title : "", x, y, std::max(1, width), std::max(1, height), flags);
  if (!w->sdl) {
    win32_report("the window could not be made: %s", SDL_GetError());
    delete w;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  windows.push_back(w);
  CREATESTRUCTA cs = {param, instance, menu, parent, height, width, y, x, (LONG)style, title, className, exStyle};
  if (SendMessageA(w, WM_CREATE, 0, (LPARAM)&cs) == -1) {
    DestroyWindow(w);
    return nullptr;
  }
  if (!w->alive) return nullptr;
  send_size(w, SIZE_RESTORED);
  if ((style & WS_VISIBLE) && w->alive) ShowWindow(w, SW_SHOW);
  return w->alive ? w : nullptr;
}

BOOL DestroyWindow(HWND w) {
  if (!live(w)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (active_window == w) active_window = nullptr;
  if (focus_window == w) focus_window = nullptr;
  if (capture_window == w) ReleaseCapture();
  SendMessageA(w, WM_DESTROY, 0, 0);
  w->alive = false;
  w->visible = false;
  if (w->sdl) SDL_HideWindow(w->sdl);
  queue.erase(std::remove_if(queue.begin(), queue.end(), [w](const Queued& q) { return q.msg.hwnd == w; }),
              queue.end());
  return TRUE;
}

BOOL IsWindow(HWND w) { return live(w); }
BOOL ShowWindow(HWND w, int command) {
  if (!live(w)) return FALSE;
  BOOL wasVisible = w->visible;
  switch (command) {
    case SW_HIDE:
      w->visible = false;
      SDL_HideWindow(w->sdl);
      deactivate(w);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      w->visible = true;
      SDL_ShowWindow(w->sdl);
      SDL_MinimizeWindow(w->sdl);
      if (!w->minimized) {
        w->minimized = true;
        SendMessageA(w, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      deactivate(w);
      break;
    case SW_MAXIMIZE: {
      RECT area;
      work_area(&area);
      w->rect = area;
      w->minimized = false;
      w->visible = true;
      w->invalid = true;
      apply_geometry(w);
      SDL_ShowWindow(w->sdl);
      send_size(w, SIZE_MAXIMIZED);
      give_input_focus(w);
      activate(w);
      break;
    }
    default:  // SW_SHOWNORMAL, SW_SHOW, SW_RESTORE, SW_SHOWDEFAULT and the no-activate forms
      w->minimized = false;
      w->visible = true;
      w->invalid = true;
      apply_geometry(w);
      SDL_ShowWindow(w->sdl);
      if (command == SW_RESTORE) SDL_RestoreWindow(w->sdl);
      send_size(w, SIZE_RESTORED);
      if (command != SW_SHOWNOACTIVATE && command != SW_SHOWNA) {
        give_input_focus(w);
        activate(w);
      }
      break;
  }
  return wasVisible;
}

LONG GetWindowLongA(HWND w, int index) {
  if (!live(w)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (index == GWL_STYLE) return (LONG)(w->style | (w->visible ? WS_VISIBLE : 0) | (w->minimized ? WS_MINIMIZE : 0));
  if (index == GWL_EXSTYLE) return (LONG)w->exStyle;
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LONG SetWindowLongA(HWND w, int index, LONG value) {
  LONG previous = GetWindowLongA(w, index);
  if (!live(w)) return 0;
  if (index == GWL_STYLE) {
    w->style = (DWORD)value & ~(WS_VISIBLE | WS_MINIMIZE);
    apply_style(w);
  } else if (index == GWL_EXSTYLE) {
    w->exStyle = (DWORD)value;
    apply_style(w);
  } else {
    return 0;
  }
  return previous;
}

BOOL SetWindowPos(HWND w, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (!live(w)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    else if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~(DWORD)WS_EX_TOPMOST;
  }
  int oldW = width_of(w->rect), oldH = height_of(w->rect);
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE)) {
    r.left = x;
    r.top = y;
  }
  int nw = (flags & SWP_NOSIZE) ? oldW : std::max(0, cx);
  int nh = (flags & SWP_NOSIZE) ? oldH : std::max(0, cy);
  r.right = r.left + nw;
  r.bottom = r.top + nh;
  w->rect = r;
  apply_style(w);
  apply_geometry(w);
  if (flags & SWP_HIDEWINDOW) ShowWindow(w, SW_HIDE);
  if (flags & SWP_SHOWWINDOW) {
    w->visible = true;
    SDL_ShowWindow(w->sdl);
  }
  if (nw != oldW || nh != oldH) {
    w->invalid = true;
    send_size(w, SIZE_RESTORED);
  }
  return TRUE;
}

BOOL GetWindowRect(HWND w, LPRECT rect) {
  if (!live(w) || !rect) return FALSE;
  *rect = w->rect;
  return TRUE;
}

BOOL GetClientRect(HWND w, LPRECT rect) {
  if (!live(w) || !rect) return FALSE;
  *rect = {0, 0, width_of(w->rect), height_of(w->rect)};
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD, BOOL) { return rect ? TRUE : FALSE; }
BOOL AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }

BOOL ClientToScreen(HWND w, LPPOINT p) {
  if (!live(w) || !p) return FALSE;
  p->x += w->rect.left;
  p->y += w->rect.top;
  return TRUE;
}

BOOL ScreenToClient(HWND w, LPPOINT p) {
  if (!live(w) || !p) return FALSE;
  p->x -= w->rect.left;
  p->y -= w->rect.top;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  if ((from && !live(from)) || (to && !live(to))) return 0;
  int dx = (from ? from->rect.left : 0) - (to ? to->rect.left : 0);
  int dy = (from ? from->rect.top : 0) - (to ? to->rect.top : 0);
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  SetLastError(ERROR_SUCCESS);
  return MAKELONG((WORD)(short)dx, (WORD)(short)dy);
}

HWND WindowFromPoint(POINT p) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  // Other programs' windows may cover ours: the pointer lies over a window only while SDL says the
  // window has it. The headless drivers have no other windows and report no pointer focus.
  const char* driver = SDL_GetCurrentVideoDriver();
  bool headless = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
  SDL_Window* mouseFocus = SDL_GetMouseFocus();
  for (HWND w : windows) {
    if (!w->alive || !w->visible || w->minimized) continue;
    if (p.x < w->rect.left || p.y < w->rect.top || p.x >= w->rect.right || p.y >= w->rect.bottom) continue;
    if (headless || w->sdl == mouseFocus) return w;
  }
  return nullptr;
}

BOOL SystemParametersInfoA(UINT action, UINT, PVOID pvParam, UINT) {
  if (action != SPI_GETWORKAREA || !pvParam || !win32_video_init()) return FALSE;
  work_area((RECT*)pvParam);
  return TRUE;
}

int GetSystemMetrics(int index) {
  if ((index != SM_CXSCREEN && index != SM_CYSCREEN) || !win32_video_init()) return 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  return index == SM_CXSCREEN ? mode.w : mode.h;
}

HWND SetFocus(HWND w) {
  HWND previous = focus_window;
  if (!w) {
    focus_window = nullptr;
    return previous;
  }
  if (!live(w)) return nullptr;
  focus_window = w;
  give_input_focus(w);
  return previous;
}

HWND GetActiveWindow() { return live(active_window) ? active_window : nullptr; }
// ---------------------------------------------------------------------------------------------------
// Messages

BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  pump_sdl();
  return take_message(msg, window, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  if (window && window != (HWND)-1 && !live(window)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  for (;;) {
    pump_sdl();
    if (take_message(msg, window, filterMin, filterMax, true)) return msg->message != WM_QUIT;
    if (!win32_video_init()) return -1;
    SDL_WaitEventTimeout(nullptr, 100);
  }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD milliseconds, DWORD) {
  if (count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  const Uint32 start = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetTicks() : 0;
  for (;;) {
    pump_sdl();
    MSG msg;
    if (take_message(&msg, nullptr, 0, 0, false)) return WAIT_OBJECT_0;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
      // No window can get a message: only the time can pass.
      if (milliseconds != INFINITE) Sleep(milliseconds);
      return WAIT_TIMEOUT;
    }
    int wait = -1;
    if (milliseconds != INFINITE) {
      const Uint32 spent = SDL_GetTicks() - start;
      if (spent >= milliseconds) return WAIT_TIMEOUT;
      wait = (int)(milliseconds - spent);
    }
    // An SDL event that becomes no message (a move over no window of ours) only starts another round.
    SDL_WaitEventTimeout(nullptr, wait);
  }
}

BOOL TranslateMessage(const MSG* msg) {
  return msg && msg->message >= WM_KEYDOWN && msg->message <= WM_SYSKEYUP ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !live(msg->hwnd)) return 0;
  return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!live(w)) return 0;
  return w->proc(w, message, wParam, lParam);
}

BOOL PostMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (w && !live(w)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (message == WM_QUIT && !w) {
    PostQuitMessage((int)wParam);
    return TRUE;
  }
  post(w, message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  quit_posted = true;
  quit_code = exitCode;
}

LRESULT DefWindowProcA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (1 << 29))) SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(w, WM_CLOSE, 0, 0);
      return 0;
    case WM_PAINT:
      ValidateRect(w, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && live(w)) {
        SetCursor(w->classCursor);
        return TRUE;
      }
      return FALSE;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// Keyboard and mouse

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  memcpy(state, key_state, sizeof key_state);
  return TRUE;
}

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  BYTE s = key_state[vk];
  return (SHORT)(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

BOOL GetCursorPos(LPPOINT p) {
  if (!p) return FALSE;
  *p = cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // What SDL has already seen comes first, as the moves before the warp do on Windows.
  pump_sdl();
  cursor.x = x;
  cursor.y = y;
  // The move goes where Windows sends it: to the window that captured the mouse, else to the
  // window under the new position; over no window of ours there is nothing to tell.
  HWND w = live(capture_window) ? capture_window : nullptr;
  if (!w) {
    for (HWND c : windows) {
      if (c->alive && c->visible && x >= c->rect.left && y >= c->rect.top && x < c->rect.right &&
          y < c->rect.bottom) {
        w = c;
        break;
      }
    }
  }
  if (!w) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WarpMouseGlobal(x, y);
    return TRUE;
  }
  int cx = x - w->rect.left, cy = y - w->rect.top;
  if (w->sdl) SDL_WarpMouseInWindow(w->sdl, cx, cy);
  // SDL reports the warp later (after a server round trip on X11); mouse look needs it before the
  // next pump, so the move is queued here. A second move to the same place changes nothing.
  post_mouse_move(w, cx, cy);
  return TRUE;
}

HCURSOR SetCursor(HCURSOR c) {
  HCURSOR previous = current_cursor;
  current_cursor = c;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(c ? SDL_ENABLE : SDL_DISABLE);
  return previous;
}

BOOL ClipCursor(const RECT* rect) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return FALSE;
  for (HWND w : windows) {
    if (!w->sdl) continue;
    if (!rect || !w->alive) {
      SDL_SetWindowMouseRect(w->sdl, nullptr);
      continue;
    }
    if (w != active_window) continue;
    SDL_Rect r = {rect->left - w->rect.left, rect->top - w->rect.top, rect->right - rect->left,
                  rect->bottom - rect->top};
    SDL_SetWindowMouseRect(w->sdl, &r);
  }
  return TRUE;
}

HWND SetCapture(HWND w) {
  HWND previous = live(capture_window) ? capture_window : nullptr;
  if (!live(w)) return previous;
  capture_window = w;
  SDL_CaptureMouse(SDL_TRUE);
  return previous;
}

BOOL ReleaseCapture() {
  if (capture_window && SDL_WasInit(SDL_INIT_VIDEO)) SDL_CaptureMouse(SDL_FALSE);
  capture_window = nullptr;
  return TRUE;
}

HWND GetCapture() { return live(capture_window) ? capture_window : nullptr; }

// ---------------------------------------------------------------------------------------------------
// Painting

BOOL InvalidateRect(HWND w, const RECT*, BOOL) {
  if (!w) {
    for (HWND c : windows) c->invalid = c->alive;
    return TRUE;
  }
  if (!live(w)) return FALSE;
  w->invalid = true;
  return TRUE;
}

BOOL ValidateRect(HWND w, const RECT*) {
  if (!live(w)) return FALSE;
  w->invalid = false;
  return TRUE;
}

HDC BeginPaint(HWND w, LPPAINTSTRUCT paint) {
  if (!live(w) || !paint) return nullptr;
  memset(paint, 0, sizeof *paint);
  paint->hdc = &w->dc;
  paint->rcPaint = {0, 0, width_of(w->rect), height_of(w->rect)};
  w->invalid = false;
  return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }


int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  if (!dc || !live(dc->window) || !bits || !info || usage != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return 0;
  HWND w = dc->window;
  SDL_Surface* target = SDL_GetWindowSurface(w->sdl);
  if (!target) {
    win32_report("no surface to paint the window on: %s", SDL_GetError());
    return 0;
  }
  bool topDown = h.biHeight < 0;
  int dibHeight = topDown ? -h.biHeight : h.biHeight;
  int pitch = h.biWidth * 4;
  // The rows the caller handed over: scan lines [startScan, startScan + lines) counted from the bottom
  // for a bottom-up bitmap, from the top for a top-down one.
  int first = (int)startScan, count = std::min((int)lines, dibHeight - first);
  if (count <= 0) return 0;
  // A 32-bit DIB row is B, G, R, x in memory: SDL's XRGB8888. A whole top-down bitmap (the launcher's
  // every frame) is blitted where it lies; anything else is first put the right way up.
  SDL_Surface* source;
  const BYTE* src = (const BYTE*)bits;
  if (topDown && first == 0 && count == dibHeight) {
    source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(bits), h.biWidth, dibHeight, 32, pitch,
                                                SDL_PIXELFORMAT_XRGB8888);
  } else {
    source = SDL_CreateRGBSurfaceWithFormat(0, h.biWidth, dibHeight, 32, SDL_PIXELFORMAT_XRGB8888);
    for (int i = 0; source && i < count; ++i) {
      int scan = first + i;
      int row = topDown ? scan : dibHeight - 1 - scan;
      memcpy((BYTE*)source->pixels + (size_t)row * source->pitch, src + (size_t)i * pitch, (size_t)pitch);
    }
  }
  if (!source) return 0;
  SDL_Rect from = {xSrc, ySrc, (int)width, (int)height};
  SDL_Rect to = {xDest, yDest, (int)width, (int)height};
  SDL_BlitSurface(source, &from, target, &to);
  SDL_FreeSurface(source);
  SDL_UpdateWindowSurface(w->sdl);
  return count;
}
