#pragma once
// The loading screen's message and progress. They live apart from the device so that device-free code
// (world generation) can report progress; the font module draws them, and installs the presentation once
// it can draw text.

// Stores the message (null = empty; 256 characters or more fail "l<BS") and the progress (negative = no
// bar), then presents the loading screen at once when a presenter is installed.
void show_loading_screen(const char* message, float progress);
const char* loading_screen_message();
float loading_screen_progress();
// What show_loading_screen calls to present; null presents nothing.
void set_loading_screen_presenter(void (*present)());
