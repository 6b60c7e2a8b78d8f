// The launcher's entry: opens the options window and runs it until it is closed, Start or Quit.
#include <cstdlib>

#include "korv/input.h"
#include "korv/log.h"
#include "korv/paths.h"
#include "korv/timer.h"
#include "launcher/launcher.h"

namespace {

const int CLIENT_W = 640, CLIENT_H = 480;
const DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    app_title = "Quenmoor Launcher";
    set_shutdown_routine(launcher_shutdown);
    if (!get_module_dir(app_dir, sizeof app_dir))
        app_dir[0] = 0;
    log_line("app path: '%s'", app_dir);
    timer_init();
    int64_t start = get_ticks();
    register_launcher_class(instance);

    RECT work;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        work.left = work.top = 0;
        work.right = GetSystemMetrics(SM_CXSCREEN);
        work.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    RECT wr;
    wr.left = work.left + (work.right - CLIENT_W - work.left) / 2;
    wr.top = work.top + (work.bottom - CLIENT_H - work.top) / 2;
    wr.right = wr.left + CLIENT_W;
    wr.bottom = wr.top + CLIENT_H;
    AdjustWindowRectEx(&wr, WINDOW_STYLE, FALSE, WS_EX_APPWINDOW);
    log_line("wr: %d %d %d %d", int(wr.left), int(wr.top), int(wr.right), int(wr.bottom));
    HWND window = CreateWindowExA(WS_EX_APPWINDOW, "QuenmoorLauncherWindow", app_title, WINDOW_STYLE, wr.left,
                                  wr.top, wr.right - wr.left, wr.bottom - wr.top, nullptr, nullptr, instance,
                                  nullptr);
    // Without a window no message would ever end the loop; a start that fails before anything runs
    // ends as a failed class registration does (the window layer has said why, "no display: ..." say).
    if (!window) {
        log_line("can't create the launcher window (error %u)", unsigned(GetLastError()));
        exit(1);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    input_init(window);
    launcher_gui_init();
    log_line("total start-up time: %d ms", int(ticks_to_ms(get_ticks() - start)));
    launcher_loop(window);
    launcher_shutdown();
    return 0;
}
