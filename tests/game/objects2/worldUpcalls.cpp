// Generation calls these on the game; the world runs here have no camera to place and draw no tiles.
#include "korv/timer.h"
#include "world/hmUpcalls.h"

void set_camera_pos(float4) {}
void add_building_tile(const GroundCell*, int, int) {}

// Generation times its work; the timer needs its rate before the first conversion.
static const bool timer_ready = (timer_init(), true);
