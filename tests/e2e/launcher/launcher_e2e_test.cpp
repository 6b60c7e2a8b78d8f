// The real launcher under its own X server: it shows its window, paints the options screen, and ends
// with exit code 0 on a click on Quit or Start (which starts the game beside it) or on Alt+F4.
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "launcher/swrender.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

// The renderer library reads the program's screen size; this test uses only its blend.
int screen_width = 0, screen_height = 0;

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& output)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
}

// The exit code, or -1 when the process did not end within the time (it is then killed).
int wait_exit(pid_t pid, int seconds)
{
    for (int i = 0; i < seconds * 50; i++) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string command_output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

pid_t xvfb_pid = -1;

class LauncherProgram : public ::testing::Test {
protected:
    std::string dir, program, registry, log;
    pid_t launcher = -1;
    unsigned long window = 0;

    // One X server for the suite, on a display it picks itself. -noreset: between two tests the server has no
    // client left, and one that resets then refuses the next test's first connection while it starts over.
    static void SetUpTestSuite()
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::string fd = std::to_string(fds[1]);
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), &fd[0],
                        const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1024x768x24"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-noreset"),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        ASSERT_EQ(posix_spawnp(&xvfb_pid, "Xvfb", &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes the number and its newline separately: closing the pipe between the two kills it.
        char number[16] = {};
        size_t n = 0;
        while (n < sizeof number - 1 && !strchr(number, '\n')) {
            ssize_t got = read(fds[0], number + n, sizeof number - 1 - n);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            n += size_t(got);
        }
        close(fds[0]);
        ASSERT_TRUE(strchr(number, '\n')) << "Xvfb did not start";
        std::string display = ":" + std::string(number, strcspn(number, "\n"));
        setenv("DISPLAY", display.c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        if (xvfb_pid > 0) {
            kill(xvfb_pid, SIGTERM);
            waitpid(xvfb_pid, nullptr, 0);
            xvfb_pid = -1;
        }
    }

    void SetUp() override
    {
        prepare(true);
        launch();
        std::string id = command_output("timeout 20 xdotool search --sync --onlyvisible --name 'Quenmoor Launcher'");
        window = strtoul(id.c_str(), nullptr, 10);
        ASSERT_NE(window, 0u) << "no launcher window; log:\n" << read_file(log);
    }

    // A program directory of its own: a copy of pirnel, the font unless left out, and a stand-in game
    // that records how it was started.
    void prepare(bool withFont)
    {
        ASSERT_GT(xvfb_pid, 0);
        std::string name = testing::TempDir() + "qm_launcher_e2e_XXXXXX";
        dir = mkdtemp(name.data());
        program = dir + "/program";
        registry = dir + "/registry";
        log = dir + "/pirnel.log";
        fs::create_directories(program);
        fs::create_directories(registry);
        fs::copy_file(std::string(QM_TEST_RUN_DIR) + "/pirnel", program + "/pirnel");
        if (withFont)
            fs::copy_file(std::string(QM_TEST_RUN_DIR) + "/font.tga", program + "/font.tga");
        std::ofstream(program + "/game") << "#!/bin/sh\necho \"$# $0\" > \"" << dir << "/ran.tmp\"\nmv \"" << dir
                                         << "/ran.tmp\" \"" << dir << "/ran\"\n";
        chmod((program + "/game").c_str(), 0755);
        setenv("QUENMOOR_REGISTRY_DIR", registry.c_str(), 1);
        setenv("QUENMOOR_NONINTERACTIVE", "1", 1);
        unsetenv("SDL_VIDEODRIVER");  // the launcher's window goes to the suite's X server
    }

    void launch()
    {
        launcher = spawn({program + "/pirnel"}, log);
        ASSERT_GT(launcher, 0);
    }

    void TearDown() override
    {
        if (launcher > 0 && waitpid(launcher, nullptr, WNOHANG) == 0) {
            kill(launcher, SIGKILL);
            waitpid(launcher, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    void clickAt(int x, int y)
    {
        std::string command = "xdotool mousemove --window " + std::to_string(window) + " " + std::to_string(x) +
                              " " + std::to_string(y) + " sleep 0.2 click 1";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    std::string settings() { return read_file(registry + "/SOFTWARE/Ostrevane Games/Quenmoor/values.reg"); }

    // The window's pixels as 0xRRGGBB, rows top to bottom; empty when they cannot be read.
    std::vector<u32> grab(int* w, int* h)
    {
        std::vector<u32> pixels;
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return pixels;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, Window(window), &attributes)) {
            *w = attributes.width;
            *h = attributes.height;
            if (XImage* image = XGetImage(display, Window(window), 0, 0, unsigned(*w), unsigned(*h), AllPlanes,
                                          ZPixmap)) {
                for (int y = 0; y < *h; y++)
                    for (int x = 0; x < *w; x++)
                        pixels.push_back(u32(XGetPixel(image, x, y)) & 0xffffff);
                XDestroyImage(image);
            }
        }
        XCloseDisplay(display);
        return pixels;
    }
};

}  // namespace

TEST_F(LauncherProgram, ShowsTheOptionsScreenAndQuitSavesTheSettings)
{
    // Wait for the first paint.
    int w = 0, h = 0;
    std::vector<u32> pixels;
    const u32 background = sw_blend(0xff222222, 0) & 0xffffff;
    for (int i = 0; i < 100; i++) {
        pixels = grab(&w, &h);
        if (pixels.size() == 640u * 480u && pixels[240 * 640 + 5] == background)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    std::vector<u8> rgb;
    for (u32 p : pixels) {
        rgb.push_back(u8(p >> 16));
        rgb.push_back(u8(p >> 8));
        rgb.push_back(u8(p));
    }
    stbi_write_png((testing::TempDir() + "launcher_e2e.png").c_str(), w, h, 3, rgb.data(), w * 3);

    EXPECT_EQ(pixels[240 * 640 + 5], background);
    // The option squares at the right ends of the rows: Fullscreen off, VSync on.
    EXPECT_EQ(pixels[128 * 640 + 423], sw_blend(0xff000000, background) & 0xffffff);
    EXPECT_EQ(pixels[168 * 640 + 423], sw_blend(0xffaa4411, background) & 0xffffff);
    // The title is white text.
    int white = 0;
    for (int y = 16; y < 80; y++)
        for (int x = 0; x < 640; x++)
            white += pixels[y * 640 + x] == 0xffffff;
    EXPECT_GT(white, 500);

    clickAt(100, 400);  // Quit
    EXPECT_EQ(wait_exit(launcher, 10), 0);
    launcher = -1;
    std::string out = read_file(log);
    EXPECT_NE(out.find("app path: '" + program + "/'"), std::string::npos) << out;
    EXPECT_NE(out.find("closed all systems"), std::string::npos) << out;
    std::string values = settings();
    EXPECT_NE(values.find("\"flags\"=dword:0000000c"), std::string::npos) << values;
    EXPECT_NE(values.find("\"gfx_quality\"=\"high\""), std::string::npos) << values;
    EXPECT_FALSE(fs::exists(dir + "/ran"));
}

TEST_F(LauncherProgram, StartSavesAndStartsTheGameBesideIt)
{
    clickAt(423, 128);  // Fullscreen on
    clickAt(540, 400);  // Start
    EXPECT_EQ(wait_exit(launcher, 10), 0);
    launcher = -1;
    for (int i = 0; i < 250 && !fs::exists(dir + "/ran"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_file(dir + "/ran"), "0 " + program + "/game\n");
    EXPECT_NE(settings().find("\"flags\"=dword:0000000d"), std::string::npos) << settings();
}

TEST_F(LauncherProgram, AltF4ClosesWithoutSaving)
{
    clickAt(423, 128);  // a change that must not reach the registry
    std::string command = "xdotool mousemove --window " + std::to_string(window) + " 320 240 key alt+F4";
    ASSERT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(wait_exit(launcher, 10), 0);
    launcher = -1;
    EXPECT_EQ(settings(), "");
}

namespace {

class LauncherProgramWithoutFont : public LauncherProgram {
protected:
    void SetUp() override
    {
        prepare(false);
        launch();
    }
};

}  // namespace

TEST_F(LauncherProgramWithoutFont, EndsThroughTheFatalPathWithItsShutdown)
{
    EXPECT_EQ(wait_exit(launcher, 10), 100);
    launcher = -1;
    std::string out = read_file(log);
    EXPECT_NE(out.find("ERROR: can't load font from font.tga"), std::string::npos) << out;
    EXPECT_NE(out.find("closed all systems"), std::string::npos) << out;
    EXPECT_EQ(settings(), "");
}

namespace {

// A video driver that does not exist: the window layer cannot start.
class LauncherProgramWithoutVideo : public LauncherProgram {
protected:
    void SetUp() override
    {
        prepare(true);
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        launch();
        unsetenv("SDL_VIDEODRIVER");
    }
};

// No display server named at all, as in a console session: SDL would fall back to running unseen.
class LauncherProgramWithoutDisplay : public LauncherProgram {
protected:
    void SetUp() override
    {
        prepare(true);
        std::string display = getenv("DISPLAY");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        launch();
        setenv("DISPLAY", display.c_str(), 1);
    }
};

}  // namespace

// A start that fails before the window exists ends with code 1, as a class that cannot be registered
// does, instead of waiting forever.
TEST_F(LauncherProgramWithoutVideo, EndsWithAFailureInsteadOfWaitingForever)
{
    EXPECT_EQ(wait_exit(launcher, 10), 1);
    launcher = -1;
    std::string out = read_file(log);
    EXPECT_NE(out.find("can't create the launcher window"), std::string::npos) << out;
}

TEST_F(LauncherProgramWithoutDisplay, SaysSoAndEndsWithAFailure)
{
    EXPECT_EQ(wait_exit(launcher, 10), 1);
    launcher = -1;
    std::string out = read_file(log);
    EXPECT_NE(out.find("win32: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos) << out;
    EXPECT_NE(out.find("can't create the launcher window"), std::string::npos) << out;
    EXPECT_EQ(settings(), "");
}
