#pragma once
// The developer keys (world editing, a new world, the monster and mana switches) and the two F1 help texts.
#include "misc/qz_types.h"

// The help of each mode, every line ending in a newline.
extern const char GAME_HELP_TEXT[];
extern const char DEV_HELP_TEXT[];

// The tick's last function keys, read while the window is active. In game mode they need Ctrl, held as
// the key went down; in developer mode G, H and R work alone and the right mouse button moves the sun to
// where the camera looks. Ctrl+M and Ctrl+N switch the monsters and the infinite mana in both modes.
void handle_dev_keys();

// The shape of draw_text, so a caller can record the help's output.
using TextOutput = void (*)(const char* text, int len, int x, int y, int hAlign, int vAlign, u32 color);

// The current mode's help, its top left corner one line in from the screen's top left corner.
void draw_help_text(TextOutput output);
