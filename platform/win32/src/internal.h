#pragma once
// Shared between the layer's sources.
#include <SDL.h>

#include "win32.h"

// Virtual key of an SDL key (sided codes for Shift, Ctrl and Alt), 0 when it has none.
int win32_vk_from_sdl(const SDL_Keysym& key);
// VK_SHIFT for VK_LSHIFT / VK_RSHIFT, and so on; other codes unchanged.
int win32_generic_vk(int vk);

// The layer reports its own troubles on standard error (it sits below the engine's log).
void win32_report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
