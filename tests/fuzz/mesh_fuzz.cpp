// .r3d mesh files through the mesh cache: parsed, then their buffers made on the device.
#include "fuzz_device.h"
#include "fuzz_support.h"
#include "korv/meshCache.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init("mesh");
    fuzz::init_device();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_input("mesh.r3d", data, size);
    fuzz::refusing_fatal_errors([] { unload_mesh(load_mesh("mesh.r3d", true)); });
    return 0;
}
