// The options screen: its layout on a 640 x 480 buffer, the colours of the option squares, and the
// commands real clicks fire through the window procedure, the pump and the screen.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "korv/paths.h"
#include "korv/registry.h"
#include "launcher_fixture.h"

namespace {

// Worked out with the blend function instead of written as a number, so its rounding agrees with
// the painted pixels it is compared with.
const u32 BACKGROUND = sw_blend(0xff222222, 0);

// Fill colours of a square's ".normal" box. Tests compare them directly with fillColour, but must
// blend them over BACKGROUND before comparing with pixels in the buffer.
const u32 NORMAL_ON = 0xffaa4411, NORMAL_OFF = 0xff000000;

// Polls for up to 200 x 25 ms, about 5 seconds, because the programs the launcher starts run on
// their own and may finish after the click has returned. It checks only that the file exists, so
// the scripts must make it appear complete.
bool wait_for_file(const std::string& path)
{
    for (int i = 0; i < 200; i++) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

}  // namespace

TEST_F(LauncherScreen, LaysOutTheScreenOnSixteenPixelUnits)
{
    startScreen();
    // The font height is the layout's unit: with 16 pixels at scale 1, the positions below are
    // multiples of 16.
    EXPECT_EQ(launcher_font_height, 16);
    EXPECT_EQ(launcher_screen->scale, 1);
    const GuiRect& root = launcher_screen->root->paddingRect;
    EXPECT_EQ(root.left, 0);
    EXPECT_EQ(root.top, 0);
    EXPECT_EQ(root.right, 640);
    EXPECT_EQ(root.bottom, 480);

    // Each further square of a row sits 2.5 units (40 pixels) right of the one before.
    float first = square(8)->children[0]->outerRect.left;
    EXPECT_FLOAT_EQ(square(9)->children[0]->outerRect.left - first, 40);
    EXPECT_FLOAT_EQ(square(10)->children[0]->outerRect.left - first, 80);
    EXPECT_FLOAT_EQ(square(12)->children[0]->outerRect.left - square(11)->children[0]->outerRect.left, 40);
    // The first square ends at its row's right edge; the rows are centred.
    GuiElement* row = square(4)->parent;
    EXPECT_FLOAT_EQ(square(4)->children[0]->outerRect.right, row->paddingRect.right);
    // The row is 15 units wide, 240 pixels, so centred on x = 320 it starts at 200. Its top is 6.5
    // units down, at 104.
    EXPECT_FLOAT_EQ(row->paddingRect.left, 320 - 15 * 16 / 2);
    EXPECT_FLOAT_EQ(row->paddingRect.top, 6.5f * 16);

    // Quit at the bottom left, Start at the bottom right, both 11 x 5 units, 2 units above the bottom.
    const GuiRect& quit = square(2)->children[0]->outerRect;
    const GuiRect& start = square(1)->children[0]->outerRect;
    EXPECT_FLOAT_EQ(quit.left, 16);
    EXPECT_FLOAT_EQ(start.right, 640 - 16);
    // Two units above the bottom edge: 480 - 32 = 448.
    EXPECT_FLOAT_EQ(quit.bottom, 480 - 32);
    EXPECT_FLOAT_EQ(start.bottom, 480 - 32);
}

TEST_F(LauncherScreen, SquaresShowTheStoredSettings)
{
    // The values must be stored before startScreen, which reads them. Flags 1 | 8 = 9 leaves bits
    // 2 and 4 clear, so the antialias and vsync squares (5 and 6) are off. No quality is stored,
    // so it stays at high and square 12 is lit.
    ASSERT_TRUE(reg_write_dword("flags", 1 | 8));  // fullscreen and object shadows
    ASSERT_TRUE(reg_write_dword("land_shadows", 1));
    startScreen();
    struct {
        int id;
        bool on;
    } const cases[] = {{4, true}, {5, false}, {6, false}, {7, true}, {8, false}, {9, true},
                       {10, false}, {11, false}, {12, true}};
    for (const auto& c : cases) {
        int x, y;
        centre(square(c.id), &x, &y);
        // Samples the middle of the square in the painted buffer, so this checks the drawing as
        // well as the element's stored colour.
        EXPECT_EQ(pixel(x, y), sw_blend(c.on ? NORMAL_ON : NORMAL_OFF, BACKGROUND)) << "square " << c.id;
    }
}

TEST_F(LauncherScreen, StoredLandShadowsOutsideTheChoicesLightsNoneAndQuitWritesThemBack)
{
    ASSERT_TRUE(reg_write_dword("land_shadows", 5));
    startScreen();
    // The three squares stand for the values 0, 1 and 2, so a stored 5 matches none of them.
    for (int id = 8; id <= 10; id++)
        EXPECT_EQ(square(id)->findByName(".normal")->fillColour, NORMAL_OFF) << id;
    // Only the death test's child performs this click. It repeats the test from the start in the
    // same directory, and the parent then reads the registry values there.
    EXPECT_EXIT(click(square(2)), ::testing::ExitedWithCode(0), "");
    int value = 0;
    EXPECT_TRUE(reg_read_dword("land_shadows", &value));
    EXPECT_EQ(value, 5);
}

TEST_F(LauncherScreen, OptionClicksChangeTheSettings)
{
    startScreen();
    // The order matters. Land shadows start at 2, so clicking 8, 9 and 10 gives 0, 1 and then 2
    // again, a real change each time. Square 11 selects low quality, which hides the shadow rows,
    // so it must come after squares 7 to 10; square 12 then restores high.
    struct {
        int id;
        std::function<bool()> changed;
    } const cases[] = {
        {4, [] { return cfg_fullscreen; }},
        {5, [] { return cfg_antialias; }},
        {6, [] { return !cfg_vsync; }},
        {7, [] { return !cfg_object_shadows; }},
        {8, [] { return cfg_land_shadows == 0; }},
        {9, [] { return cfg_land_shadows == 1; }},
        {10, [] { return cfg_land_shadows == 2; }},
        {11, [] { return cfg_gfx_quality == 0; }},
        {12, [] { return cfg_gfx_quality == 1; }},
    };
    for (const auto& c : cases) {
        click(square(c.id));
        EXPECT_TRUE(c.changed()) << "square " << c.id;
        // Vsync and object shadows start on, so one click turns their squares off. The others in
        // the table end up lit.
        bool on = c.id == 6 || c.id == 7 ? false : true;
        EXPECT_EQ(square(c.id)->findByName(".normal")->fillColour, on ? NORMAL_ON : NORMAL_OFF) << c.id;
    }
    // Nothing reaches the registry before Start or Quit.
    EXPECT_EQ(settings_file(registry), "");
}

TEST_F(LauncherScreen, ToggleTwiceRestoresAndLitChoiceStaysLit)
{
    startScreen();
    GuiElement* vsync = square(6);
    // Colours of the square's first three boxes before any click. The second toggle must bring
    // back each of them, not just the setting.
    u32 colours[3];
    for (int i = 0; i < 3; i++)
        colours[i] = vsync->children[i]->fillColour;
    click(vsync);
    EXPECT_FALSE(cfg_vsync);
    EXPECT_EQ(vsync->findByName(".pressed")->fillColour, 0xffee8822u);
    click(vsync);
    EXPECT_TRUE(cfg_vsync);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(vsync->children[i]->fillColour, colours[i]);

    // Unlike the on/off squares, a choice that is already lit is not switched off by another
    // click.
    click(square(12));  // high is already chosen
    EXPECT_EQ(cfg_gfx_quality, 1);
    EXPECT_EQ(square(12)->findByName(".normal")->fillColour, NORMAL_ON);
    EXPECT_EQ(square(11)->findByName(".normal")->fillColour, NORMAL_OFF);
}

TEST_F(LauncherScreen, PressOnOneSquareAndReleaseOnAnotherFiresNothing)
{
    startScreen();
    int x4, y4, x5, y5;
    centre(square(4), &x4, &y4);
    centre(square(5), &x5, &y5);
    // The press and the release land on different squares. Neither setting may change: a command
    // needs both on the same square.
    press(x4, y4);
    release(x5, y5);
    EXPECT_FALSE(cfg_fullscreen);
    EXPECT_FALSE(cfg_antialias);
}

TEST_F(LauncherScreen, LowQualityHidesTheShadowRows)
{
    startScreen();
    // The squares of both rows and their labels (each row's first child made, kept last).
    std::vector<const GuiRect*> areas;
    // The list holds pointers to the elements' own rectangles, not copies, so later scans use
    // whatever the layout holds at that moment.
    for (int id : {7, 8, 9, 10})
        areas.push_back(&square(id)->children[0]->outerRect);
    // Squares 7 and 8 stand for the two rows: 9 and 10 share the row of 8, so their parent would
    // only add the same label again.
    for (int id : {7, 8})
        areas.push_back(&square(id)->parent->children.last()->outerRect);
    // Looks at each pixel of each area and stops at the first that differs from the background. An
    // area without pixels would also count as empty.
    auto areas_are_empty = [&] {
        for (const GuiRect* r : areas)
            for (int y = int(r->top); y < int(r->bottom); y++)
                for (int x = int(r->left); x < int(r->right); x++)
                    if (pixel(x, y) != BACKGROUND)
                        return false;
        return true;
    };
    // Shows that the areas have something drawn in them while the rows are visible; without this
    // the same check after hiding could pass on empty rectangles.
    EXPECT_FALSE(areas_are_empty());

    int x8, y8, x7, y7;
    // The centres are taken while the rows are still shown, for the clicks on the hidden squares
    // further down.
    centre(square(8), &x8, &y8);
    centre(square(7), &x7, &y7);
    click(square(11));
    // The fixture's input pass does not paint, so the buffer has to be painted again before its
    // pixels are checked.
    paint();
    EXPECT_TRUE(areas_are_empty());
    // Where the squares were, clicks fire nothing.
    press(x8, y8);
    release(x8, y8);
    press(x7, y7);
    release(x7, y7);
    // Both still hold their defaults. Had the hidden squares taken the clicks, these would be 0
    // and false.
    EXPECT_EQ(cfg_land_shadows, 2);
    EXPECT_TRUE(cfg_object_shadows);

    // Shown again, the squares are in their normal state even after a press left one pressed.
    press(x8, y8);
    click(square(12));
    for (int id : {7, 8, 9, 10}) {
        EXPECT_FALSE(square(id)->findByName(".normal")->isHidden()) << id;
        EXPECT_TRUE(square(id)->findByName(".pressed")->isHidden()) << id;
    }
}

TEST_F(LauncherScreen, QuitSavesUnchangedSettingsAndExitsWithZero)
{
    startScreen();
    // The click runs only in the child. The parent has written nothing to the registry itself, so
    // the values read below come from the save made on Quit.
    EXPECT_EXIT(click(square(2)), ::testing::ExitedWithCode(0), "");
    int flags = 0, shadows = 0;
    EXPECT_TRUE(reg_read_dword("flags", &flags));
    // Vsync (4) and object shadows (8) are on by default, so the flags are 12.
    EXPECT_EQ(flags, 4 | 8);
    EXPECT_TRUE(reg_read_dword("land_shadows", &shadows));
    EXPECT_EQ(shadows, 2);
    char quality[32] = {};
    EXPECT_TRUE(reg_read_string("gfx_quality", quality, sizeof quality));
    EXPECT_STREQ(quality, "high");
}

TEST_F(LauncherScreen, StartSavesAndStartsTheGameFromTheProgramDirectory)
{
    std::string program = folder("program");
    write_text_file(program + "/game", "#!/bin/sh\necho \"$# $0\" > \"$(dirname \"$0\")/ran.tmp\"\n"
                    "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran\"\n", true);
    startScreen();  // the font comes from the build's program directory
    // Changed only after the screen is built, since the program folder made here holds no font.
    snprintf(app_dir, sizeof app_dir, "%s/", program.c_str());
    // Runs in the parent and again in the child, so the child saves fullscreen along with the
    // defaults: 1 | 4 | 8 = 13.
    click(square(4));
    EXPECT_EXIT(click(square(1)), ::testing::ExitedWithCode(0), "");
    // The game outlives the launcher that started it, so the child may have exited before the
    // script has written its file.
    ASSERT_TRUE(wait_for_file(program + "/ran"));
    // No arguments; the program "game" in the program directory.
    EXPECT_EQ(read_text_file(program + "/ran"), "0 " + program + "/game\n");
    int flags = 0;
    EXPECT_TRUE(reg_read_dword("flags", &flags));
    EXPECT_EQ(flags, 1 | 4 | 8);
}

// The launcher carries on after these boxes, so they are not captioned as fatal errors.
TEST_F(LauncherScreen, StartWithoutTheGameNamesTheProgramFileAndStaysOpen)
{
    std::string program = folder("program");
    startScreen();
    snprintf(app_dir, sizeof app_dir, "%s/", program.c_str());
    // The title appears as the caption in the stderr text checked below. It is a global, so it is
    // cleared again once the output has been captured.
    app_title = "Quenmoor Launcher";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Clicked in this process and not in a death test: with no game to start, the click must
    // return and leave the screen open.
    click(square(1));
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    app_title = "";
    // The message goes to both streams, but only the stderr line carries the caption in brackets.
    EXPECT_NE(out.find("can't start " + program + "/game\n"), std::string::npos) << out;
    EXPECT_NE(err.find("[Quenmoor Launcher] can't start " + program + "/game\n"), std::string::npos) << err;
    EXPECT_TRUE(launcher_screen);
    int flags = 0;
    EXPECT_TRUE(reg_read_dword("flags", &flags));  // saved before the start was tried
}

TEST_F(LauncherScreen, SettingsThatCannotBeStoredAreReportedOnQuitAndStart)
{
    // A registry folder that cannot be made: its parent is a file.
    write_text_file(dir + "/not_a_folder", "", false);
    // Replaces the directory SetUp chose, before startScreen reads the settings. The next test's
    // SetUp sets it again.
    setenv("QUENMOOR_REGISTRY_DIR", (dir + "/not_a_folder/registry").c_str(), 1);
    startScreen();
    app_title = "Quenmoor Launcher";
    // The expected text is a regular expression matched against the child's stderr, so the
    // brackets and full stops are escaped. The exit code stays 0 even though the save failed.
    EXPECT_EXIT(click(square(2)), ::testing::ExitedWithCode(0),
                "\\[Quenmoor Launcher\\] The options could not be saved\\.");
    // With an empty program folder Start fails and control comes back here, so the captured text
    // can be read in the same process.
    snprintf(app_dir, sizeof app_dir, "%s/", folder("program").c_str());  // no game to start
    ::testing::internal::CaptureStderr();
    click(square(1));
    std::string err = ::testing::internal::GetCapturedStderr();
    app_title = "";
    EXPECT_NE(err.find("[Quenmoor Launcher] The options could not be saved.\n"), std::string::npos) << err;
}

TEST_F(LauncherScreen, VisitSiteOpensTheAddressAndSavesNothing)
{
    std::string bin = folder("bin");
    write_text_file(bin + "/xdg-open", "#!/bin/sh\necho \"$@\" > \"" + bin + "/opened.tmp\"\nmv \"" + bin +
                    "/opened.tmp\" \"" + bin + "/opened\"\n", true);
    std::string path = bin + ":" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    startScreen();
    click(square(3));
    ASSERT_TRUE(wait_for_file(bin + "/opened"));
    // The address must be the only argument, since the script writes all of them on one line.
    EXPECT_EQ(read_text_file(bin + "/opened"), std::string(LAUNCHER_SITE_URL) + "\n");
    EXPECT_TRUE(launcher_screen);
    EXPECT_EQ(settings_file(registry), "");
}

TEST_F(LauncherScreen, ClosingTheWindowEndsTheLoopWithoutSaving)
{
    startScreen();
    // Leaves a changed setting unsaved, so the empty registry at the end shows that closing did
    // not store it.
    click(square(4));
    // A second window of the same class is closed instead of the fixture's, which later tests
    // still use. Its destruction goes through the same window procedure.
    HWND window = CreateWindowExA(0, "QuenmoorLauncherWindow", "second", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                  nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(window);
    // The quit request is already there when the loop starts, so the loop must notice it and
    // return.
    launcher_loop(window);
    EXPECT_TRUE(quit_requested);
    EXPECT_EQ(settings_file(registry), "");
}

TEST(LauncherBuffer, SizesAreAtLeastOnePixelAndUnchangedSizesAreSkipped)
{
    ::testing::internal::CaptureStdout();
    // 0 x 0 becomes 1 x 1, the second call asks for that same size and prints nothing, and 0 x 7
    // becomes 1 x 7. That makes two lines of output and a buffer of 7 pixels.
    resize_screen_buffer(0, 0);
    resize_screen_buffer(1, 1);
    resize_screen_buffer(0, 7);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "resized screen buffer to 1x1\nresized screen buffer to 1x7\n");
    EXPECT_EQ(screen_buffer.size(), 7);
}

TEST(LauncherBuffer, ShutdownLeavesNoSizeSoTheNextBufferIsMadeAgain)
{
    ::testing::internal::CaptureStdout();
    resize_screen_buffer(3, 2);
    // Frees the buffer. If the size 3 x 2 were still remembered, the next call would be skipped as
    // unchanged and leave no buffer to draw into.
    launcher_shutdown();
    resize_screen_buffer(3, 2);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "resized screen buffer to 3x2\nclosing...\nclosed all systems\nresized screen buffer to 3x2\n");
    EXPECT_EQ(screen_buffer.size(), 6);
}

TEST_F(LauncherScreen, MissingFontIsFatal)
{
    std::string program = folder("program");
    // The new folder has no font.tga, so building the screen must end the process with code 100.
    snprintf(app_dir, sizeof app_dir, "%s/", program.c_str());
    EXPECT_EXIT(launcher_gui_init(), ::testing::ExitedWithCode(100), "can't load font from font.tga");
}

TEST_F(LauncherScreen, WindowClassThatCannotBeRegisteredEndsWithFailure)
{
    // The fixture's window already registered the class, so registering it again fails.
    EXPECT_EXIT(register_launcher_class(nullptr), ::testing::ExitedWithCode(1), "");
}
