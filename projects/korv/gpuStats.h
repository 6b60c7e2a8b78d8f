#pragma once
// The GPU's activity in percent for the statistics overlay, read through the display library
// ("atiadlxx.dll", else "atiadlxy.dll") when one is present and starts.

// Loads and starts the library; true when usable (at once when already loaded).
bool gpu_stats_init();
// False when the library is not loaded or the reading fails; else the percent (when percent is set).
bool gpu_get_activity(int* percent);
// Stops and unloads the library.
void gpu_stats_close();
// The library's memory callback: blocks from operator new, never freed.
void* adl_alloc(int size);
