#pragma once
// The game window: its state, the window procedure, the fullscreen toggle and the cursor clip.
#include "win32.h"

extern HINSTANCE program_instance;
extern bool window_active;      // active and not minimised
extern bool mouse_look_active;  // the mouse turns the camera: the cursor is hidden
extern int windowed_client_width, windowed_client_height;  // saved when going fullscreen; 0 until then
extern RECT windowed_window_rect;                          // saved when going fullscreen; empty until then
extern LONG windowed_style;

constexpr const char* WINDOW_CLASS_NAME = "QuenmoorWindow";

// False (with a logged reason) when the class cannot be registered.
bool register_window_class();
LRESULT CALLBACK wnd_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Alt+Enter: between a window and the display's full screen.
void toggle_fullscreen(HWND window);
// Keeps the cursor inside the window's rectangle.
void clip_cursor(HWND window);
