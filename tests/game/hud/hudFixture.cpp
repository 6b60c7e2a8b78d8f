#include "hudFixture.h"

#include <SDL.h>

#include "game/compiler/gameobj.h"
#include "game/compiler/player.h"
#include "game/compiler/population.h"
#include "game/compiler/spells.h"
#include "game/window.h"
#include "korv/d3d_device.h"
#include "korv/input.h"
#include "korv/korvGuiRenderer.h"
#include "win32_sdl.h"

// --- input through a window -------------------------------------------------------------------------------
static LRESULT CALLBACK hud_test_proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
    case WM_KEYDOWN:
        input_add_event(INPUT_KEY_DOWN, int(wParam), (lParam >> 16) & 0xff, 0, -1, -1);
        return 0;
    case WM_KEYUP:
        input_add_event(INPUT_KEY_UP, int(wParam), (lParam >> 16) & 0xff, 0, -1, -1);
        return 0;
    case WM_MOUSEMOVE:
        input_add_event(INPUT_MOUSE_MOVE, 0, 0, 0, x, y);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        input_add_event(INPUT_MOUSE_DOWN, message == WM_LBUTTONDOWN ? 1 : 2, 0, 0, x, y);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        input_add_event(INPUT_MOUSE_UP, message == WM_LBUTTONUP ? 1 : 2, 0, 0, x, y);
        return 0;
    }
    return DefWindowProcA(w, message, wParam, lParam);
}

static HWND hud_test_window()
{
    static HWND window = nullptr;
    if (!window) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = hud_test_proc;
        wc.lpszClassName = "hud_test";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "hud_test", "hud test", WS_OVERLAPPEDWINDOW, 0, 0, screen_width, screen_height,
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

static void push(SDL_Event& e)
{
    SDL_PushEvent(&e);
    pump();
}

void hud_input_mouse(bool down, int button, int x, int y)
{
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(win32_sdl_window(hud_test_window()));
    e.button.button = button == 2 ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    push(e);
}

void hud_input_move(int x, int y)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(win32_sdl_window(hud_test_window()));
    e.motion.x = x;
    e.motion.y = y;
    push(e);
}

void hud_input_ctrl(bool down)
{
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(win32_sdl_window(hud_test_window()));
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_LCTRL;
    e.key.keysym.sym = SDLK_LCTRL;
    push(e);
}

void hud_input_drop()
{
    hud_test_window();
    pump();
    input_end_frame();
}

// --- the game --------------------------------------------------------------------------------------------
void HudGame::SetUp()
{
    screen_width = 1280;
    screen_height = 720;
    hud_input_drop();
    register_gui_behaviours();
    create_player();
    player = cur_player;
    gui_renderer = &renderer;
    hud_init();
}

void HudGame::TearDown()
{
    hud_input_ctrl(false);
    hud_input_drop();
    hud_close();
    destroy_all_objects();
    for (Spell* s : Spell::instances)
        s->kill();
    purge_killed();
    for (Spell*& s : spell_grid)
        s = nullptr;
    spell_select_mode = false;
    mouse_look_active = true;
}

void HudGame::gridButtonCentre(int i, int* x, int* y)
{
    GuiElement* button = hud_spell_grid->findById(100 + i);
    ASSERT_NE(button, nullptr);
    const GuiRect& r = button->paddingRect;
    *x = int((r.left + r.right) / 2);
    *y = int((r.top + r.bottom) / 2);
}

void HudGame::click(int button, int i)
{
    int x = 0, y = 0;
    gridButtonCentre(i, &x, &y);
    hud_input_move(x, y);
    hud_input_mouse(true, button, x, y);
    hud_input_mouse(false, button, x, y);
}
