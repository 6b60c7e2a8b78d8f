#pragma once
#include "world/hmErosion.h"

// Plain droplet erosion with the same draws, heights, colours and statistics as hm_erode (without its
// loading screens and log lines).
ErosionStats reference_erode(unsigned count, const ErosionParams* p);
