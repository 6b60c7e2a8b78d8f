/*
 * Builds absolute names with forward slashes from the program directory, and holds the main window
 * handle. resolve_path reads app_dir at each call, so the directory has to be filled in before
 * relative names are resolved.
 */
#include "korv/paths.h"
#include <cstdio>
#include <cstring>
#include "korv/log.h"
#include "win32.h"

char app_dir[260];

static HWND main_window;

bool module_path_fits(char* buf, int size) {
  if (size <= 0) return false;
  DWORD n = GetModuleFileNameA(NULL, buf, DWORD(size));
  // A cut name makes the call return size itself, so only a smaller count is a complete name.
  return n > 0 && n < DWORD(size);
}

bool get_module_dir(char* buf, int size) {
  if (!module_path_fits(buf, size)) return false;
  char* cut = buf;
  for (char* p = buf; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') cut = p + 1;
  *cut = 0;
  return true;
}

char* resolve_path(char* out, const char* name) {
  const int OUT_SIZE = 260;
  out[0] = 0;
  if (!name) {
    snprintf(out, OUT_SIZE, "%s", app_dir);
  } else {
    // Testing name[0] first keeps an empty name from being read past its NUL.
    bool absolute = name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
    char joined[512];
    int n = snprintf(joined, sizeof joined, "%s%s", absolute ? "" : app_dir, name);
    if (n < 0 || n >= int(sizeof joined)) {
      log_line("path too long: '%s%s'", absolute ? "" : app_dir, name);
      return out;
    }
    if (!_fullpath(out, joined, OUT_SIZE)) {
      if (n >= OUT_SIZE) {
        out[0] = 0;
        log_line("path too long: '%s'", joined);
        return out;
      }
      // When _fullpath fails on a name that fits, the joined text is used as it stands, with "."
      // and ".." left in; n + 1 includes the NUL.
      memcpy(out, joined, size_t(n) + 1);
    }
  }
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
  return out;
}

int64_t get_file_time(const char* path) {
  struct __stat64 st;
  if (_stat64(path, &st) != 0) return 0;
  return int64_t(st.st_mtime);
}

HWND get_main_window() { return main_window; }
void set_main_window(HWND window) { main_window = window; }
