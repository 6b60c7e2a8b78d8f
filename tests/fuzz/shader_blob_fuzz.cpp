// Compiled shader blobs: the blob reader, the listing, and the device making a shader from a whole blob.
#include <cstring>
#include <vector>

#include "d3dcompiler.h"
#include "fuzz_device.h"
#include "fuzz_support.h"
#include "korv/d3d_device.h"
#include "shader_blob.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init("shader_blob");
    fuzz::init_device();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ID3DBlob* listing = nullptr;
    if (SUCCEEDED(D3DDisassemble(data, size, 0, nullptr, &listing))) listing->Release();
    shader_blob::View view;
    if (shader_blob::parse(data, size, view) != shader_blob::ParseError::NONE) return 0;
    // The device reads a blob as Direct3D reads bytecode: DWORD-aligned, its length from its header.
    std::vector<DWORD> code((size + 3) / 4);
    std::memcpy(code.data(), data, size);
    if (view.stage == shader_blob::STAGE_VERTEX) {
        IDirect3DVertexShader9* vs = nullptr;
        if (SUCCEEDED(d3d->CreateVertexShader(code.data(), &vs))) vs->Release();
    } else {
        IDirect3DPixelShader9* ps = nullptr;
        if (SUCCEEDED(d3d->CreatePixelShader(code.data(), &ps))) ps->Release();
    }
    return 0;
}
