#pragma once
// The launcher's screen on a real window of the Win32 layer (SDL's offscreen driver): input goes in as
// SDL events, through the launcher's window procedure and message pump, as it does in the program.
#include <gtest/gtest.h>

#include <string>

#include "launcher/launcher.h"

// A fresh directory under /tmp, removed with everything in it at the end of the test.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string read_text_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& text, bool executable);
// The registry's values file of the settings key under the registry directory ("" when missing).
std::string settings_file(const std::string& registryDir);

// Settings at their defaults, the registry in a temporary directory, app_dir at the build's program
// directory (for font.tga), the launcher's window and options screen, a 640 x 480 buffer laid out.
// A death test's child runs the test again from its start: it finds the parent's directory in the
// environment and uses it too, so what the child writes is there for the parent to check.
class LauncherScreen : public ::testing::Test {
protected:
    std::string dir;       // the test's directory, removed by the process that made it
    std::string registry;  // dir/registry
    bool ownsDir = false;

    // A folder under the test's directory, made when missing.
    std::string folder(const char* name);

    void SetUp() override;
    void TearDown() override;

    // Builds the screen (reading the settings): tests that store settings first call this after.
    void startScreen();
    // Paints the whole screen into the buffer.
    void paint();
    u32 pixel(int x, int y) const { return screen_buffer[y * screen_width + x]; }
    GuiElement* square(int id);
    // The centre of an element's border box.
    void centre(GuiElement* e, int* x, int* y);
    // Queues SDL events and lets the launcher's pump and screen take them, as one loop pass does.
    void move(int x, int y);
    void press(int x, int y);
    void release(int x, int y);
    void click(GuiElement* e);
};
