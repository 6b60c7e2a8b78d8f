// Texture bindings kept by the device's cache: uploads and read-backs act on the texture they name whatever
// the draws in between left bound.
#include "d3d9_fixture.h"

namespace {

const char* COPY = R"(
sampler2D image : register(s0);
struct V { float4 p : POSITION; float2 t : TEXCOORD0; };
V vsh(float3 p : POSITION) { V o; o.p = float4(p, 1); o.t = p.xy * float2(0.5, -0.5) + 0.5; return o; }
float4 psh(float2 t : TEXCOORD0) : COLOR0 { return tex2D(image, t); }
)";

class BindingTest : public DeviceTest {
protected:
    static constexpr UINT TARGET = 4;

    void SetUp() override {
        DeviceTest::SetUp();
        renderTarget(TARGET, TARGET, D3DFMT_A8R8G8B8, &target);
        device->SetRenderTarget(0, target);
        useShaders(COPY);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    IDirect3DTexture9* solidTexture(UINT size, uint32_t argb) {
        std::vector<uint32_t> texels(size * size, argb);
        return managedTexture(size, size, D3DFMT_A8R8G8B8, texels.data(), size * 4);
    }
    // Locks the whole of level 0 again and writes one colour into it.
    void fill(IDirect3DTexture9* t, uint32_t argb) {
        D3DSURFACE_DESC desc;
        t->GetLevelDesc(0, &desc);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch);
            std::fill(row, row + desc.Width, argb);
        }
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    }
    // Draws the texture over the whole target on unit 0 and answers the colour every pixel got (0 when they
    // differ).
    uint32_t drawn(IDirect3DTexture9* t) {
        device->SetTexture(0, t);
        drawQuad(-1, -1, 1, 1);
        std::vector<uint32_t> px = readBackArgb(target);
        for (uint32_t p : px)
            if (p != px[0]) return 0;
        return px[0];
    }
    IDirect3DSurface9* target = nullptr;
};

uint32_t colour_of(int texture, int round) { return 0xFF000000u | uint32_t(texture + 1) << 16 | uint32_t(round + 1); }

}  // namespace

TEST_F(BindingTest, managed_textures_written_again_after_other_draws_keep_their_own_texels) {
    IDirect3DTexture9* textures[3];
    for (int i = 0; i < 3; ++i) textures[i] = solidTexture(TARGET, colour_of(i, 0));
    uint32_t expected[3] = {colour_of(0, 0), colour_of(1, 0), colour_of(2, 0)};
    // The same texture written twice in a row, with every texture drawn in between, as a font or a
    // per-frame texture is; and a change of which one was written last.
    const int writes[] = {0, 0, 1, 1, 2, 2, 1, 0, 0, 2};
    for (int round = 1; round <= int(std::size(writes)); ++round) {
        int i = writes[round - 1];
        fill(textures[i], colour_of(i, round));
        expected[i] = colour_of(i, round);
        for (int j = 0; j < 3; ++j) ASSERT_EQ(drawn(textures[j]), expected[j]) << "texture " << j << " after write " << round;
    }
}

TEST_F(BindingTest, front_buffer_reads_the_presented_frame_whatever_was_drawn_before) {
    // One texture smaller and one larger than the front buffer, drawn alternately between presents and
    // between captures of the same frame.
    IDirect3DTexture9* small = solidTexture(16, 0xFF00FF00);
    IDirect3DTexture9* large = solidTexture(128, 0xFFFF00FF);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    ComPtr<IDirect3DSurface9> shot;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &shot,
                                                  nullptr),
              D3D_OK);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    ComPtr<IDirect3DSurface9> backBuffer;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    for (int frame = 0; frame < 6; ++frame) {
        const uint32_t background = 0xFF000000u | uint32_t(0x10 * (frame + 1)) << 8 | 0x40;
        drawn(frame % 2 ? small : large);
        device->SetRenderTarget(0, backBuffer);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1, 0);
        device->SetRenderTarget(0, target);
        device->EndScene();
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        device->BeginScene();
        for (int capture = 0; capture < 2; ++capture) {
            if (capture == 1) drawn(frame % 2 ? large : small);
            ASSERT_EQ(device->GetFrontBufferData(0, shot), D3D_OK);
            D3DLOCKED_RECT lr;
            ASSERT_EQ(shot->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
            for (UINT y : {0u, HEIGHT - 1}) {
                const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.pBits) +
                                                                        (origin.y + y) * lr.Pitch);
                EXPECT_EQ(row[origin.x], background) << "frame " << frame << " capture " << capture << " row " << y;
                EXPECT_EQ(row[origin.x + WIDTH - 1], background) << "frame " << frame << " capture " << capture;
            }
            shot->UnlockRect();
        }
    }
}
