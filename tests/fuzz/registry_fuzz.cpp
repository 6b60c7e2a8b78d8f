// The settings key's file of values, as the programs read and write it: whatever the file holds, writing
// one value leaves what the other values read as unchanged.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "korv/paths.h"
#include "korv/registry.h"

namespace {

const char* const NAMES[] = {"flags", "land_shadows", "gfx_quality"};

struct Reading {
    bool found = false;
    uint32_t type = 0;
    std::string bytes;
    bool operator!=(const Reading& o) const { return found != o.found || type != o.type || bytes != o.bytes; }
};

Reading read_value(const char* name) {
    Reading r;
    char data[512];
    uint32_t size = sizeof data;
    r.found = reg_read_value(name, &r.type, data, &size);
    if (r.found) r.bytes.assign(data, size);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init("registry");
    const std::string root = std::string(app_dir) + "registry";
    std::filesystem::create_directories(root + "/SOFTWARE/Ostrevane Games/Quenmoor");
    setenv("QUENMOOR_REGISTRY_DIR", root.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_input("registry/SOFTWARE/Ostrevane Games/Quenmoor/values.reg", data, size);
    Reading before[3];
    for (int i = 0; i < 3; ++i) before[i] = read_value(NAMES[i]);
    if (!reg_write_dword("fuzz_probe", 1)) return 0;
    for (int i = 0; i < 3; ++i)
        if (read_value(NAMES[i]) != before[i]) fuzz::fail("registry", "writing a value changed another one");
    return 0;
}
