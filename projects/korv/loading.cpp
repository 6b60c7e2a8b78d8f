// The loading screen's state. Drawing and presenting need the device; without one only the state changes.
#include "misc/qz_utils.h"

static StaticString<256> loading_message("Please wait...");
static float loading_progress = -1.0f;

void show_loading_screen(const char* message, float progress) {
  loading_message.assign(message);
  loading_progress = progress;
}
