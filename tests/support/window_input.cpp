/*
 * Drives the engine's input queue from tests by way of a real window. An event described by the
 * caller is built as an SDL event addressed to the shared test window and pushed; pumping the
 * message queue then runs the window procedure, which turns each message into an input_add_event
 * call. The window is created on first use and input_init is bound to it, so both entry points
 * obtain it before they pump.
 */
#include "window_input.h"

#include <SDL.h>

#include "korv/input.h"
#include "win32_sdl.h"

static LRESULT CALLBACK test_window_proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // Bits 16 to 23 of a key message's lParam hold the scan code; for mouse messages the same bits
    // belong to y, so scan is used by the key cases alone.
    int scan = (lParam >> 16) & 0xff;
    switch (message) {
    case WM_KEYDOWN:
        // Bit 30 is set when the key was already down before this message, which marks an
        // auto-repeat.
        input_add_event(INPUT_KEY_DOWN, int(wParam), scan, (lParam & (1 << 30)) ? INPUT_REPEAT : 0, -1, -1);
        return 0;
    case WM_KEYUP:
        input_add_event(INPUT_KEY_UP, int(wParam), scan, 0, -1, -1);
        return 0;
    case WM_MOUSEMOVE:
        input_add_event(INPUT_MOUSE_MOVE, 0, 0, 0, x, y);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // Keyboard messages go to the window with the focus, so a click claims it.
        SetFocus(w);
        input_add_event(INPUT_MOUSE_DOWN, message == WM_LBUTTONDOWN ? 1 : message == WM_RBUTTONDOWN ? 2 : 4, 0, 0,
                        x, y);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        input_add_event(INPUT_MOUSE_UP, message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 4, 0, 0, x, y);
        return 0;
    case WM_MOUSEWHEEL:
        // Integer division truncates towards zero: a delta of -240 gives -2 notches, and less than
        // a full notch gives 0.
        input_add_event(INPUT_WHEEL, GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA, 0, 0, x, y);
        return 0;
    }
    return DefWindowProcA(w, message, wParam, lParam);
}

static HWND test_window()
{
    // Class registration, window creation and input_init happen together once per process; later
    // calls return the same handle.
    static HWND window = nullptr;
    if (!window) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = test_window_proc;
        wc.lpszClassName = "test_input";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "test_input", "test input", WS_OVERLAPPEDWINDOW, 0, 0, screen_width, screen_height,
                                 nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window, SW_SHOW);
        input_init(window);
    }
    return window;
}

static void pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

void test_input_reset()
{
    test_window();
    // Messages still waiting must become input events first, so that input_end_frame drops them
    // too instead of letting them surface in the next test.
    pump();
    input_end_frame();
}

void test_input_event(int kind, int key, float x, float y)
{
    SDL_Event e = {};
    Uint32 id = SDL_GetWindowID(win32_sdl_window(test_window()));
    switch (kind) {
    case INPUT_MOUSE_MOVE:
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id;
        e.motion.x = int(x);
        e.motion.y = int(y);
        break;
    case INPUT_MOUSE_DOWN:
    case INPUT_MOUSE_UP:
        e.type = kind == INPUT_MOUSE_DOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = id;
        e.button.button = key == 1 ? SDL_BUTTON_LEFT : key == 2 ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
        e.button.state = kind == INPUT_MOUSE_DOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = int(x);
        e.button.y = int(y);
        break;
    case INPUT_WHEEL:
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id;
        e.wheel.y = key;
        break;
    case INPUT_KEY_DOWN:
    case INPUT_KEY_UP:
        e.type = kind == INPUT_KEY_DOWN ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = id;
        e.key.state = kind == INPUT_KEY_DOWN ? SDL_PRESSED : SDL_RELEASED;
        if (key == VK_CONTROL) {
            e.key.keysym.scancode = SDL_SCANCODE_LCTRL;
            e.key.keysym.sym = SDLK_LCTRL;
        } else {
            // Letters are mapped by their distance from 'A': 'C' gives SDL_SCANCODE_A + 2 and
            // SDLK_c. Apart from VK_CONTROL, a key outside 'A'-'Z' would land on an unrelated
            // code.
            e.key.keysym.scancode = SDL_Scancode(SDL_SCANCODE_A + (key - 'A'));
            e.key.keysym.sym = SDLK_a + (key - 'A');
        }
        break;
    }
    SDL_PushEvent(&e);
    // Pumping here means the input event is already queued when the call returns.
    pump();
}
