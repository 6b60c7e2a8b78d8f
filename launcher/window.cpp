/*
 * Runs the launcher's window: its messages, its timing and the pixel buffer it shows.
 * launcher_loop pumps messages, which launcher_wnd_proc queues as input events, then lets the
 * screen process them and asks for a repaint. The WM_PAINT that follows is handled in a later
 * pump, where paint_window draws the screen into screen_buffer and copies it to the window.
 * Closing the window sets quit_requested, which ends the loop.
 */
#include <cmath>
#include <cstdlib>

#include "korv/input.h"
#include "korv/log.h"
#include "korv/timer.h"
#include "launcher/launcher.h"

// The size always describes screen_buffer, so change it only together with the buffer, as
// resize_screen_buffer and launcher_shutdown do.
int screen_width = 0, screen_height = 0;
DynArray<u32> screen_buffer;
bool quit_requested = false;

namespace {

bool active = false;

// Each button has its own bit: 1 left, 2 right, 4 for the remaining case, the middle one.
int mouse_button(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return 2;
    default:
        return 4;
    }
}

void paint_window(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc) {
        RECT client;
        GetClientRect(window, &client);
        int cw = client.right - client.left, ch = client.bottom - client.top;
        // The buffer follows the window here rather than in WM_SIZE, so a run of size changes
        // between two paints costs one reallocation. The layout depends on the new size and must
        // be redone before painting.
        if (cw != screen_width || ch != screen_height) {
            resize_screen_buffer(cw, ch);
            launcher_screen->relayout();
        }
        int w = screen_width, h = screen_height;
        // The pitch is in bytes, four for each pixel.
        paint_screen(screen_buffer.data(), w * 4, w, h);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, 0, 0, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), screen_buffer.data(), &info,
                          DIB_RGB_COLORS);
    }
    EndPaint(window, &ps);
}

}  // namespace

void register_launcher_class(HINSTANCE instance)
{
    WNDCLASSA wc = {};
    // A change of width or height invalidates the whole client area, so a paint follows and picks
    // up the new size.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = launcher_wnd_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "Icon");
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "QuenmoorLauncherWindow";
    if (!RegisterClassA(&wc)) {
        // Nothing can be shown without the class; a failing start must not look like a normal exit.
        log_line("can't register window class (error %u)", unsigned(GetLastError()));
        exit(1);
    }
}

LRESULT CALLBACK launcher_wnd_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    int scanCode = int((lParam >> 16) & 0xff);
    switch (message) {
    case WM_DESTROY:
        active = false;
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        active = LOWORD(wParam) != 0 && HIWORD(wParam) == 0;
        return 0;
    case WM_CREATE:
    case WM_SIZE:
    case WM_ERASEBKGND:
        return 0;
    case WM_PAINT:
        paint_window(window);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4)
            break;  // Alt+F4 closes the window
        // fall through
    case WM_KEYDOWN:
        // Bit 30 is set when the key was already down, which marks the message as an auto-repeat.
        input_add_event(INPUT_KEY_DOWN, int(wParam), scanCode, (lParam & (1 << 30)) ? INPUT_REPEAT : 0, -1, -1);
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        input_add_event(INPUT_KEY_UP, int(wParam), scanCode, 0, -1, -1);
        return 0;
    case WM_MOUSEMOVE:
        input_add_event(INPUT_MOUSE_MOVE, 0, 0, 0, x, y);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        SetFocus(window);
        input_add_event(INPUT_MOUSE_DOWN, mouse_button(message), 0, 0, x, y);
        return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        input_add_event(INPUT_MOUSE_DOWN, mouse_button(message), 0, INPUT_REPEAT, x, y);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        input_add_event(INPUT_MOUSE_UP, mouse_button(message), 0, 0, x, y);
        return 0;
    case WM_MOUSEWHEEL:
        // One notch is 120, so 120 gives 1 and -240 gives -2.
        input_add_event(INPUT_WHEEL, GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA, 0, 0, x, y);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool pump_messages()
{
    bool input = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Paints do not count as input. Otherwise the repaint requested by launcher_loop would
        // itself cause the next one, and the loop would redraw without pause.
        if (msg.message != WM_PAINT)
            input = true;
        if (msg.message == WM_QUIT) {
            quit_requested = true;
            // WM_QUIT belongs to no window, so it is not dispatched; the rest of the queue is
            // still emptied.
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    input_update();
    return input;
}

void launcher_loop(HWND window)
{
    const float REDRAW_INTERVAL = 1.0f / 30;
    int64_t last = get_ticks();
    while (!quit_requested) {
        bool input = pump_messages();
        int64_t now = get_ticks();
        float dt = float(ticks_to_seconds(now - last));
        if (input || dt >= REDRAW_INTERVAL) {
            last = now;
            // Makes the wait below a full interval, 33.3 ms rounded up to 34. Without a redraw dt
            // is under the interval, so the wait stays positive: after 10 ms it is 24. Rounding
            // down could wake the loop just too early.
            dt = 0;
            launcher_screen->processInput();
            InvalidateRect(window, nullptr, FALSE);
        }
        input_end_frame();
        // Nothing to do until the next redraw: sleep until then unless a message comes first (the paint
        // just asked for ends the wait at once), rather than spin a whole core.
        if (!quit_requested)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::ceil((REDRAW_INTERVAL - dt) * 1000)),
                                      QS_ALLINPUT);
    }
    input_end_frame();
}

void resize_screen_buffer(int w, int h)
{
    // A minimized window has an empty client area; at least one pixel each way keeps the buffer
    // from being empty. Clamping comes before the comparison, so repeated empty sizes do not
    // reallocate.
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    if (w == screen_width && h == screen_height)
        return;
    screen_width = w;
    screen_height = h;
    screen_buffer.resize(w * h);
    log_line("resized screen buffer to %dx%d", w, h);
}

// Runs after the loop ends or from the Start and Quit commands. A repeated call does no harm, as
// the pointer is null by then and deleting null does nothing.
void launcher_shutdown()
{
    log_line("closing...");
    delete launcher_screen;
    launcher_screen = nullptr;
    // The size describes the buffer: kept, it would make the next resize to it skip making a buffer at all.
    screen_buffer.free();
    screen_width = 0;
    screen_height = 0;
    input_end_frame();
    log_line("closed all systems");
}
