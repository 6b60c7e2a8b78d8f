/*
 * Writes formatted text to standard output and turns a fatal error into a report, a shutdown and
 * an exit. fatal_error reports through show_error_box, which logs the text before it opens the
 * modal box. The title, the shutdown routine and the throw switch are read when the error occurs,
 * so they have to be set beforehand.
 */
#include "korv/log.h"
#include <cstdio>
#include <cstdlib>
#include "win32.h"

const char* app_title = "";

static void (*shutdown_routine)();
static bool in_fatal_error;
static bool fatal_error_throws;

void set_fatal_error_throws(bool on) { fatal_error_throws = on; }

void set_shutdown_routine(void (*routine)()) { shutdown_routine = routine; }

void log_line(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vfprintf(stdout, fmt, args);
  va_end(args);
  fputs("\n", stdout);
  fflush(stdout);
}

void log_text(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vfprintf(stdout, fmt, args);
  va_end(args);
}

void log_vtext(const char* fmt, va_list args) { vfprintf(stdout, fmt, args); }

int vformat256(char* out, const char* fmt, va_list args) {
  int n = vsnprintf(out, 256, fmt, args);
  if (n < 0) {
    out[0] = 0;
    return 0;
  }
  // vsnprintf returns the uncut length: a text of 300 characters gives 255, the number really
  // stored.
  return n < 256 ? n : 255;
}

char* format256(char* out, const char* fmt, ...) {
  out[0] = 0;
  va_list args;
  va_start(args, fmt);
  vformat256(out, fmt, args);
  va_end(args);
  return out;
}

void show_error_box(const char* text) {
  log_line("ERROR: %s", text);
  char caption[256];
  format256(caption, "%s - FATAL ERROR", app_title);
  MessageBoxA(NULL, text, caption, MB_ICONERROR);
}

void fatal_error(const char* fmt, ...) {
  va_list args, again;
  va_start(args, fmt);
  if (fatal_error_throws) {
    FatalError e;
    vsnprintf(e.message, sizeof e.message, fmt, args);
    va_end(args);
    throw e;
  }
  // The vfprintf below uses up args, so the text for the box needs its own copy.
  va_copy(again, args);
  fputs("\n\n", stderr);
  vfprintf(stderr, fmt, args);
  fputs("\n", stderr);
  va_end(args);
  fflush(stdout);
  fflush(stderr);

  // A fatal error from the shutdown routine or an exit handler must not start the shutdown again.
  if (in_fatal_error) {
    va_end(again);
    // Unlike exit, this runs no exit handlers, so none of them can fail again.
    _Exit(100);
  }
  in_fatal_error = true;

  char text[4096];
  vsnprintf(text, sizeof text, fmt, again);
  va_end(again);
  show_error_box(text);
  if (shutdown_routine) shutdown_routine();
  exit(100);
}
