// A device on a hidden window, with shaders compiled from HLSL and read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d9.h"
#include "d3d9_testing.h"
#include "d3dcompiler.h"

template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T** operator&() {
        reset();
        return &p;
    }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

// Compiles one entry point; fails the test with the compiler's messages.
std::vector<uint8_t> compile_hlsl(const std::string& source, const char* entry, const char* profile);

class DeviceTest : public ::testing::Test {
protected:
    static constexpr UINT WIDTH = 64, HEIGHT = 48;

    void SetUp() override;
    void TearDown() override;

    IDirect3DVertexShader9* vertexShader(const std::string& hlsl);
    IDirect3DPixelShader9* pixelShader(const std::string& hlsl);
    // Both shaders of one source (entry points vsh and psh), set on the device.
    void useShaders(const std::string& hlsl);
    IDirect3DVertexDeclaration9* declaration(std::vector<D3DVERTEXELEMENT9> elements);
    IDirect3DVertexBuffer9* vertexBuffer(const void* data, UINT bytes);
    IDirect3DIndexBuffer9* indexBuffer(const std::vector<uint16_t>& indices);
    // A render-target texture and its level 0.
    IDirect3DTexture9* renderTarget(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface);
    IDirect3DTexture9* managedTexture(UINT width, UINT height, D3DFORMAT format, const void* texels, UINT rowBytes);
    // Read back a render-target surface (bytes per pixel of its format, rows top first, tightly packed).
    std::vector<uint8_t> readBack(IDirect3DSurface9* surface);
    std::vector<uint32_t> readBackArgb(IDirect3DSurface9* surface);
    std::vector<float> readBackFloats(IDirect3DSurface9* surface);
    // A full-screen quad as two triangles of POSITION float3 through DrawPrimitiveUP.
    void drawQuad(float x0, float y0, float x1, float y1, float z = 0.0f);

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::vector<IUnknown*> owned;  // released at tear-down, newest first
};
