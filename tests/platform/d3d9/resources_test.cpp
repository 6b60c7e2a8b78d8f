// Direct3D's strictness: Reset with live resources, bounds-checked draws, lock rules, declarations, shader
// blobs, queries, the loss simulation, and the state cache sending only changes.
#include "d3d9_fixture.h"
#include "shader_blob.h"

namespace {

// The colour comes from pixel constant 0, so a test can change the output without changing
// shaders.
const char* SOLID = R"(
float4 colour : register(c0);
float4 vsh(float3 p : POSITION) : POSITION { return float4(p, 1); }
float4 psh() : COLOR0 { return colour; }
)";

// The back buffer format stays zero, D3DFMT_UNKNOWN, which in windowed mode means the current
// display format.
D3DPRESENT_PARAMETERS windowed(UINT w, UINT h) {
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

}  // namespace

// Follows a Reset that fails and then one that succeeds. The refused call leaves the device
// needing a reset, and releasing the texture clears the way.
TEST_F(DeviceTest, reset_refused_while_default_pool_resources_live) {
    device->EndScene();
    IDirect3DTexture9* rt = nullptr;
    // Created directly instead of through renderTarget, because the test has to release it halfway
    // and owned would release it a second time.
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    IDirect3DVertexBuffer9* managed = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    owned.push_back(managed);
    device->SetTexture(0, rt);
    // The managed buffer is alive too but does not count, since only default-pool resources block
    // a Reset.
    EXPECT_EQ(d3d9_live_default_resources(), 1);
    D3DPRESENT_PARAMETERS pp = windowed(80, 60);
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    rt->Release();  // the binding alone does not keep it alive for Reset
    EXPECT_EQ(d3d9_live_default_resources(), 0);
    // Reset takes the parameters as in and out, so they are filled in afresh before the second
    // try.
    pp = windowed(80, 60);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // Reset restores Direct3D's defaults: register files zeroed, target 0 the new back buffer, viewport on it.
    float c[4] = {1, 2, 3, 4};
    // The array starts with non-zero values, so a call that wrote nothing would not pass for a
    // zeroed register.
    ASSERT_EQ(device->GetPixelShaderConstantF(0, c, 1), D3D_OK);
    EXPECT_EQ(c[0], 0.0f);
    D3DVIEWPORT9 vp;
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 80u);
    EXPECT_EQ(vp.Height, 60u);
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
    // Gives TearDown an open scene to end.
    device->BeginScene();
}

// The buffers hold exactly three vertices and six indices, so each refused draw oversteps by a
// single vertex or index.
TEST_F(DeviceTest, draws_are_bounds_checked_and_empty_draws_do_nothing) {
    IDirect3DSurface9* rt = nullptr;
    renderTarget(WIDTH, HEIGHT, D3DFMT_A8R8G8B8, &rt);
    device->SetRenderTarget(0, rt);
    useShaders(SOLID);
    const float tri[] = {-1, -1, 0, -1, 1, 0, 1, -1, 0};
    device->SetVertexDeclaration(declaration({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}}));
    device->SetStreamSource(0, vertexBuffer(tri, sizeof tri), 0, 12);
    device->SetIndices(indexBuffer({0, 1, 2, 0, 1, 3}));
    // Counting starts after the set-up, so the total below covers just the draws that follow.
    d3d9_reset_stats();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);          // vertices 1..3 of 3
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    // Starting at index 3 reads 0, 1, 3. Those entries are inside the index buffer, but vertex 3
    // does not exist, so the index values themselves have to be checked.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1), D3DERR_INVALIDCALL);  // index 3
    // Three indices from position 4 would need entries 4 to 6, and the last entry is 5.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 4, 1), D3DERR_INVALIDCALL);  // past the IB
    // The base is added to each index, so 0, 1, 2 become vertices 1, 2, 3.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 3, 0, 1), D3DERR_INVALIDCALL);  // base vertex
    // Zero primitives is a success that draws nothing.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), D3D_OK);
    // The two valid draws count; the refused ones and the empty one do not.
    EXPECT_EQ(d3d9_stats().draws, 2u);
    device->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    device->EndScene();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // outside a scene
    device->BeginScene();
}

// Covers which resources can be locked, what a lock returns, and which ranges and sizes are
// refused.
TEST_F(DeviceTest, lock_rules) {
    // Passing no surface pointer leaves just the texture on the owned list.
    IDirect3DTexture9* rt = renderTarget(16, 16, D3DFMT_A8R8G8B8, nullptr);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    // A managed texture accepts DISCARD as a plain lock; the pitch is the device's, not width * 4.
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(device->CreateTexture(3, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    owned.push_back(managed);
    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
    // Three texels take 12 bytes, so the rows here have padding. Code that fills a texture has to
    // step by Pitch, as managedTexture does.
    EXPECT_GT(lr.Pitch, 12);
    EXPECT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    managed->UnlockRect(0);
    // A dynamic buffer locked with DISCARD has lost its contents.
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(16, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    owned.push_back(vb);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    // Zeroes are written so that the check after the DISCARD lock can tell old contents from new:
    // the first byte must no longer be 0.
    std::memset(p, 0, 16);
    vb->Unlock();
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_NE(static_cast<uint8_t*>(p)[0], 0);
    vb->Unlock();
    // Offset 8 plus 16 bytes ends at 24, beyond the 16-byte buffer.
    EXPECT_EQ(vb->Lock(8, 16, &p, 0), D3DERR_INVALIDCALL);
    IDirect3DVertexBuffer9* empty = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &empty, nullptr), D3DERR_INVALIDCALL);
    // The simulated fault is used up by one lock: the first call below fails and the same call
    // then succeeds.
    d3d9_fail_next(D3D9Fault::LOCK);
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    vb->Unlock();
}

TEST_F(DeviceTest, declarations_refuse_unused_and_repeated_usages) {
    IDirect3DVertexDeclaration9* d = nullptr;
    // The end marker also has the type UNUSED, but it is recognised by its stream number 0xFF. An
    // element with that type on a real stream is an error.
    const D3DVERTEXELEMENT9 unused[] = {{0, 0, D3DDECLTYPE_UNUSED, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    EXPECT_EQ(device->CreateVertexDeclaration(unused, &d), D3DERR_INVALIDCALL);
    // The offsets differ, but usage and usage index are the same, which would leave two sources
    // for one shader input.
    const D3DVERTEXELEMENT9 twice[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                       {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1}, D3DDECL_END()};
    EXPECT_EQ(device->CreateVertexDeclaration(twice, &d), D3DERR_INVALIDCALL);
    // Shows that a stream other than 0 and usage index 15, the highest allowed, are accepted.
    const D3DVERTEXELEMENT9 good[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                      {1, 4, D3DDECLTYPE_SHORT4, 0, D3DDECLUSAGE_TEXCOORD, 15}, D3DDECL_END()};
    ASSERT_EQ(device->CreateVertexDeclaration(good, &d), D3D_OK);
    owned.push_back(d);
    UINT n = 0;
    // A null array asks for the count alone. It is 3 because the end marker is included.
    ASSERT_EQ(d->GetDeclaration(nullptr, &n), D3D_OK);
    ASSERT_EQ(n, 3u);
    D3DVERTEXELEMENT9 back[3];
    d->GetDeclaration(back, &n);
    // The element struct has no padding, two 16-bit and four 8-bit fields in 8 bytes, so comparing
    // memory compares every field.
    EXPECT_EQ(std::memcmp(back, good, sizeof good), 0);
}

// Draws one point three times, each time sending a different vertex input to a float target.
TEST_F(DeviceTest, attributes_decode_like_direct3d) {
    // SHORT2 is not normalised, D3DCOLOR arrives as (r, g, b, a), a missing element reads (0, 0, 0, 1).
    struct Vertex {
        int16_t x, y;
        D3DCOLOR c;
        int16_t s[2];
    };
    // Normalising would turn -1 and 300 into small fractions, so these values show whether SHORT2
    // arrives as plain numbers.
    const Vertex v = {0, 0, 0x40102030, {-1, 300}};
    IDirect3DSurface9* rt = nullptr;
    renderTarget(4, 4, D3DFMT_A32B32G32R32F, &rt);
    device->SetRenderTarget(0, rt);
    // The constant picks the input to output: 0 the colour, 1 the shorts, 2 the normal that the
    // declaration does not supply. The position is fixed in the shader, so the point stays in
    // place.
    const char* hlsl = R"(
float4 which : register(c0);
struct V { float4 p : POSITION; float4 a : TEXCOORD0; };
V vsh(float2 p : POSITION, float4 c : COLOR0, float4 s : TEXCOORD0, float4 missing : NORMAL) {
  V o; o.p = float4(0, 0, 0, 1);
  o.a = which.x == 0 ? c : which.x == 1 ? s : missing; return o; }
float4 psh(float4 a : TEXCOORD0) : COLOR0 { return a; }
)";
    useShaders(hlsl);
    device->SetVertexDeclaration(declaration({{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              {0, 8, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 0}}));
    device->SetStreamSource(0, vertexBuffer(&v, sizeof v), 0, sizeof v);
    // The shorts fill x and y, and the shader's z and w take the defaults 0 and 1, giving (-1,
    // 300, 0, 1).
    const float expected[3][4] = {{0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f}, {-1, 300, 0, 1}, {0, 0, 0, 1}};
    for (int which = 0; which < 3; ++which) {
        const float c[4] = {float(which), 0, 0, 0};
        device->SetVertexShaderConstantF(0, c, 1);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3D_OK);
        std::vector<float> px = readBackFloats(rt);
        // The point covers pixel (2, 2): clip (0, 0) is the corner between four pixel centres rounded down-right.
        const float* got = &px[(2 * 4 + 2) * 4];
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[which][i], 1e-6) << which << " " << i;
    }
}

// Each refused blob differs from the good one in one respect, and the good one is accepted at the
// end, so the refusals come from that difference.
TEST_F(DeviceTest, shader_blobs_are_checked) {
    const char* glsl = "#version 330 core\nvoid main() { gl_Position = vec4(0); }\n";
    std::vector<uint8_t> good = shader_blob::build(shader_blob::STAGE_VERTEX, glsl, {}, {});
    // Same stage and source as the good blob; only the last argument differs.
    std::vector<uint8_t> future = shader_blob::build(shader_blob::STAGE_VERTEX, glsl, {}, {}, 2);
    // The blob is well formed but its text is not GLSL, so this expects the error at creation and
    // not at the first draw.
    std::vector<uint8_t> broken = shader_blob::build(shader_blob::STAGE_VERTEX, "#version 330 core\nnot glsl", {}, {});
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(future.data()), &vs), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(broken.data()), &vs), D3DERR_INVALIDCALL);
    // A vertex-stage blob must not be accepted as a pixel shader.
    EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(good.data()), &ps), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(good.data()), &vs), D3D_OK);
    vs->Release();
}

// Runs an event query to completion, then takes the device through loss, recovery and Reset.
TEST_F(DeviceTest, event_queries_and_simulated_loss) {
    IDirect3DQuery9* q = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, &q), D3D_OK);
    owned.push_back(q);
    device->EndScene();
    ASSERT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
    HRESULT hr;
    // S_FALSE means the event is still pending, and the flush flag pushes queued commands out so
    // that it can finish. The limit of a million turns makes a stuck query fail instead of hanging
    // the run.
    for (int i = 0; (hr = q->GetData(nullptr, 0, D3DGETDATA_FLUSH)) == S_FALSE && i < 1000000; ++i) {
    }
    EXPECT_EQ(hr, S_OK);
    d3d9_set_queries_busy(true);
    // The query finished above, so this S_FALSE comes from the simulated busy state.
    EXPECT_EQ(q->GetData(nullptr, 0, D3DGETDATA_FLUSH), S_FALSE);
    d3d9_set_queries_busy(false);
    d3d9_set_device_lost(true);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(q->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    d3d9_set_device_lost(false);
    // The end of the loss is not enough: the device reports that it needs a Reset until one
    // succeeds.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS pp = windowed(WIDTH, HEIGHT);
    // The query is still held here, so a live query must not block Reset.
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    device->BeginScene();
}

// The first draw brings the device up to date and the counters are then cleared, so the second
// pass measures repeats alone.
TEST_F(DeviceTest, repeated_state_sends_nothing_new) {
    IDirect3DSurface9* rt = nullptr;
    renderTarget(WIDTH, HEIGHT, D3DFMT_A8R8G8B8, &rt);
    device->SetRenderTarget(0, rt);
    useShaders(SOLID);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    drawQuad(-1, -1, 1, 1);
    d3d9_reset_stats();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    drawQuad(-1, -1, 1, 1);
    EXPECT_EQ(d3d9_stats().stateChanges, 0u);
    EXPECT_EQ(d3d9_stats().programBinds, 0u);
    EXPECT_EQ(d3d9_stats().framebufferBinds, 0u);
    EXPECT_EQ(d3d9_stats().constantUploads, 0u);
    // One render state and one constant really change, so each counter must rise by exactly one.
    // This also shows that the zeroes above are not from counters that stand still.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    const float c[4] = {1, 0, 0, 1};
    device->SetPixelShaderConstantF(0, c, 1);
    drawQuad(-1, -1, 1, 1);
    EXPECT_EQ(d3d9_stats().stateChanges, 1u);
    EXPECT_EQ(d3d9_stats().constantUploads, 1u);
}

TEST_F(DeviceTest, dxt1_block_samples_its_colour) {
    // One 4 x 4 block: both end colours pure red (565: 0xF800), every index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    owned.push_back(t);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // The pitch counts a row of blocks, not of texels: one 8-byte block spans all four texels.
    // Hence the single copy here in place of managedTexture.
    EXPECT_EQ(lr.Pitch, 8);
    std::memcpy(lr.pBits, block, 8);
    t->UnlockRect(0);
    IDirect3DSurface9* rt = nullptr;
    renderTarget(4, 4, D3DFMT_A8R8G8B8, &rt);
    device->SetRenderTarget(0, rt);
    useShaders(R"(
sampler2D image : register(s0);
struct V { float4 p : POSITION; float2 t : TEXCOORD0; };
V vsh(float3 p : POSITION) { V o; o.p = float4(p, 1); o.t = p.xy * float2(0.5, -0.5) + 0.5; return o; }
float4 psh(float2 t : TEXCOORD0) : COLOR0 { return tex2D(image, t); }
)");
    device->SetTexture(0, t);
    drawQuad(-1, -1, 1, 1);
    // Element 5 is row 1, column 1 of the 4 x 4 target. Index 0 selects the first end colour,
    // which is opaque red.
    EXPECT_EQ(readBackArgb(rt)[5], 0xFFFF0000u);
}

TEST_F(DeviceTest, front_buffer_holds_the_presented_frame_at_the_window) {
    device->EndScene();
    // No target has been set, so this clears the back buffer that Present shows.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    ComPtr<IDirect3DSurface9> s;
    // The front buffer copy covers the whole desktop, so the surface has the size of the display
    // mode and not of the window.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &s, nullptr), D3D_OK);
    ASSERT_EQ(device->GetFrontBufferData(0, s), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    // The client origin is turned into screen coordinates, and one pixel further in each direction
    // lands inside the window.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.pBits) + (origin.y + 1) * lr.Pitch);
    EXPECT_EQ(row[origin.x + 1], 0xFF336699u);
    // The column just outside the window can be checked only if it lies on the screen.
    if (UINT(origin.x) + WIDTH + 1 < mode.Width) {
        EXPECT_EQ(row[origin.x + WIDTH + 1], 0u);
    }
    s->UnlockRect();
    device->BeginScene();
}
