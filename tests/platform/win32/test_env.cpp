// The settings ctest passes to the suite, also for a run started by hand (a setting made outside
// wins): SDL's offscreen driver, no modal boxes, and the program directory with the loadable libraries.
#include <cstdlib>

static const bool test_env_ready = [] {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("QUENMOOR_NONINTERACTIVE", "1", 0);
  setenv("QM_RUN_DIR", QM_TEST_RUN_DIR, 0);
  return true;
}();
