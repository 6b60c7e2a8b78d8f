// Shader cache files through create_shader without a compiler, so the cache file is the only source: its
// names, then both shaders made on the device.
#include "fuzz_device.h"
#include "fuzz_support.h"
#include "korv/d3d_shaders.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init("shader_cache");
    fuzz::init_device();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_input("cache/fuzz.sh.cache", data, size);
    fuzz::refusing_fatal_errors([] { release_shader(create_shader("fuzz.sh", nullptr)); });
    return 0;
}
