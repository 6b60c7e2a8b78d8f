// Orientation, colour order and texel-exact passes of the device.
#include <random>

#include "d3d9_fixture.h"

// Checks every pixel of the target, so a flipped axis, a shift by one pixel or swapped colour
// channels all fail.
TEST_F(DeviceTest, quad_in_top_left_reads_back_top_left_with_vertex_colour_order) {
    struct Vertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    // The four bytes differ (alpha 0x80, red 0x10, green 0x20, blue 0x30), so any exchange of
    // channels changes the value read back.
    const D3DCOLOR c = 0x80102030;
    // The top-left quarter of clip space: x in [-1, 0], y in [0, 1] (y up in clip space, row 0 at the top).
    const Vertex v[] = {{-1, 0, 0, c}, {-1, 1, 0, c}, {0, 0, 0, c}, {0, 1, 0, c}};
    IDirect3DSurface9* rt = nullptr;
    renderTarget(WIDTH, HEIGHT, D3DFMT_A8R8G8B8, &rt);
    device->SetRenderTarget(0, rt);
    useShaders(R"(
struct V { float4 p : POSITION; float4 c : COLOR0; };
V vsh(float3 p : POSITION, float4 c : COLOR0) { V o; o.p = float4(p, 1); o.c = c; return o; }
float4 psh(float4 c : COLOR0) : COLOR0 { return c; }
)");
    // The offsets follow Vertex: three floats fill bytes 0 to 11, the colour starts at 12, and the
    // stride is 16.
    device->SetVertexDeclaration(declaration({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}}));
    device->SetStreamSource(0, vertexBuffer(v, sizeof v), 0, sizeof(Vertex));
    // Without culling the result does not depend on the winding of the strip.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    std::vector<uint32_t> px = readBackArgb(rt);
    for (UINT y = 0; y < HEIGHT; ++y)
        for (UINT x = 0; x < WIDTH; ++x) {
            // Clip x = 0 maps to 32 and clip y = 0 to 24. Direct3D 9 puts pixel centres on whole
            // numbers and leaves out right and bottom edges, so columns 0 to 31 and rows 0 to 23
            // are covered.
            bool inside = x < WIDTH / 2 && y < HEIGHT / 2;
            ASSERT_EQ(px[y * WIDTH + x], inside ? c : 0xFF000000u) << x << "," << y;
        }
}

TEST_F(DeviceTest, full_screen_copy_pass_reproduces_every_texel) {
    // The fixed seed gives the same picture on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<uint32_t> src(WIDTH * HEIGHT);
    for (uint32_t& t : src) t = rng();
    IDirect3DTexture9* tex = managedTexture(WIDTH, HEIGHT, D3DFMT_A8R8G8B8, src.data(), WIDTH * 4);
    IDirect3DSurface9* rt = nullptr;
    renderTarget(WIDTH, HEIGHT, D3DFMT_A8R8G8B8, &rt);
    device->SetRenderTarget(0, rt);
    // The image passes' mapping: clip to texture coordinates with half a texel of offset (c16).
    useShaders(R"(
float4 map : register(c16);
sampler2D image : register(s0);
struct V { float4 p : POSITION; float2 t : TEXCOORD0; };
V vsh(float3 p : POSITION) { V o; o.p = float4(p, 1); o.t = p.xy * map.xy + map.zw; return o; }
float4 psh(float2 t : TEXCOORD0) : COLOR0 { return tex2D(image, t); }
)");
    // Pixel 10 has its centre at clip x = -1 + 20/64 = -0.6875, so u = -0.34375 + 0.5 + 0.0078125
    // = 10.5/64, the centre of texel 10. Without the half texel the samples would fall on texel
    // borders. The y scale is negative because v grows downwards.
    const float map[4] = {0.5f, -0.5f, 0.5f + 0.5f / WIDTH, 0.5f + 0.5f / HEIGHT};
    device->SetVertexShaderConstantF(16, map, 1);
    device->SetTexture(0, tex);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    drawQuad(-1, -1, 1, 1);
    EXPECT_EQ(readBackArgb(rt), src);
    // Linear filtering at exact texel centres must give the same picture.
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    drawQuad(-1, -1, 1, 1);
    EXPECT_EQ(readBackArgb(rt), src);
}

// Draws one point per texel of a 256 x 256 float target, each carrying its own value, and compares
// the results by index.
TEST_F(DeviceTest, point_upload_lands_every_value_in_its_texel) {
    struct Point {
        int16_t x, z;
        float value;
    };
    std::vector<Point> points;
    // The added 0.25 keeps even the first value different from the cleared 0, so an undrawn point
    // is noticed. The largest value, 65535.25, is still exact in a float, which permits the exact
    // comparison below.
    for (int z = 0; z < 256; ++z)
        for (int x = 0; x < 256; ++x) points.push_back({int16_t(x), int16_t(z), float(z * 256 + x) + 0.25f});
    IDirect3DSurface9* rt = nullptr;
    renderTarget(256, 256, D3DFMT_R32F, &rt);
    device->SetRenderTarget(0, rt);
    useShaders(R"(
float4 map : register(c16);
struct V { float4 p : POSITION; float v : TEXCOORD0; };
V vsh(float2 cell : POSITION, float v : TEXCOORD0) { V o; o.p = float4(cell * map.xy + map.zw, 0, 1); o.v = v; return o; }
float4 psh(float v : TEXCOORD0) : COLOR0 { return float4(v, 0, 0, 1); }
)");
    // Cell (3, 5) goes to clip (-1 + 3/128, 1 - 5/128), the centre of pixel (3, 5). Its index is 5
    // * 256 + 3 = 1283, and both the points and the texels read back follow that order.
    const float map[4] = {1.0f / 128, -1.0f / 128, -1, 1};
    device->SetVertexShaderConstantF(16, map, 1);
    device->SetVertexDeclaration(declaration({{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 0}}));
    device->SetStreamSource(0, vertexBuffer(points.data(), UINT(points.size() * sizeof(Point))), 0, sizeof(Point));
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 65536), D3D_OK);
    std::vector<float> texels = readBackFloats(rt);
    int wrong = 0;
    // Mismatches are counted so that a general failure gives one message instead of 65536.
    for (int i = 0; i < 65536; ++i) wrong += texels[i] != points[i].value;
    EXPECT_EQ(wrong, 0);
}

TEST_F(DeviceTest, sampled_channels_follow_direct3d_formats) {
    // What the shader sees for one texel of each format: A8R8G8B8 in its channel order, missing channels 1.
    struct Case {
        D3DFORMAT format;
        std::vector<uint8_t> texel;
        float expected[4];
    };
    // Copies the value's bytes as they lie in memory, so each case tests the layout of its format.
    auto bytes = [](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + n);
    };
    // Alpha is 0x80, red 0xFF, green 0x40 and blue 0x20. The X8 case reuses the value to show that
    // its top byte is ignored and alpha reads 1.
    const uint32_t argb = 0x80FF4020;
    const float r32 = 7.5f;
    const float g32r32[2] = {0.25f, -3};
    const uint16_t g16r16[2] = {0x8000, 0xFFFF};
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, bytes(&argb, 4), {1, 0x40 / 255.0f, 0x20 / 255.0f, 0x80 / 255.0f}},
        {D3DFMT_X8R8G8B8, bytes(&argb, 4), {1, 0x40 / 255.0f, 0x20 / 255.0f, 1}},
        {D3DFMT_R32F, bytes(&r32, 4), {7.5f, 1, 1, 1}},
        {D3DFMT_G32R32F, bytes(g32r32, 8), {0.25f, -3, 1, 1}},
        {D3DFMT_G16R16, bytes(g16r16, 4), {0x8000 / 65535.0f, 1, 1, 1}},
    };
    IDirect3DSurface9* rt = nullptr;
    // A float target keeps results outside 0 to 1, such as 7.5 and -3, which an 8-bit target would
    // clamp.
    renderTarget(4, 4, D3DFMT_A32B32G32R32F, &rt);
    device->SetRenderTarget(0, rt);
    useShaders(R"(
sampler2D image : register(s0);
float4 vsh(float3 p : POSITION) : POSITION { return float4(p, 1); }
float4 psh() : COLOR0 { return tex2D(image, float2(0.5, 0.5)); }
)");
    // A one-level texture with a linear mip filter must still be complete (not sample black).
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    for (const Case& c : cases) {
        IDirect3DTexture9* t = managedTexture(1, 1, c.format, c.texel.data(), UINT(c.texel.size()));
        device->SetTexture(0, t);
        drawQuad(-1, -1, 1, 1);
        std::vector<float> px = readBackFloats(rt);
        // Every pixel samples the same point, so the four channels of the first pixel are enough.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(px[i], c.expected[i], 1e-6) << "format " << c.format << " channel " << i;
    }
}
