// DDS files through the header reader and the shared texture cache, on the device.
#include "fuzz_device.h"
#include "fuzz_support.h"
#include "korv/dds.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init("dds");
    fuzz::init_device();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DdsInfo info;
    (void)read_dds_header(data, size, &info);
    fuzz::write_input("texture.dds", data, size);
    fuzz::refusing_fatal_errors([] {
        if (Texture* t = load_texture("texture.dds", false)) unload_texture(t);
    });
    return 0;
}
