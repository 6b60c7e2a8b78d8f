// Compiled shaders drawn by the device into a small target and read back: what the translation promises
// (varyings by semantic, VPOS, constant registers, vertex texture fetch) holds on the GPU.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler_fixture.h"
#include "d3d9.h"
#include "win32.h"

namespace {

// Small enough that a pixel coordinate, 0 to 15, fits in a colour byte, which the VPOS test relies
// on.
constexpr UINT SIZE = 16;

// Gives each test its own device and a SIZE x SIZE render target with a scene already begun. A
// test calls use() to set both shaders, then draw(), then pixels() to read the result. Objects
// made along the way go into owned, so a test that stops early still has them released.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument keeps a video driver that the environment already names.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    static HWND window = [] {  // one for the run: the window layer keeps its records until the process ends
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.lpszClassName = "CompilerDrawTest";
      RegisterClassA(&wc);
      return CreateWindowExA(0, "CompilerDrawTest", "draw", WS_POPUP, 0, 0, SIZE, SIZE, nullptr, nullptr, nullptr,
                             nullptr);
    }();
    ASSERT_NE(window, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    ASSERT_EQ(device->CreateTexture(SIZE, SIZE, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    target->GetSurfaceLevel(0, &surface);
    // Bound before the clear, so that the clear reaches the texture and not the back buffer.
    device->SetRenderTarget(0, surface);
    device->BeginScene();
    // Cleared to 0x00000000. The tests expect an alpha of FF, so a pixel the quad missed cannot
    // pass.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  }

  // Also runs when an ASSERT in SetUp stopped it half way, hence the null checks. What the device
  // made is released before the device, and the device before the interface that created it.
  void TearDown() override {
    if (device) device->EndScene();
    for (IUnknown* o : owned) o->Release();
    if (surface) surface->Release();
    if (target) target->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
  }

  // Both entry points of the source, set on the device; false (with the messages) when they do not compile.
  void use(const std::string& source) {
    for (const char* entry : {"vsh", "psh"}) {
      // The first letter of the entry name picks the profile here and the kind of shader object
      // below.
      CompileResult r = compile(source, entry, entry[0] == 'v' ? "vs_3_0" : "ps_3_0");
      ASSERT_EQ(r.hr, S_OK) << r.errors;
      const DWORD* code = reinterpret_cast<const DWORD*>(r.code.data());
      if (entry[0] == 'v') {
        IDirect3DVertexShader9* vs = nullptr;
        ASSERT_EQ(device->CreateVertexShader(code, &vs), D3D_OK);
        owned.push_back(vs);
        device->SetVertexShader(vs);
      } else {
        IDirect3DPixelShader9* ps = nullptr;
        ASSERT_EQ(device->CreatePixelShader(code, &ps), D3D_OK);
        owned.push_back(ps);
        device->SetPixelShader(ps);
      }
    }
  }

  // The whole target as one quad of POSITION float3.
  void draw() {
    // Bottom left, top left, bottom right, top right in clip space. The first triangle runs
    // clockwise, the winding that Direct3D's default culling keeps. The stride of 12 is three
    // floats of 4 bytes.
    const float quad[] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0};
    device->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 12), D3D_OK);
  }

  // Target pixels as 0xAARRGGBB, rows top first.
  std::vector<uint32_t> pixels() {
    // A render target texture in the default pool cannot be locked, so the pixels go through a
    // system memory surface of the same size and format, as GetRenderTargetData requires. If the
    // surface or the lock fails the result is empty, which the callers' size check catches.
    IDirect3DSurface9* copy = nullptr;
    std::vector<uint32_t> out;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(SIZE, SIZE, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    if (!copy) return out;
    EXPECT_EQ(device->GetRenderTargetData(surface, copy), D3D_OK);
    D3DLOCKED_RECT lr;
    if (copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      // Rows are stepped by Pitch, which may be larger than SIZE * 4 bytes.
      for (UINT y = 0; y < SIZE; ++y)
        for (UINT x = 0; x < SIZE; ++x)
          out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch)[x]);
      copy->UnlockRect();
    }
    copy->Release();
    return out;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9* surface = nullptr;
  std::vector<IUnknown*> owned;
};

TEST_F(DrawTest, varyings_meet_by_semantic_whatever_their_order) {
  use(R"(
struct VsOut { float4 pos : POSITION; float4 a : TEXCOORD3; float2 b : COLOR0; float c : TEXCOORD0; };
VsOut vsh(float3 p : POSITION) {
  VsOut o; o.pos = float4(p, 1); o.a = float4(0.2, 0, 0, 0); o.b = float2(0.6, 0); o.c = 0.4; return o;
}
float4 psh(float c : TEXCOORD0, float4 b : COLOR0, float a : TEXCOORD3) : COLOR { return float4(a, b.x, c, b.w); }
)");
  draw();
  std::vector<uint32_t> p = pixels();
  ASSERT_EQ(p.size(), SIZE * SIZE);
  // 0.2 * 255 = 51 = 0x33 is red, from a; 0.6 gives 0x99 in green, from b.x; 0.4 gives 0x66 in
  // blue, from c. Matching by declaration order instead of semantic would swap them.
  EXPECT_EQ(p[0], 0xFF339966u);  // unwritten components of the wider pixel input read as (0, 0, 0, 1)
  EXPECT_EQ(p[SIZE * SIZE - 1], 0xFF339966u);
}

TEST_F(DrawTest, vpos_is_the_pixel_position_with_the_top_row_first) {
  use(R"(
float4 vsh(float3 p : POSITION) : POSITION { return float4(p, 1); }
float4 psh(float2 at : VPOS) : COLOR { return float4(at.x / 255, at.y / 255, 0, 1); }
)");
  draw();
  std::vector<uint32_t> p = pixels();
  ASSERT_EQ(p.size(), SIZE * SIZE);
  // Pixel (3, 5) must read 0xFF030500. With the rows counted from the bottom its green would be 15
  // - 5 = 10 instead of 5.
  for (UINT y = 0; y < SIZE; y += 5)
    for (UINT x = 0; x < SIZE; x += 3) EXPECT_EQ(p[y * SIZE + x], 0xFF000000u | x << 16 | y << 8) << x << "," << y;
}

TEST_F(DrawTest, constants_are_read_from_their_registers_in_both_stages) {
  use(R"(
float4 shift : register(c17);
float4 scale : register(c250);
float4 tint : register(c5);
float4 bias : register(c223);
float4 vsh(float3 p : POSITION) : POSITION { return float4(p, 1) * scale + shift; }
float4 psh() : COLOR { return tint + bias; }
)");
  const float shift[4] = {0, 0, 0, 0}, scale[4] = {1, 1, 1, 1};
  const float tint[4] = {0.2f, 0.4f, 0.6f, 0.8f}, bias[4] = {0.2f, 0, 0, 0.2f};
  // The vertex constants leave the position as it is. A scale read as zero would collapse the quad
  // and leave the cleared colour. Register 223 is the last of the 224 that ps_3_0 has.
  device->SetVertexShaderConstantF(17, shift, 1);
  device->SetVertexShaderConstantF(250, scale, 1);
  device->SetPixelShaderConstantF(5, tint, 1);
  device->SetPixelShaderConstantF(223, bias, 1);
  draw();
  std::vector<uint32_t> p = pixels();
  ASSERT_EQ(p.size(), SIZE * SIZE);
  // Tint plus bias is (0.4, 0.4, 0.6, 1.0), which is 66, 66, 99 and FF in hex, so both pixel
  // registers must have been read.
  EXPECT_EQ(p[SIZE * 8 + 8], 0xFF666699u);
}

TEST_F(DrawTest, a_vertex_shader_reads_its_own_texture) {
  use(R"(
sampler2D height : register(s1);
struct VsOut { float4 pos : POSITION; float4 c : COLOR0; };
VsOut vsh(float3 p : POSITION) { VsOut o; o.pos = float4(p, 1); o.c = tex2Dlod(height, float4(0.5, 0.5, 0, 0)); return o; }
float4 psh(float4 c : COLOR0) : COLOR { return c; }
)");
  IDirect3DTexture9* texture = nullptr;
  // With a single texel and the same colour at all four corners, interpolation changes nothing and
  // any pixel can be checked.
  ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  owned.push_back(texture);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
  *static_cast<uint32_t*>(lr.pBits) = 0xFF1234ABu;
  texture->UnlockRect(0);
  // Vertex samplers have their own range of stage numbers, so s1 of the vertex shader is
  // D3DVERTEXTEXTURESAMPLER0 + 1 and not stage 1.
  device->SetTexture(D3DVERTEXTEXTURESAMPLER0 + 1, texture);
  draw();
  std::vector<uint32_t> p = pixels();
  ASSERT_EQ(p.size(), SIZE * SIZE);
  EXPECT_EQ(p[SIZE * 3 + 5], 0xFF1234ABu);
  // Unbound before TearDown gives up the test's reference.
  device->SetTexture(D3DVERTEXTEXTURESAMPLER0 + 1, nullptr);
}

}  // namespace
