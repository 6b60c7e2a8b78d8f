// TGA images through load_tga: every input is an image of the size its header gives, or a false answer.
#include "cont/qz_dynArray.h"
#include "fuzz_support.h"
#include "korv/tga.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init("tga");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_input("image.tga", data, size);
    int width = 0, height = 0;
    DynArray<u32> pixels;
    if (load_tga("image.tga", &width, &height, &pixels) && pixels.size() != width * height)
        fuzz::fail("tga", "the pixel count differs from the header's size");
    return 0;
}
