// Direct3D formats as OpenGL stores them, and the level geometry of the lock and upload paths.
#include <algorithm>

#include "d3d9_gl_local.h"

namespace d3d9gl {

namespace {

constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE;
constexpr GLenum DXT1 = 0x83F1, DXT3 = 0x83F2, DXT5 = 0x83F3;  // EXT_texture_compression_s3tc

// A8R8G8B8 is the dword 0xAARRGGBB, bytes B, G, R, A in memory: GL's BGRA order. Direct3D samples the
// channels a format lacks as 1 (R16F reads (r, 1, 1, 1)), so those get swizzled to ONE.
const FormatInfo FORMATS[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {R, G, B, A}, true, false},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {R, G, B, ONE}, true, false},
    {D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, 0, {R, G, ONE, ONE}, true, false},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 0, {R, ONE, ONE, ONE}, true, false},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 0, {R, G, ONE, ONE}, true, false},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 0, {R, G, B, A}, true, false},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, 0, {R, ONE, ONE, ONE}, true, false},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, 8, 0, {R, G, ONE, ONE}, true, false},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 0, {R, G, B, A}, true, false},
    {D3DFMT_DXT1, DXT1, 0, 0, 0, 8, {R, G, B, A}, false, false},
    {D3DFMT_DXT3, DXT3, 0, 0, 0, 16, {R, G, B, A}, false, false},
    {D3DFMT_DXT5, DXT5, 0, 0, 0, 16, {R, G, B, A}, false, false},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0, {R, G, B, A}, false, true},
};

}  // namespace

const FormatInfo* find_format(D3DFORMAT format) {
    for (const FormatInfo& f : FORMATS)
        if (f.format == format) return &f;
    return nullptr;
}

UINT level_size(UINT size, UINT level) { return std::max(1u, size >> level); }

UINT row_bytes(const FormatInfo& f, UINT width) {
    return f.blockBytes ? std::max(1u, (width + 3) / 4) * f.blockBytes : width * f.bytesPerPixel;
}

UINT row_count(const FormatInfo& f, UINT height) { return f.blockBytes ? std::max(1u, (height + 3) / 4) : height; }

// 16 bytes of padding make code that assumes a tight pitch show; it stays a whole number of pixels.
UINT lock_pitch(const FormatInfo& f, UINT width) { return f.blockBytes ? row_bytes(f, width) : row_bytes(f, width) + 16; }

}  // namespace d3d9gl
