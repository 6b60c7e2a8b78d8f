#pragma once
// Screen services drawn over the frame: screenshots saved as PNG files in shots/ beside the program, the
// error banner across the top of the screen, and a scrolling list of on-screen message lines.
#include <ctime>

#include "cont/qz_dynArray.h"
#include "misc/qz_utils.h"

// Saves what the window shows as "shots/shot<date>_<time>.png" (the local time; "shots/shot.png" without
// one). A capture that cannot be had is dropped; a file that cannot be written is logged.
void take_screenshot();
// The file name for the local time t; null gives the fixed name.
const char* screenshot_name(char out[260], const std::tm* t);
// Writes a captured A8R8G8B8 image (rows pitch bytes apart) as an opaque RGBA PNG at the resolved path.
bool save_capture_png(const char* path, const void* pixels, int width, int height, int pitch);

// Draws the banner of the error message, when there is one, inside an open text batch.
void draw_error_message();

constexpr int MAX_SCREEN_MESSAGES = 100;
extern DynArray<StaticString<128>> screen_messages;
// A line of at most 127 characters (longer ones are cut); the oldest go once more than 100 are held.
void add_screen_message(const char* format, ...) QZ_PRINTF(1, 2);
void draw_screen_messages();
void clear_screen_messages();
