// The game window's procedure, the fullscreen toggle and the cursor clip.
#include "game/window.h"

#include "korv/d3d_device.h"
#include "korv/input.h"
#include "korv/log.h"

HINSTANCE program_instance;
bool window_active;
// Cleared by hud_check_ctrl while Ctrl is held, which brings the arrow back through WM_SETCURSOR.
bool mouse_look_active;
// Zero until the first switch from a window to fullscreen stores a size; toggle_fullscreen tests
// for that.
int windowed_client_width, windowed_client_height;
RECT windowed_window_rect;
LONG windowed_style = LONG(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS);

bool register_window_class() {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = wnd_proc;
  wc.hInstance = program_instance;
  wc.hIcon = LoadIconA(program_instance, "Icon");
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = WINDOW_CLASS_NAME;
  if (RegisterClassA(&wc)) return true;
  log_line("can't register window class");
  return false;
}

void clip_cursor(HWND window) {
  RECT r;
  // Both calls use screen coordinates, so the rectangle needs no conversion.
  GetWindowRect(window, &r);
  ClipCursor(&r);
}

// Reads d3d_fullscreen before resize_d3d as the mode being left and after it as the mode now in
// force, so the style and position follow the state the device really ended in. The window's size,
// rectangle and style must be stored before the resize changes them.
void toggle_fullscreen(HWND window) {
  int width = 0, height = 0;
  if (!d3d_fullscreen) {
    RECT client;
    GetClientRect(window, &client);
    windowed_client_width = client.right - client.left;
    windowed_client_height = client.bottom - client.top;
    GetWindowRect(window, &windowed_window_rect);
    windowed_style = GetWindowLongA(window, GWL_STYLE);
  } else if (windowed_client_width == 0 || windowed_client_height == 0) {
    // A program that started in fullscreen has no stored window size, so half the screen is used:
    // 1920 x 1080 gives 960 x 540.
    width = screen_width / 2;
    height = screen_height / 2;
  } else {
    width = windowed_client_width;
    height = windowed_client_height;
  }
  resize_d3d(width, height, !d3d_fullscreen, false);

  LONG style;
  RECT r;
  if (d3d_fullscreen) {
    style = LONG(WS_POPUP | WS_VISIBLE);
    r = RECT{0, 0, screen_width, screen_height};
  } else {
    style = windowed_style;
    // Equal left and right edges mean that no window rectangle was ever stored.
    r = windowed_window_rect.left == windowed_window_rect.right ? RECT{0, 0, screen_width, screen_height}
                                                                 : windowed_window_rect;
  }
  SetWindowLongA(window, GWL_STYLE, style);
  const LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  if (d3d_fullscreen) {
    SetWindowLongA(window, GWL_EXSTYLE, exStyle | WS_EX_TOPMOST);
    // A style set with SetWindowLongA shows in the window's frame only after a SetWindowPos call
    // with SWP_FRAMECHANGED.
    SetWindowPos(window, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
    clip_cursor(window);
  } else {
    SetWindowLongA(window, GWL_EXSTYLE, exStyle & ~LONG(WS_EX_TOPMOST));
    SetWindowPos(window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
    ClipCursor(nullptr);
  }
}

static void key_event(int kind, WPARAM wParam, LPARAM lParam) {
  // Bit 30 of lParam is set when the key was already down, which marks auto-repeat. Bits 16 to 23,
  // read below, are the scan code.
  const int repeat = kind == INPUT_KEY_DOWN && (lParam & (1 << 30)) ? INPUT_REPEAT : 0;
  input_add_event(kind, int(wParam), int((lParam >> 16) & 0xff), repeat, -1, -1);
}

// The values are separate bits: 1 left, 2 right, and 4 for whatever remains, here the middle
// button.
static int button_of(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: return 1;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: return 2;
    default: return 4;
  }
}

static void mouse_event(int kind, UINT message, int flags, LPARAM lParam) {
  input_add_event(kind, button_of(message), 0, flags, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}

LRESULT CALLBACK wnd_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      window_active = false;
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // A minimised window has an empty client area, which is no size for a device. In fullscreen,
      // toggle_fullscreen sets the size itself, so the message is ignored.
      if (wParam != SIZE_MINIMIZED && !d3d_fullscreen) {
        RECT client;
        GetClientRect(window, &client);
        resize_d3d(client.right - client.left, client.bottom - client.top, false, false);
      }
      return 0;
    case WM_ACTIVATE: {
      // The high word is nonzero for a minimised window, which counts as inactive even when it is
      // being activated.
      const bool active = LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0;
      if (active != window_active) {
        window_active = active;
        if (d3d_fullscreen) {
          if (active)
            clip_cursor(window);
          else
            ClipCursor(nullptr);
        }
      }
      return 0;
    }
    case WM_PAINT:
      // Frames are not drawn from this message, but the region must be validated or Windows keeps
      // sending WM_PAINT.
      ValidateRect(window, nullptr);
      return 0;
    case WM_ERASEBKGND:
      // Nonzero reports the background as erased, so Windows does not paint over the picture.
      return 1;
    case WM_SETCURSOR:
      if (window_active && (LOWORD(lParam) == HTCLIENT || d3d_fullscreen) && mouse_look_active)
        SetCursor(nullptr);
      else
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      return 0;
    case WM_SYSKEYDOWN:
      // Left to the default procedure, which turns Alt+F4 into a close request.
      if (wParam == VK_F4) return DefWindowProcA(window, message, wParam, lParam);
      if (wParam == VK_RETURN) {
        toggle_fullscreen(window);
        return 0;
      }
      // Other keys pressed with Alt become ordinary key events. Not passing them on also keeps
      // Windows from acting on them, such as opening the window menu.
      key_event(INPUT_KEY_DOWN, wParam, lParam);
      return 0;
    case WM_KEYDOWN:
      key_event(INPUT_KEY_DOWN, wParam, lParam);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      key_event(INPUT_KEY_UP, wParam, lParam);
      return 0;
    case WM_MOUSEMOVE:
      input_add_event(INPUT_MOUSE_MOVE, 0, 0, 0, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      SetFocus(window);
      mouse_event(INPUT_MOUSE_DOWN, message, 0, lParam);
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      mouse_event(INPUT_MOUSE_DOWN, message, INPUT_REPEAT, lParam);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      mouse_event(INPUT_MOUSE_UP, message, 0, lParam);
      return 0;
    case WM_MOUSEWHEEL:
      // WHEEL_DELTA is 120, so a delta of 240 is recorded as 2 steps, and turning the other way
      // gives a negative count.
      input_add_event(INPUT_WHEEL, GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA, 0, 0, GET_X_LPARAM(lParam),
                      GET_Y_LPARAM(lParam));
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}
