#pragma once
// The program directory, program-relative file names, file times and the main window handle.
#include <cstdint>

struct HWND__;
typedef struct HWND__* HWND;

// The program's directory with its trailing separator; empty when it could not be read (names then
// resolve against the current directory). Filled by each program's entry through get_module_dir.
extern char app_dir[260];

// The program file's directory (cut after the last '\\', '/' or ':', the separator kept; empty for a
// name without one). False when the name cannot be read or does not fit; buf is then not cut.
bool get_module_dir(char* buf, int size);
// The program's full file name into buf; true when it was read and did not fill the whole buffer.
bool module_path_fits(char* buf, int size);

// Makes name absolute in out (260 characters): null gives app_dir; a name starting with '\\' or '/',
// or with ':' as its second character, is absolute; anything else is relative to app_dir. "." and ".."
// are resolved lexically, both separators are accepted and the result uses '/'. A result that does not
// fit in 260 characters is never cut: out becomes the empty string (which no file operation opens) and
// the reason is logged. Returns out.
char* resolve_path(char* out, const char* name);

// The file's last modification time in seconds since 1970-01-01 UTC; 0 when it cannot be examined.
int64_t get_file_time(const char* path);

// A file that a compiled shader or a script depends on, with its time from get_file_time.
struct FileStamp {
  char path[260];
  int64_t mtime;
};

// The game's main window, stored by its entry once the window exists; null before that.
HWND get_main_window();
void set_main_window(HWND window);
