// Counters and fault injection for tests (d3d9_testing.h).
#include <cstdio>

#include "d3d9_gl_local.h"

namespace d3d9gl {

D3D9Stats stats;

// One count per D3D9Fault, indexed by the enum's integer value, which must therefore stay within 0
// to 3.
int pending_faults[4] = {};
bool lost = false;
bool busy = false;
Device* current_device = nullptr;

// Uses up one pending fault: after d3d9_fail_next(fault, 2), two calls return true and the third
// returns false.
bool take_fault(D3D9Fault fault) {
    int& n = pending_faults[int(fault)];
    if (n <= 0) return false;
    --n;
    return true;
}

bool simulated_loss() { return lost; }
bool queries_busy() { return busy; }
void register_device(Device* device) { current_device = device; }
// Clears the pointer only while it still names this device, so unregistering an older device
// leaves a newer registration in place.
void unregister_device(Device* device) {
    if (current_device == device) current_device = nullptr;
}

void log_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("d3d9: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

HRESULT refuse(HRESULT code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("d3d9: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, " (code 0x%08X)\n", unsigned(code));
    va_end(args);
    return code;
}

}  // namespace d3d9gl

using namespace d3d9gl;

const D3D9Stats& d3d9_stats() { return stats; }
void d3d9_reset_stats() { stats = D3D9Stats{}; }
// Replaces the pending count instead of adding to it; a count of 0 cancels the fault.
void d3d9_fail_next(D3D9Fault fault, int count) { pending_faults[int(fault)] = count; }

void d3d9_set_device_lost(bool value) {
    // lossEnded() runs only on the change from lost to not lost, and before the flag is written,
    // so simulated_loss() still returns true during the call.
    if (lost && !value && current_device) current_device->lossEnded();
    lost = value;
}

void d3d9_set_queries_busy(bool value) { busy = value; }

void d3d9_clear_faults() {
    for (int& n : pending_faults) n = 0;
    lost = false;
    busy = false;
}

int d3d9_live_default_resources() { return current_device ? current_device->liveDefaultResources() : 0; }
