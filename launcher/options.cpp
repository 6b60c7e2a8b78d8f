/*
 * Builds the options screen as a tree of GUI elements, turns the commands of its buttons into new
 * settings, and paints it into a pixel buffer. launcher_gui_init must run first, as the other
 * functions reach the tree through launcher_screen. A command carries the id of its button to
 * LauncherHandler::handleEvent, which changes a cfg_ variable and calls refresh_options to
 * recolour the buttons from those variables. The changes stay in memory until Start or Quit saves
 * them.
 */
#include <cstdlib>

#include "korv/log.h"
#include "korv/paths.h"
#include "launcher/launcher.h"

const char* const LAUNCHER_SITE_URL = "https://www.ostrevane.example/games/";

SoftwareGuiRenderer launcher_renderer;
GuiScreen* launcher_screen = nullptr;
int launcher_font_height = 8;

namespace {

LauncherHandler launcher_handler;

// These numbers are both element ids and the cases of handleEvent, so they must stay distinct. Ids
// 8 to 10 and 11 to 12 must stay consecutive, because the offset from the first one is the value
// stored in the setting.
enum {
    CMD_START = 1,
    CMD_QUIT = 2,
    CMD_VISIT_SITE = 3,
    CMD_FULLSCREEN = 4,
    CMD_ANTIALIAS = 5,
    CMD_VSYNC = 6,
    CMD_OBJECT_SHADOWS = 7,
    CMD_LAND_SHADOWS_0 = 8,  // to 10
    CMD_QUALITY_LOW = 11,    // and 12, high
};

GuiLen units(float v) { return GuiUnits(v); }
// One unit counts as one font height, so a font 16 pixels high gives 0.0625 units. The height is
// read at each call, so the font must be loaded before any element is built.
GuiLen pixel() { return GuiUnits(1.0f / launcher_font_height); }
const GuiLen AUTO;

struct ButtonState {
    const char* name;
    u32 fill, borderTopLeft, borderBottomRight, text;
    bool offset;  // the text moves one pixel right and down
};

const ButtonState TEXT_BUTTON_STATES[3] = {
    {".normal", 0xff323232, 0xff505050, 0xff1e1e1e, 0xffc8c8c8, false},
    {".over", 0xff646464, 0xff828282, 0xff464646, 0xffffffff, false},
    {".pressed", 0xff646464, 0xff828282, 0xff464646, 0xffffffff, true},
};

// set_option_colours looks the states up by these names, and OPTION_BORDER_COLOURS follows the
// same order.
const char* const STATE_NAMES[3] = {".normal", ".over", ".pressed"};
const u32 OPTION_BORDER_COLOURS[3] = {0xff221100, 0xff884411, 0xffee8822};

// A lighter top left and a darker bottom right make the text buttons look raised; option squares
// pass one colour twice for a flat frame.
void set_border_colours(GuiElement* e, u32 topLeft, u32 bottomRight)
{
    e->borderColour[0] = topLeft;
    e->borderColour[1] = topLeft;
    e->borderColour[2] = bottomRight;
    e->borderColour[3] = bottomRight;
}

// The pressed colour previews the result of the click. A toggle that is on turns dark, because the
// click will switch it off; one that is off turns bright. One choice of several (toggle false) is
// bright either way, since clicking it always leaves it chosen.
void set_option_colours(int id, bool on, bool toggle)
{
    GuiElement* square = launcher_screen->root->findById(id);
    ASSERT(square);
    u32 pressed = toggle ? (on ? 0xff221100 : 0xffee8822) : 0xffee8822;
    square->findByName(".normal")->fillColour = on ? 0xffaa4411 : 0xff000000;
    square->findByName(".over")->fillColour = on ? 0xffee8822 : 0xff221100;
    square->findByName(".pressed")->fillColour = pressed;
}

// Rows are 3 units high but the screen places them 2.5 apart, so neighbours overlap by half a
// unit.
GuiElement* make_option_row(GuiElement* root, float top, const char* label)
{
    GuiElement* row = new_gui_element(root, units(15), units(3), GuiLenRect(units(top), AUTO, AUTO, AUTO),
                                      GuiLenRect(units(0)));
    make_label(row, label, 0xffcccccc, 1, -1, 0, GuiLenRect(AUTO, GuiPx(0), GuiPx(0), AUTO));
    return row;
}

// The launcher carries on after these, so the box is an ordinary one, not the fatal-error box.
void tell_player(const char* text, UINT icon)
{
    log_line("%s", text);
    MessageBoxA(nullptr, text, app_title, icon);
}

// A failed save is reported but does not stop the caller: Start still launches the game and Quit
// still exits.
void save_settings_or_tell()
{
    if (!launcher_save_settings())
        tell_player("The options could not be saved.", MB_ICONWARNING);
}

// Never returns: the element tree being dispatched is gone once the shutdown has run.
[[noreturn]] void shut_down_and_exit()
{
    launcher_shutdown();
    exit(0);
}

void start_game()
{
    save_settings_or_tell();
    // The program file without an extension: _spawnl completes it where programs carry one, so the
    // name reported below is the file that was looked for.
    char path[260];
    resolve_path(path, "game");
    // _P_NOWAIT returns without waiting for the new process, and -1 means it was not created. The
    // path is given twice, as the file to run and as the program's own first argument; the null
    // ends the list.
    if (_spawnl(_P_NOWAIT, path, path, (const char*)nullptr) == -1) {
        // The launcher stays open, so the player sees why nothing started.
        char text[256];
        tell_player(format256(text, "can't start %s", path), MB_ICONERROR);
        return;
    }
    shut_down_and_exit();
}

}  // namespace

// The alignments run from -1 to 1: drawText moves the text back by (align + 1) / 2 of its size, so
// -1 starts at the anchor, 0 centres on it and 1 ends there. Scale and alignments are stored in 8
// bits.
GuiElement* make_label(GuiElement* parent, const char* text, u32 colour, int scale, int hAlign, int vAlign,
                       const GuiLenRect& margin)
{
    GuiElement* e = new_gui_element(parent, AUTO, AUTO, margin, GuiLenRect(units(0)));
    e->text.assign(text);
    e->textColour = colour;
    e->textScale = int8_t(scale);
    e->hAlign = int8_t(hAlign);
    e->vAlign = int8_t(vAlign);
    return e;
}

// The button itself is only a holder. Each of its three children is a complete picture of one
// state with its own copy of the text, so a later change of caption must reach all three.
GuiElement* make_text_button(GuiElement* parent, int id, const char* text, int scale, float width,
                             float height, const GuiLenRect& margin)
{
    GuiElement* button = new_gui_element(parent, AUTO, AUTO, margin, GuiLenRect(units(0)));
    button->id = id;
    for (const ButtonState& s : TEXT_BUTTON_STATES) {
        GuiElement* state = new_gui_element(button, units(width), units(height), GuiLenRect(units(0)),
                                            GuiLenRect(units(0)));
        state->name.assign(s.name);
        state->border = GuiLenRect(pixel());
        state->fillColour = s.fill;
        set_border_colours(state, s.borderTopLeft, s.borderBottomRight);
        state->text.assign(text);
        state->textColour = s.text;
        state->textScale = int8_t(scale);
        state->hAlign = 0;
        state->vAlign = 0;
        if (s.offset) {
            state->x = pixel();
            state->y = pixel();
        }
    }
    button->applyBehaviour("solidBox");
    button->applyBehaviour("button");
    return button;
}

// k is the square's place in its row: each step shifts it by 2.5 units, which leaves half a unit
// between squares 2 units wide. No fill colour is set here, so refresh_options has to run before
// the first paint.
GuiElement* make_option_button(GuiElement* row, int id, int k)
{
    GuiElement* square = new_gui_element(row, AUTO, AUTO, GuiLenRect(AUTO, AUTO, units(-2.5f * k), AUTO),
                                         GuiLenRect(units(0)));
    square->id = id;
    for (int i = 0; i < 3; i++) {
        GuiElement* state =
            new_gui_element(square, units(2), units(2), GuiLenRect(units(0)), GuiLenRect(units(0)));
        state->name.assign(STATE_NAMES[i]);
        state->border = GuiLenRect(pixel());
        set_border_colours(state, OPTION_BORDER_COLOURS[i], OPTION_BORDER_COLOURS[i]);
    }
    square->applyBehaviour("solidBox");
    square->applyBehaviour("button");
    return square;
}

GuiElement* build_options_screen()
{
    // The size matches the 40 by 30 units given to GuiScreen in launcher_gui_init; change them
    // together.
    GuiElement* root = new_gui_element(nullptr, units(40), units(30), GuiLenRect(AUTO), GuiLenRect(units(0)));
    root->name.assign("root");
    root->fillColour = 0xff222222;
    make_label(root, "Quenmoor", 0xffffffff, 4, 0, 0, GuiLenRect(units(1), AUTO, AUTO, AUTO));
    make_label(root, "Version 0.08 DEMO", 0xffffffff, 1, 0, 0, GuiLenRect(units(5), AUTO, AUTO, AUTO));

    make_option_button(make_option_row(root, 6.5f, "Fullscreen"), CMD_FULLSCREEN, 0);
    make_option_button(make_option_row(root, 9, "VSync"), CMD_VSYNC, 0);
    GuiElement* quality = make_option_row(root, 11.5f, "Graphics quality");
    make_option_button(quality, CMD_QUALITY_LOW, 0);
    make_option_button(quality, CMD_QUALITY_LOW + 1, 1);
    make_option_button(make_option_row(root, 14, "Anti-aliasing"), CMD_ANTIALIAS, 0);
    GuiElement* landShadows = make_option_row(root, 16.5f, "Land shadows");
    for (int k = 0; k < 3; k++)
        make_option_button(landShadows, CMD_LAND_SHADOWS_0 + k, k);
    make_option_button(make_option_row(root, 19, "Object shadows"), CMD_OBJECT_SHADOWS, 0);

    make_label(root, "Made by Ostrevane Games", 0xff808080, 1, 0, 0, GuiLenRect(AUTO, AUTO, AUTO, units(0.5f)));
    make_text_button(root, CMD_START, "Start", 3, 11, 5, GuiLenRect(AUTO, AUTO, units(1), units(2)));
    make_text_button(root, CMD_QUIT, "Quit", 3, 11, 5, GuiLenRect(AUTO, units(1), AUTO, units(2)));
    make_text_button(root, CMD_VISIT_SITE, "Visit site", 2, 13, 5, GuiLenRect(AUTO, AUTO, AUTO, units(2)));
    return root;
}

void refresh_options()
{
    set_option_colours(CMD_FULLSCREEN, cfg_fullscreen, true);
    set_option_colours(CMD_ANTIALIAS, cfg_antialias, true);
    set_option_colours(CMD_VSYNC, cfg_vsync, true);
    set_option_colours(CMD_OBJECT_SHADOWS, cfg_object_shadows, true);
    // At most one square matches. A stored value outside 0 to 2 lights none of them until the
    // player picks one.
    for (int i = 0; i < 3; i++)
        set_option_colours(CMD_LAND_SHADOWS_0 + i, cfg_land_shadows == i, false);
    for (int i = 0; i < 2; i++)
        set_option_colours(CMD_QUALITY_LOW + i, cfg_gfx_quality == i, false);
    // Low quality hides both shadow rows whole, label included, by hiding the parent of a square.
    // The shadow settings keep their values and are still saved, so they reappear unchanged with
    // high quality.
    bool low = cfg_gfx_quality == 0;
    GuiElement* root = launcher_screen->root;
    root->findById(CMD_LAND_SHADOWS_0)->parent->setHidden(low);
    root->findById(CMD_OBJECT_SHADOWS)->parent->setHidden(low);
}

void launcher_gui_init()
{
    launcher_load_settings();
    launcher_renderer.setFont(launcher_renderer.loadFont("font.tga"));
    // The real font height must replace the initial 8 before build_options_screen runs, because
    // the borders get their thickness from pixel() as they are made.
    launcher_font_height = launcher_renderer.getFontHeight();
    register_gui_behaviours();
    launcher_screen = new GuiScreen(&launcher_renderer, build_options_screen(), 40, 30);
    // Needs launcher_screen to be set already, since the squares are found through it.
    refresh_options();
    launcher_screen->root->addHandler(&launcher_handler, -1);
}

void paint_screen(u32* pixels, int pitch, int w, int h)
{
    // Set again for each paint, because a resize may have moved the buffer or changed its row
    // length.
    launcher_renderer.setBuffer(pixels, pitch, w, h);
    // The buffer still holds the last frame, and translucent parts such as text shadows would
    // darken with each paint if blended over it.
    launcher_renderer.clear(0);
    launcher_screen->render();
}

int LauncherHandler::handleEvent(GuiEvent* event, GuiElement*, int)
{
    int id = static_cast<GuiCommandEvent*>(event)->id;
    switch (id) {
    case CMD_START:
        start_game();
        break;
    case CMD_QUIT:
        save_settings_or_tell();
        // No break follows, because this call does not return.
        shut_down_and_exit();
    case CMD_VISIT_SITE:
        ShellExecuteA(nullptr, "open", LAUNCHER_SITE_URL, nullptr, nullptr, SW_SHOWNORMAL);
        break;
    case CMD_FULLSCREEN:
        cfg_fullscreen = !cfg_fullscreen;
        refresh_options();
        break;
    case CMD_ANTIALIAS:
        cfg_antialias = !cfg_antialias;
        refresh_options();
        break;
    case CMD_VSYNC:
        cfg_vsync = !cfg_vsync;
        refresh_options();
        break;
    case CMD_OBJECT_SHADOWS:
        cfg_object_shadows = !cfg_object_shadows;
        refresh_options();
        break;
    case CMD_LAND_SHADOWS_0:
    case CMD_LAND_SHADOWS_0 + 1:
    case CMD_LAND_SHADOWS_0 + 2:
        // For example, id 10 gives 10 - 8 = 2, the third square.
        cfg_land_shadows = id - CMD_LAND_SHADOWS_0;
        refresh_options();
        break;
    case CMD_QUALITY_LOW:
    case CMD_QUALITY_LOW + 1:
        // The result, 0 or 1, is also the index into gfx_quality_names used when saving.
        cfg_gfx_quality = id - CMD_QUALITY_LOW;
        refresh_options();
        break;
    }
    return 1;
}
