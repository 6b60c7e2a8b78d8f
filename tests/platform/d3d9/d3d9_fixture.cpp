/*
 * Builds a device on a small popup window for each test and tears it down afterwards, with helpers
 * that compile HLSL, create resources and copy render targets back to memory. SetUp leaves the
 * device inside a scene, and the test body runs between that and TearDown. The creation helpers
 * put what they make on the shared owned list, so tests use the returned pointers without
 * releasing them. Drawn pixels come back through readBack, whose bytes the ARGB and float variants
 * reinterpret.
 */
#include "d3d9_fixture.h"

#include <cstdlib>

namespace {

LRESULT CALLBACK test_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcA(window, message, w, l);
}

HWND make_window(int width, int height) {
    // A window class name can be registered once per process while every test makes a window, so
    // this flag has to outlive the fixture.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = test_window_proc;
        wc.lpszClassName = "QuenmoorD3D9Test";
        RegisterClassA(&wc);
        registered = true;
    }
    return CreateWindowExA(0, "QuenmoorD3D9Test", "d3d9 test", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}

}  // namespace

std::vector<uint8_t> compile_hlsl(const std::string& source, const char* entry, const char* profile) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr = D3DCompile(source.data(), source.size(), "test.sh", nullptr, nullptr, entry, profile, 0, 0, &code,
                            &errors);
    std::string messages;
    // Warnings can fill this blob even when compilation succeeds, so it is released whatever hr
    // says.
    if (errors) {
        messages.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        errors->Release();
    }
    // A non-fatal EXPECT is needed because gtest's fatal macros only work in functions returning
    // void. After a failure the caller gets an empty vector.
    EXPECT_TRUE(SUCCEEDED(hr) && code) << entry << ": " << messages;
    std::vector<uint8_t> bytes;
    if (code) {
        const uint8_t* p = static_cast<const uint8_t*>(code->GetBufferPointer());
        bytes.assign(p, p + code->GetBufferSize());
        code->Release();
    }
    return bytes;
}

void DeviceTest::SetUp() {
    // The final 0 keeps a value that the environment already has.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);  // headless unless told otherwise
    d3d9_clear_faults();
    window = make_window(WIDTH, HEIGHT);
    ASSERT_NE(window, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = WIDTH;
    pp.BackBufferHeight = HEIGHT;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    // Tests start inside a scene, so one that calls Reset or Present ends it first and begins
    // another before returning, to pair with the EndScene in TearDown.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
}

// gtest runs this even when an ASSERT in SetUp failed, hence the null checks on whatever was not
// created.
void DeviceTest::TearDown() {
    if (device) device->EndScene();
    // Newest first releases a surface before the texture it came from, and all of them before the
    // device.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Release();
    owned.clear();
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
    d3d9_clear_faults();
}

IDirect3DVertexShader9* DeviceTest::vertexShader(const std::string& hlsl) {
    std::vector<uint8_t> blob = compile_hlsl(hlsl, "vsh", "vs_3_0");
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(blob.data()), &vs), D3D_OK);
    if (vs) owned.push_back(vs);
    return vs;
}

IDirect3DPixelShader9* DeviceTest::pixelShader(const std::string& hlsl) {
    std::vector<uint8_t> blob = compile_hlsl(hlsl, "psh", "ps_3_0");
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(blob.data()), &ps), D3D_OK);
    if (ps) owned.push_back(ps);
    return ps;
}

void DeviceTest::useShaders(const std::string& hlsl) {
    device->SetVertexShader(vertexShader(hlsl));
    device->SetPixelShader(pixelShader(hlsl));
}

// Taken by value so that the end marker can be appended to a copy; callers list just their own
// elements.
IDirect3DVertexDeclaration9* DeviceTest::declaration(std::vector<D3DVERTEXELEMENT9> elements) {
    elements.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
    IDirect3DVertexDeclaration9* d = nullptr;
    EXPECT_EQ(device->CreateVertexDeclaration(elements.data(), &d), D3D_OK);
    if (d) owned.push_back(d);
    return d;
}

IDirect3DVertexBuffer9* DeviceTest::vertexBuffer(const void* data, UINT bytes) {
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    if (!vb) return nullptr;
    owned.push_back(vb);
    void* p = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, data, bytes);
    vb->Unlock();
    return vb;
}

IDirect3DIndexBuffer9* DeviceTest::indexBuffer(const std::vector<uint16_t>& indices) {
    IDirect3DIndexBuffer9* ib = nullptr;
    UINT bytes = UINT(indices.size() * 2);
    EXPECT_EQ(device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    if (!ib) return nullptr;
    owned.push_back(ib);
    void* p = nullptr;
    EXPECT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, indices.data(), bytes);
    ib->Unlock();
    return ib;
}

IDirect3DTexture9* DeviceTest::renderTarget(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    if (!t) return nullptr;
    owned.push_back(t);
    if (surface) {
        // GetSurfaceLevel hands out a reference of its own, so the surface joins its texture in
        // owned and the caller releases neither.
        t->GetSurfaceLevel(0, surface);
        owned.push_back(*surface);
    }
    return t;
}

IDirect3DTexture9* DeviceTest::managedTexture(UINT width, UINT height, D3DFORMAT format, const void* texels,
                                              UINT rowBytes) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (!t) return nullptr;
    owned.push_back(t);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Rows are copied one by one because the locked pitch can exceed rowBytes. The loop runs once
    // per texel row, so block-compressed data, which has fewer rows, does not fit this helper.
    for (UINT y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, static_cast<const uint8_t*>(texels) + y * rowBytes,
                    rowBytes);
    t->UnlockRect(0);
    return t;
}

std::vector<uint8_t> DeviceTest::readBack(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    ComPtr<IDirect3DSurface9> sys;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr),
              D3D_OK);
    // The copy needs a system-memory surface of the same size and format, which is why sys is
    // built from desc.
    EXPECT_EQ(device->GetRenderTargetData(surface, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Formats not named here count as 4 bytes, so a target format of another size needs its own
    // case. A 4 x 4 A32B32G32R32F target gives 4 * 4 * 16 = 256 bytes.
    UINT bpp = desc.Format == D3DFMT_A32B32G32R32F ? 16 : desc.Format == D3DFMT_A16B16G16R16F || desc.Format == D3DFMT_G32R32F ? 8
             : desc.Format == D3DFMT_R16F ? 2 : 4;
    std::vector<uint8_t> out(size_t(desc.Width) * desc.Height * bpp);
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(out.data() + size_t(y) * desc.Width * bpp, static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch,
                    desc.Width * bpp);
    sys->UnlockRect();
    return out;
}

std::vector<uint32_t> DeviceTest::readBackArgb(IDirect3DSurface9* surface) {
    std::vector<uint8_t> b = readBack(surface);
    std::vector<uint32_t> out(b.size() / 4);
    std::memcpy(out.data(), b.data(), b.size());
    return out;
}

std::vector<float> DeviceTest::readBackFloats(IDirect3DSurface9* surface) {
    std::vector<uint8_t> b = readBack(surface);
    std::vector<float> out(b.size() / 4);
    std::memcpy(out.data(), b.data(), b.size());
    return out;
}

void DeviceTest::drawQuad(float x0, float y0, float x1, float y1, float z) {
    // With x0 < x1 and y0 < y1 the strip starts bottom left, top left, bottom right. That is
    // clockwise on screen, so the default D3DCULL_CCW keeps it.
    const float v[] = {x0, y0, z, x0, y1, z, x1, y0, z, x1, y1, z};
    device->SetFVF(D3DFVF_XYZ);
    // The stride of 12 is three floats. A failed ASSERT returns from this helper alone, and the
    // calling test carries on.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, 12), D3D_OK);
}
