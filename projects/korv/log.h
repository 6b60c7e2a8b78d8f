#pragma once
// Console log, the fatal-error path and assertions. The log writes to standard output only.
#include <cstdarg>

#define QZ_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// The program's title: window title and caption of the fatal-error box ("<title> - FATAL ERROR").
// Each program's entry assigns it before anything can fail; it is empty until then (tests leave it so).
extern const char* app_title;

// The routine that fatal_error runs before the process ends: each program's entry registers its own
// shutdown here; null (the default, and what tests keep) runs nothing.
void set_shutdown_routine(void (*routine)());

// Formats a line to standard output, adds "\n" and flushes.
void log_line(const char* fmt, ...) QZ_PRINTF(1, 2);
// Formats to standard output without newline or flush.
void log_text(const char* fmt, ...) QZ_PRINTF(1, 2);
void log_vtext(const char* fmt, va_list args);

// Reports the message (standard error, the log line "ERROR: %s", the error box), runs the shutdown
// routine and ends the process with exit code 100. A fatal error raised while this runs (from the
// shutdown routine or an exit handler) is written to standard error and ends the process at once, also
// with code 100.
[[noreturn]] void fatal_error(const char* fmt, ...) QZ_PRINTF(1, 2);

// Test hook for fuzzing: while set, fatal_error reports nothing and throws FatalError with its message
// instead, so a fuzz target counts the input as refused and goes on with the next one.
struct FatalError {
  char message[1024];
};
void set_fatal_error_throws(bool on);

// Logs "ERROR: %s" and shows the modal error box captioned "<app_title> - FATAL ERROR"; returns when it
// is closed (at once when the box cannot be shown or QUENMOOR_NONINTERACTIVE=1).
void show_error_box(const char* text);

// Bounded formatting into a 256-byte buffer; the text is cut to 255 characters.
int vformat256(char* out, const char* fmt, va_list args);
char* format256(char* out, const char* fmt, ...) QZ_PRINTF(2, 3);

// Active in every build; a failed condition ends the program through fatal_error.
#define ASSERT(cond) \
  ((cond) ? (void)0 : fatal_error("%s(%d): failed ASSERT(%s)", __FILE__, __LINE__, #cond))
