#pragma once
// The launcher program: the game's graphics settings as the launcher keeps them, the options screen that
// edits them, and the window that shows it. The settings reach the registry only through Start and Quit.
#include "cont/qz_dynArray.h"
#include "korv/gui.h"
#include "launcher/swrender.h"
#include "misc/qz_types.h"
#include "win32.h"

// Settings, with their values before the registry is read.
extern bool cfg_fullscreen;      // "flags" bit 0
extern bool cfg_antialias;       // "flags" bit 1
extern bool cfg_vsync;           // "flags" bit 2
extern bool cfg_object_shadows;  // "flags" bit 3
extern int cfg_land_shadows;     // "land_shadows": 0, 1 or 2 (other stored values are kept as they are)
extern int cfg_gfx_quality;      // "gfx_quality": index into gfx_quality_names
extern const char* const gfx_quality_names[];  // "low", "high", then a null entry

// Keeps the defaults for a missing key or value and for a quality text other than the names (any case).
void launcher_load_settings();
// False (each failed write logged by the registry access) when any value could not be stored.
[[nodiscard]] bool launcher_save_settings();

// ---------------------------------------------------------------------------------------------------
// The options screen

// The address the Visit site button opens.
extern const char* const LAUNCHER_SITE_URL;

extern SoftwareGuiRenderer launcher_renderer;
extern GuiScreen* launcher_screen;
extern int launcher_font_height;  // 8 until the font is loaded; one "pixel" is 1 / this many units

// Loads the settings and the font (fatal when font.tga is missing or malformed) and builds the screen.
void launcher_gui_init();
GuiElement* build_options_screen();
// Recolours the option squares from the settings; hides the shadow rows in low quality.
void refresh_options();
// Renders the screen into the buffer (pitch in bytes).
void paint_screen(u32* pixels, int pitch, int w, int h);

GuiElement* make_label(GuiElement* parent, const char* text, u32 colour, int scale, int hAlign, int vAlign,
                       const GuiLenRect& margin);
GuiElement* make_text_button(GuiElement* parent, int id, const char* text, int scale, float width,
                             float height, const GuiLenRect& margin);
// The k-th square of its row: at the row's right edge, each further one 2.5 units further right.
GuiElement* make_option_button(GuiElement* row, int id, int k);

// Start and Quit save the settings, shut the launcher down and end the process with exit code 0 from
// inside the screen's dispatch (nothing returns into it); the other commands change a setting.
class LauncherHandler final : public GuiEventHandler {
public:
    LauncherHandler() : GuiEventHandler(GUI_EV_COMMAND) {}
    int handleEvent(GuiEvent* event, GuiElement* element, int mode) override;
};

// ---------------------------------------------------------------------------------------------------
// The window and its loop

extern DynArray<u32> screen_buffer;  // screen_width x screen_height pixels, rows top to bottom
extern bool quit_requested;          // WM_QUIT taken from the queue

// Registers "QuenmoorLauncherWindow"; a failure is logged and ends the process with exit code 1.
void register_launcher_class(HINSTANCE instance);
LRESULT CALLBACK launcher_wnd_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// One pass of message pumping followed by input_update; true when a message other than WM_PAINT was
// handled.
bool pump_messages();
// Runs until WM_QUIT: the screen takes its input and is repainted after any input, else 30 times a
// second; in between it waits for messages.
void launcher_loop(HWND window);
// Both sizes at least 1; nothing when unchanged.
void resize_screen_buffer(int w, int h);
// Also the shutdown routine of the fatal-error path.
void launcher_shutdown();
