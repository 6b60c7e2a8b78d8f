/*
 * Keeps one message and one progress value in file statics; each report stores both before it
 * calls the presenter, so drawing code that uses the getters sees the new pair.
 */
#include "korv/loading.h"

#include "misc/qz_utils.h"

static StaticString<256> loading_message("Please wait...");
static float loading_progress = -1.0f;
static void (*loading_presenter)() = nullptr;

void show_loading_screen(const char* message, float progress) {
  loading_message.assign(message);
  loading_progress = progress;
  if (loading_presenter) loading_presenter();
}

const char* loading_screen_message() { return loading_message; }
float loading_screen_progress() { return loading_progress; }
void set_loading_screen_presenter(void (*present)()) { loading_presenter = present; }
