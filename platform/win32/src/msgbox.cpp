// MessageBoxA over SDL's simple message box, with the non-interactive fallback to standard error.
#include "win32.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A box nobody can close would hang the caller: tests and CI set QUENMOOR_NONINTERACTIVE=1, and
// without a display server (or with SDL's headless drivers) there is nothing to show it on.
static bool box_can_show() {
  const char* nonInteractive = getenv("QUENMOOR_NONINTERACTIVE");
  if (nonInteractive && strcmp(nonInteractive, "1") == 0) return false;
  const char* driver = getenv("SDL_VIDEODRIVER");
  if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) return false;
  const char* x11 = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

static void box_to_stderr(LPCSTR text, LPCSTR caption) {
  fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
  fflush(stderr);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  (void)owner;
  if (!box_can_show()) {
    box_to_stderr(text, caption);
    return IDOK;
  }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  UINT icon = type & 0xF0;
  if (icon == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
  else if (icon == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
  if (SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", nullptr) != 0) {
    box_to_stderr(text, caption);
  }
  return IDOK;
}
