#pragma once
// The on-screen error message: the banner text across the top of the screen that shows what the shader
// hot reload reports, without stopping the game. Lines are separated by line feeds.
#include "cont/qz_dynArray.h"

// A NUL-terminated text, or empty (no banner).
extern DynArray<char> error_message;

// A non-empty text replaces the banner text and is logged as "ERROR MESSAGE SET: %s"; null or empty
// removes the banner, logging nothing.
void set_error_message(const char* text);
// Appends len bytes of text (len < 0: up to its NUL) as a new line. A null or empty text, or len 0,
// changes nothing. Nothing is logged.
void append_error_message(const char* text, int len);
// The banner text, or null when there is none.
const char* get_error_message();
