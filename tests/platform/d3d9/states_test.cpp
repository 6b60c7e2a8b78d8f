// Render states as Direct3D applies them, instancing, multiple and float render targets.
#include "d3d9_fixture.h"

namespace {

// The vertex stage copies the position with w = 1, so quad corners are given directly in clip
// space: -1 to 1 spans the viewport and z is the depth value. The pixel stage returns c0
// unchanged.
const char* SOLID = R"(
float4 colour : register(c0);
float4 vsh(float3 p : POSITION) : POSITION { return float4(p, 1); }
float4 psh() : COLOR0 { return colour; }
)";

class StateTest : public DeviceTest {
protected:
    // The base SetUp has to run first, since the calls after it use device. Culling is turned off
    // so that a quad is drawn whatever its winding; the cull test sets its own modes.
    void SetUp() override {
        DeviceTest::SetUp();
        renderTarget(WIDTH, HEIGHT, D3DFMT_A8R8G8B8, &rt);
        device->SetRenderTarget(0, rt);
        useShaders(SOLID);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    // Writes one four-float register, c0, which SOLID reads as its output. The value stays in
    // force for later draws until the next call.
    void colour(float r, float g, float b, float a) {
        const float c[4] = {r, g, b, a};
        device->SetPixelShaderConstantF(0, c, 1);
    }
    // Rows are WIDTH pixels long, so the index is row * WIDTH + column. It reads rt even when
    // another target is bound.
    uint32_t centre() { return readBackArgb(rt)[(HEIGHT / 2) * WIDTH + WIDTH / 2]; }
    IDirect3DSurface9* rt = nullptr;
};

}  // namespace

TEST_F(StateTest, blend_modes_combine_as_direct3d) {
    struct Case {
        D3DBLEND src, dst;
        D3DCOLOR background;
        float r, g, b, a;
        D3DCOLOR expected;
    };
    // Add: 0.25 is about 0x40, so 0x20, 0x40 and 0x60 become 0x60, 0x80 and 0xA0, while alpha
    // saturates at 0xFF. Multiply: 0x80 * 0.5 = 0x40, 0xFF * 0.5 is about 0x80, and 0x40 * 1 stays
    // 0x40.
    const Case cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ONE, 0xFF204060, 0.25f, 0.25f, 0.25f, 1, 0xFF6080A0},           // add
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFF000000, 1, 1, 1, 0.5f, 0xBF808080},       // alpha: a = .5*.5 + 1*.5
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0xFF80FF40, 0.5f, 0.5f, 1, 1, 0xFF408040},          // multiply
    };
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, c.background, 1, 0);
        colour(c.r, c.g, c.b, c.a);
        drawQuad(-1, -1, 1, 1);
        // Channels are compared one byte at a time, because a difference of one in red would be a
        // huge difference in the packed value.
        uint32_t got = centre();
        // One step of rounding either way is the hardware's choice.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 1) << std::hex << got;
    }
}

TEST_F(StateTest, alpha_test_greater_equal_keeps_alpha_at_reference) {
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 128);
    // The reference is 128 of 255, so the cases sit one step below it, exactly on it and far above
    // it. The middle one tells GREATEREQUAL from GREATER.
    const struct {
        float alpha;
        bool drawn;
    } cases[] = {{127 / 255.0f, false}, {128 / 255.0f, true}, {1, true}};
    for (const auto& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        colour(1, 1, 1, c.alpha);
        drawQuad(-1, -1, 1, 1);
        // Alpha is masked off because the clear already sets it to 0xFF; only the colour bits tell
        // a drawn white quad from the black background.
        EXPECT_EQ((centre() & 0xFFFFFF) != 0, c.drawn) << c.alpha;
    }
    // With the test off, even alpha 0 must be written. Blending is off here, so the quad's white
    // arrives unscaled.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    colour(1, 1, 1, 0);
    drawQuad(-1, -1, 1, 1);
    EXPECT_EQ(centre() & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(StateTest, cull_modes_follow_screen_winding) {
    // Clockwise on screen (y down): top-left, top-right, bottom-left.
    const float cw[] = {-1, 1, 0, 1, 1, 0, -1, -1, 0};
    // The same triangle with its last two vertices swapped, so only the winding differs between
    // the two draws.
    const float ccw[] = {-1, 1, 0, -1, -1, 0, 1, 1, 0};
    // The cull mode names the winding that is thrown away: D3DCULL_CCW keeps the clockwise
    // triangle and D3DCULL_CW keeps the other.
    const struct {
        D3DCULL mode;
        bool cwDrawn, ccwDrawn;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}};
    device->SetFVF(D3DFVF_XYZ);
    colour(1, 1, 1, 1);
    for (const auto& c : cases) {
        device->SetRenderState(D3DRS_CULLMODE, c.mode);
        for (int winding = 0; winding < 2; ++winding) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
            device->SetFVF(D3DFVF_XYZ);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, winding ? ccw : cw, 12), D3D_OK);
            // The triangle covers the top-left half of the target and its long edge runs through
            // the middle. The pixel a quarter of the way in lies well inside it, whereas centre()
            // would depend on the edge rule.
            bool drawn = readBackArgb(rt)[(HEIGHT / 4) * WIDTH + WIDTH / 4] == 0xFFFFFFFF;
            EXPECT_EQ(drawn, winding ? c.ccwDrawn : c.cwDrawn) << "mode " << c.mode << " winding " << winding;
        }
    }
}

TEST_F(StateTest, depth_test_and_write_and_clear_ignores_masks) {
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(WIDTH, HEIGHT, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr), D3D_OK);
    owned.push_back(depth);
    device->SetDepthStencilSurface(depth);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1, 0);
    // Set explicitly because the default depends on whether the device was created with an
    // automatic depth buffer. The comparison is left at its default, LESSEQUAL.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    colour(1, 0, 0, 1);
    drawQuad(-1, -1, 1, 1, 0.25f);
    colour(0, 1, 0, 1);
    drawQuad(-1, -1, 1, 1, 0.5f);  // behind: LESSEQUAL rejects it
    // Red at 0.25 survives because 0.5 <= 0.25 is false.
    EXPECT_EQ(centre(), 0xFFFF0000u);
    colour(0, 0, 1, 1);
    drawQuad(-1, -1, 1, 1, 0.25f);  // equal depth passes LESSEQUAL
    EXPECT_EQ(centre(), 0xFF0000FFu);

    // With every write mask closed, Clear still clears colour, depth and stencil.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->SetRenderState(D3DRS_STENCILWRITEMASK, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF123456, 1, 0);
    EXPECT_EQ(centre(), 0xFF123456u);
    // Only colour writes are reopened, so the next quad can be seen. Had the clear obeyed
    // ZWRITEENABLE, depth would still be 0.25 and the quad at 0.75 would be rejected, leaving
    // 0xFF123456.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    colour(1, 1, 1, 1);
    drawQuad(-1, -1, 1, 1, 0.75f);  // passes only if depth went back to 1
    EXPECT_EQ(centre(), 0xFFFFFFFFu);
}

TEST_F(StateTest, color_write_mask_limits_channels) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
    // Alpha 0 is chosen so that a leak through the mask would show: green must stay 0x00 and alpha
    // must stay 0xFF, both from the clear.
    colour(1, 1, 1, 0);
    drawQuad(-1, -1, 1, 1);
    EXPECT_EQ(centre(), 0xFFFF00FFu);
}

TEST_F(StateTest, stencil_marks_then_tests) {
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(WIDTH, HEIGHT, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr), D3D_OK);
    owned.push_back(depth);
    device->SetDepthStencilSurface(depth);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1, 0);
    // Mark the left half with 1 (colour writes off), then draw green where stencil == 1, red where != 1.
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILREF, 1);
    // REPLACE stores STENCILREF, here 1, in each pixel the quad covers; x from -1 to 0 is the left
    // half.
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    drawQuad(-1, -1, 0, 1);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    // From here on the marks are only read. The mask stays at 0 to the end of the test, which the
    // later stencil clear relies on.
    device->SetRenderState(D3DRS_STENCILWRITEMASK, 0);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    colour(0, 1, 0, 1);
    drawQuad(-1, -1, 1, 1);
    // Both coloured quads cover the whole target. The stencil alone splits them, green where the
    // mark is 1 and red where it is 0.
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
    colour(1, 0, 0, 1);
    drawQuad(-1, -1, 1, 1);
    std::vector<uint32_t> px = readBackArgb(rt);
    EXPECT_EQ(px[HEIGHT / 2 * WIDTH + 5], 0xFF00FF00u);
    EXPECT_EQ(px[HEIGHT / 2 * WIDTH + WIDTH - 5], 0xFFFF0000u);
    // A clear with the stencil write mask at 0 still zeroes the marks.
    device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 0);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILREF, 0);
    colour(0, 0, 1, 1);
    drawQuad(-1, -1, 1, 1);
    // Column 5 lies in the half that was marked 1. The right half held 0 all along and would turn
    // blue even if the clear had done nothing.
    EXPECT_EQ(readBackArgb(rt)[HEIGHT / 2 * WIDTH + 5], 0xFF0000FFu);
}

TEST_F(StateTest, set_render_target_zero_resets_viewport) {
    IDirect3DSurface9* small = nullptr;
    renderTarget(16, 16, D3DFMT_A8R8G8B8, &small);
    device->SetRenderTarget(0, small);
    D3DVIEWPORT9 vp;
    device->GetViewport(&vp);
    // No SetViewport call is made in this test; binding target 0 alone has to set the viewport to
    // the size of the new surface.
    EXPECT_EQ(vp.Width, 16u);
    colour(1, 1, 1, 1);
    drawQuad(-1, -1, 1, 1);
    device->SetRenderTarget(0, rt);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    drawQuad(-1, -1, 1, 1);
    std::vector<uint32_t> px = readBackArgb(rt);
    // With a viewport left over from the small target, only the top-left 16 x 16 pixels would turn
    // white, so the opposite corner decides.
    EXPECT_EQ(px[(HEIGHT - 1) * WIDTH + WIDTH - 1], 0xFFFFFFFFu);  // the whole target, not 16 x 16
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
}

TEST_F(DeviceTest, instancing_draws_146_distinct_quads) {
    // 146 quads in a 16-column grid of 4 x 4 pixel cells; each instance has its own offset and colour.
    const int N = 146, COLS = 16;
    // The layout must agree with the stream 1 declaration below: x and y at bytes 0-7, the colour
    // at byte 8, 12 bytes in all.
    struct Inst {
        float x, y;
        D3DCOLOR colour;
    };
    std::vector<Inst> inst;
    for (int i = 0; i < N; ++i) {
        // Cells fill left to right, then downwards, so y falls from 1. Instance 17 is in column 1,
        // row 1, at x = -0.875 and y = 0.8333.
        float x = -1 + (i % COLS) * 0.125f, y = 1 - (i / COLS) * (2.0f / 12);
        // Red equals the index, which is at most 145, so no two instances share a colour. Instance
        // 10 gets red 10, green 245 and blue 370 & 0xFF = 114.
        inst.push_back({x, y, D3DCOLOR_ARGB(255, i, 255 - i, (i * 37) & 0xFF)});
    }
    const float quad[] = {0, 0, 0.125f, 0, 0, -2.0f / 12, 0.125f, -2.0f / 12};
    IDirect3DSurface9* rt = nullptr;
    renderTarget(WIDTH, HEIGHT, D3DFMT_A8R8G8B8, &rt);
    device->SetRenderTarget(0, rt);
    useShaders(R"(
struct V { float4 p : POSITION; float4 c : COLOR0; };
V vsh(float2 corner : POSITION, float2 at : TEXCOORD10, float4 c : COLOR1) {
  V o; o.p = float4(corner + at, 0, 1); o.c = c; return o; }
float4 psh(float4 c : COLOR0) : COLOR0 { return c; }
)");
    // Usage and usage index must match the shader's semantics: TEXCOORD10 takes the offset and
    // COLOR1 the instance colour, both from stream 1.
    device->SetVertexDeclaration(declaration({{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                              {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 10},
                                              {1, 8, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1}}));
    device->SetStreamSource(0, vertexBuffer(quad, sizeof quad), 0, 8);
    device->SetStreamSource(1, vertexBuffer(inst.data(), UINT(inst.size() * sizeof(Inst))), 0, sizeof(Inst));
    device->SetIndices(indexBuffer({0, 1, 2, 2, 1, 3}));
    // Stream 0 carries the number of instances to draw; stream 1 moves on by one element per
    // instance.
    device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | N);
    device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    d3d9_reset_stats();
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(d3d9_stats().draws, 1u);
    // The draw call states 2 triangles, but the statistics count them for every instance: 2 * 146
    // = 292.
    EXPECT_EQ(d3d9_stats().primitives, 2u * N);
    std::vector<uint32_t> px = readBackArgb(rt);
    for (int i = 0; i < N; ++i) {
        // Samples the middle of each 4 x 4 cell, away from its edges. Instance 17 is read at pixel
        // (6, 6).
        int cx = (i % COLS) * 4 + 2, cy = (i / COLS) * 4 + 2;
        EXPECT_EQ(px[cy * WIDTH + cx], inst[i].colour) << "instance " << i;
    }
    // More instances than the instance stream holds is refused, not read past its end.
    device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | (N + 1));
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, three_float_targets_written_at_once) {
    IDirect3DSurface9 *r32 = nullptr, *g16r16 = nullptr, *a16 = nullptr, *a32 = nullptr;
    renderTarget(WIDTH, HEIGHT, D3DFMT_R32F, &r32);
    renderTarget(WIDTH, HEIGHT, D3DFMT_G16R16F, &g16r16);
    renderTarget(WIDTH, HEIGHT, D3DFMT_A16B16G16R16F, &a16);
    renderTarget(WIDTH, HEIGHT, D3DFMT_A32B32G32R32F, &a32);
    useShaders(R"(
float4 vsh(float3 p : POSITION) : POSITION { return float4(p, 1); }
struct O { float4 a : COLOR0; float4 b : COLOR1; float4 c : COLOR2; };
O psh() { O o; o.a = float4(1234.5, 0, 0, 0); o.b = float4(0.25, -2, 0, 0); o.c = float4(1, 2, 3, 4); return o; }
)");
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderTarget(0, r32);
    device->SetRenderTarget(1, g16r16);
    device->SetRenderTarget(2, a32);
    drawQuad(-1, -1, 1, 1);
    // Slots 1 and 2 are emptied so that the later draw into a16 cannot touch the surfaces bound
    // there.
    device->SetRenderTarget(1, nullptr);
    device->SetRenderTarget(2, nullptr);
    EXPECT_EQ(readBackFloats(r32)[100], 1234.5f);
    std::vector<uint8_t> half = readBack(g16r16);
    uint16_t h[2];
    // All readings are of pixel 100: byte 400 at 4 bytes a pixel, float 400 at 4 floats a pixel,
    // and byte 800 at 8 bytes a pixel.
    std::memcpy(h, half.data() + 400, 4);
    EXPECT_EQ(h[0], 0x3400);  // 0.25
    EXPECT_EQ(h[1], 0xC000);  // -2
    std::vector<float> f = readBackFloats(a32);
    EXPECT_EQ(f[400], 1);
    EXPECT_EQ(f[401], 2);
    EXPECT_EQ(f[402], 3);
    EXPECT_EQ(f[403], 4);
    device->SetRenderTarget(0, a16);
    drawQuad(-1, -1, 1, 1);
    std::vector<uint8_t> wide = readBack(a16);
    uint16_t w[4];
    std::memcpy(w, wide.data() + 800, 8);
    // From 1024 to 2048 half floats are 1 apart, and the tie at 1234.5 goes to the even 1234. The
    // exponent bits give 0x6400 and 1234 - 1024 = 210 adds 0xD2.
    EXPECT_EQ(w[0], 0x64D2);  // 1234.5 rounds to 1234 in half precision
    EXPECT_EQ(w[3], 0x0000);
}
