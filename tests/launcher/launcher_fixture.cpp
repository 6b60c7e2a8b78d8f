/*
 * Drives the launcher's options screen for the tests and keeps each test's files and registry in a
 * temporary directory. SetUp prepares the directory, the environment and the settings, then makes
 * sure the window exists; startScreen builds, lays out and paints the screen. Mouse helpers turn a
 * position into SDL events, and each event goes through the message pump and the screen's input
 * handling before the next is queued. The window is shared by the tests of one process, while the
 * screen and its buffer are shut down after each test. Tests that send input must call startScreen
 * first.
 */
#include "launcher_fixture.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "korv/input.h"
#include "korv/paths.h"
#include "win32_sdl.h"

TempDir::TempDir()
{
    std::string name = testing::TempDir() + "qm_launcher_XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and it
    // returns that same buffer.
    path = mkdtemp(name.data());
}

TempDir::~TempDir() { std::filesystem::remove_all(path); }

std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A missing or empty file puts nothing into the stream, so the result is "" and not an error.
    s << in.rdbuf();
    return s.str();
}

void write_text_file(const std::string& path, const std::string& text, bool executable)
{
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // mode changes or a caller runs the script.
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        chmod(path.c_str(), 0755);
}

std::string settings_file(const std::string& registryDir)
{
    return read_text_file(registryDir + "/SOFTWARE/Ostrevane Games/Quenmoor/values.reg");
}

namespace {

HWND test_window()
{
    // Made on first use and kept for later tests in the process, so the window class is registered
    // here only once.
    static HWND window = nullptr;
    if (!window) {
        register_launcher_class(nullptr);
        window = CreateWindowExA(WS_EX_APPWINDOW, "QuenmoorLauncherWindow", "launcher test", WS_OVERLAPPEDWINDOW,
                                 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        input_init(window);
    }
    return window;
}

void push_and_take(SDL_Event& e)
{
    // One pass for one event: the pump must run before the screen processes input, or the screen
    // would not see the event yet. A click on Quit can end the process in here, which is why tests
    // wrap it in EXPECT_EXIT.
    SDL_PushEvent(&e);
    pump_messages();
    launcher_screen->processInput();
    input_end_frame();
}

void push_button(Uint32 type, int x, int y)
{
    SDL_Event e = {};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(win32_sdl_window(test_window()));
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    push_and_take(e);
}

}  // namespace

std::string LauncherScreen::folder(const char* name)
{
    std::string path = dir + "/" + name;
    // Succeeds when the folder already exists, which a death test's child relies on when it
    // repeats the parent's steps.
    std::filesystem::create_directories(path);
    return path;
}

void LauncherScreen::SetUp()
{
    // The variable is set only while a parent test is running, so finding it means this process is
    // a death test's child. ownsDir then stays false and the child leaves the directory for the
    // parent to read and remove.
    if (const char* shared = getenv("QM_LAUNCHER_TEST_DIR")) {
        dir = shared;
    } else {
        std::string name = testing::TempDir() + "qm_launcher_XXXXXX";
        dir = mkdtemp(name.data());
        ownsDir = true;
        setenv("QM_LAUNCHER_TEST_DIR", dir.c_str(), 1);
    }
    registry = folder("registry");
    setenv("QUENMOOR_REGISTRY_DIR", registry.c_str(), 1);
    // A death test's child runs this process again with the given test only: threadsafe, since the
    // window layer may run threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The last argument 0 keeps a value already in the environment, so a run can choose another
    // video driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("QUENMOOR_NONINTERACTIVE", "1", 0);
    snprintf(app_dir, sizeof app_dir, "%s/", QM_TEST_RUN_DIR);
    cfg_fullscreen = false;
    cfg_antialias = false;
    cfg_vsync = true;
    cfg_object_shadows = true;
    cfg_land_shadows = 2;
    cfg_gfx_quality = 1;
    quit_requested = false;
    // Comes after the video driver is set, because SDL reads that variable when its video part
    // starts.
    test_window();
}

void LauncherScreen::TearDown()
{
    // Tests that never build the screen, or only do so in a death test's child, have nothing to
    // shut down.
    if (launcher_screen)
        launcher_shutdown();
    // The shutdown freed the buffer: the next test's screen must make it again.
    screen_width = screen_height = 0;
    if (ownsDir) {
        // Without this the next test would take itself for a child and use the directory removed
        // here.
        unsetenv("QM_LAUNCHER_TEST_DIR");
        std::filesystem::remove_all(dir);
    }
}

void LauncherScreen::startScreen()
{
    launcher_gui_init();
    // The buffer gets its size before the layout, which fills the 640 x 480 area, and painting
    // comes last.
    resize_screen_buffer(640, 480);
    launcher_screen->relayout();
    paint();
}

void LauncherScreen::paint() { paint_screen(screen_buffer.data(), screen_width * 4, screen_width, screen_height); }

GuiElement* LauncherScreen::square(int id)
{
    GuiElement* e = launcher_screen->root->findById(id);
    // A fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(e) << id;
    return e;
}

void LauncherScreen::centre(GuiElement* e, int* x, int* y)
{
    // The box measured is the element's first child. For Quit it spans 16 to 192 across and 368 to
    // 448 down, so the centre is (104, 408).
    const GuiRect& r = e->children[0]->outerRect;
    *x = int((r.left + r.right) / 2);
    *y = int((r.top + r.bottom) / 2);
}

void LauncherScreen::move(int x, int y)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(win32_sdl_window(test_window()));
    e.motion.x = x;
    e.motion.y = y;
    push_and_take(e);
}

void LauncherScreen::press(int x, int y)
{
    // The pointer arrives in a pass of its own, so the button event finds it already over the
    // target.
    move(x, y);
    push_button(SDL_MOUSEBUTTONDOWN, x, y);
}

void LauncherScreen::release(int x, int y)
{
    move(x, y);
    push_button(SDL_MOUSEBUTTONUP, x, y);
}

void LauncherScreen::click(GuiElement* e)
{
    int x, y;
    centre(e, &x, &y);
    press(x, y);
    release(x, y);
}
