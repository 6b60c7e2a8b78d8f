// A program's window and message loop, from start to exit code, as the programs run it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "win32.h"
#include "win32_sdl.h"

namespace {

// What happens on the third pass of the loop: the program destroys its own window, SDL asks for
// the window to close, or the process gets SIGTERM. All are expected to reach WM_DESTROY and so
// WM_QUIT.
enum class Ending { QuitMessage, CloseRequest, Terminate };

// WM_CLOSE is left to the default procedure, which destroys the window. The WM_DESTROY that
// follows posts the quit that ends the loop.
LRESULT CALLBACK program_proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, message, wParam, lParam);
}

// The shape of both programs' entries: window, loop until WM_QUIT, exit code 0.
int run_program(Ending ending) {
  alarm(10);  // a loop that never ends fails the test instead of hanging it
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = program_proc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "ProgramWindow";
  // The exit codes tell the failures apart: 1 for no class, 2 for no window, 3 for a quit with the
  // window still alive.
  if (!RegisterClassA(&wc)) return 1;
  HWND w = CreateWindowExA(WS_EX_APPWINDOW, "ProgramWindow", "program", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                           nullptr, nullptr, nullptr, nullptr);
  if (!w || !win32_sdl_window(w)) return 2;
  ShowWindow(w, SW_SHOWNORMAL);
  int passes = 0;
  bool quit = false;
  while (!quit) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        // The rest of the queue is still emptied after the quit. WM_QUIT itself belongs to no
        // window and is not dispatched.
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // By the third pass the start-up messages have been handled. The equality makes the ending
    // happen once.
    if (++passes == 3) {
      switch (ending) {
        case Ending::QuitMessage:
          DestroyWindow(w);
          break;
        case Ending::CloseRequest: {
          SDL_Event e = {};
          e.type = SDL_WINDOWEVENT;
          e.window.event = SDL_WINDOWEVENT_CLOSE;
          e.window.windowID = SDL_GetWindowID(win32_sdl_window(w));
          SDL_PushEvent(&e);
          break;
        }
        case Ending::Terminate:
          raise(SIGTERM);
          break;
      }
    }
    SDL_Delay(1);
  }
  return IsWindow(w) ? 3 : 0;
}

class ProgramLoop : public ::testing::TestWithParam<Ending> {};

TEST_P(ProgramLoop, EndsCleanlyWithExitCodeZero) {
  // This style runs the test program afresh for the child instead of only forking, so the child
  // does not inherit SDL's state. The alarm and the signal also stay within the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(run_program(GetParam())), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramLoop,
                         ::testing::Values(Ending::QuitMessage, Ending::CloseRequest, Ending::Terminate));

}  // namespace
