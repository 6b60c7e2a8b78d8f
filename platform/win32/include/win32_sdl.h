#pragma once
// For the other platform layers only: the SDL side of the layer's windows.
#include <SDL.h>

#include "win32.h"

// The SDL window behind a window handle (made with SDL_WINDOW_OPENGL); null for an unknown or
// destroyed handle. The window keeps existing after DestroyWindow (only hidden), so a GL context made
// on it may be released later.
SDL_Window* win32_sdl_window(HWND window);
// The handle of an SDL window made by the layer, or null.
HWND win32_window_from_sdl(SDL_Window* window);
// Starts SDL's video subsystem if nothing has yet; false (with a line on standard error) when it fails.
bool win32_video_init();
