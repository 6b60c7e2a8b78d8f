// A whole frame through the renderer: a textured background, 146 instanced alpha-blended sprites, presented,
// captured from the front buffer as a screenshot would be, and saved as a PNG to look at.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "d3dcompiler.h"
#include "gfx_fixture.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_vbuf.h"

namespace {

// Turns clip-space corners into texture coordinates with a scale in map.xy and an offset in
// map.zw. The constant register and sampler have to match the numbers the test sets.
const char* BACKGROUND = R"(
float4 map : register(c16);
sampler2D image : register(s0);
struct V { float4 p : POSITION; float2 t : TEXCOORD0; };
V vsh(float3 p : POSITION) { V o; o.p = float4(p, 1); o.t = p.xy * map.xy + map.zw; return o; }
float4 psh(float2 t : TEXCOORD0) : COLOR0 { return tex2D(image, t); }
)";

// The corner and uv come from the shared quad, while TEXCOORD10 and COLOR1 change per instance.
// The third component of the position is the sprite's size, and the colour multiplies the disc, so
// both alphas count.
const char* SPRITES = R"(
float4 aspect : register(c0);
sampler2D disc : register(s0);
struct V { float4 p : POSITION; float2 t : TEXCOORD0; float4 c : COLOR0; };
V vsh(float2 corner : POSITION, float2 uv : TEXCOORD0, float3 at : TEXCOORD10, float4 c : COLOR1) {
  V o; o.p = float4(at.xy + corner * at.z * aspect.xy, 0, 1); o.t = uv; o.c = c; return o; }
float4 psh(float2 t : TEXCOORD0, float4 c : COLOR0) : COLOR0 { return tex2D(disc, t) * c; }
)";

// Compiles the vsh and psh entries of one source and owns the resulting shaders. It needs a live
// device, and as a local of the test it releases them before TearDown closes that device.
struct Shaders {
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  explicit Shaders(const char* source) {
    for (const char* entry : {"vsh", "psh"}) {
      ID3DBlob* code = nullptr;
      ID3DBlob* errors = nullptr;
      bool vertex = entry[0] == 'v';
      HRESULT hr = D3DCompile(source, std::strlen(source), "scene.sh", nullptr, nullptr, entry,
                              vertex ? "vs_3_0" : "ps_3_0", 0, 0, &code, &errors);
      EXPECT_TRUE(SUCCEEDED(hr)) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
      if (errors) errors->Release();
      // A failed compile leaves this shader null and the failure recorded, but the other entry is
      // still tried.
      if (!code) continue;
      const DWORD* blob = static_cast<const DWORD*>(code->GetBufferPointer());
      if (vertex) d3d->CreateVertexShader(blob, &vs);
      else d3d->CreatePixelShader(blob, &ps);
      code->Release();
    }
  }
  ~Shaders() {
    if (vs) vs->Release();
    if (ps) ps->Release();
  }
  void use() {
    d3d->SetVertexShader(vs);
    d3d->SetPixelShader(ps);
  }
};

// Texels are written row by row at the pitch the lock returns, which may be wider than size * 4
// bytes. The callback is a plain function pointer, so a lambda passed here cannot capture.
Texture* fill_texture(int size, u32 (*texel)(int x, int y, int size)) {
  Texture* t = create_managed_texture(size, size);
  int pitch = 0;
  u8* p = static_cast<u8*>(lock_texture(t, &pitch, false));
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) reinterpret_cast<u32*>(p + y * pitch)[x] = texel(x, y, size);
  unlock_texture(t);
  return t;
}

}  // namespace

TEST_F(GfxTest, instanced_alpha_blended_scene_saved_as_png) {
  ASSERT_TRUE(resize_d3d(320, 240, false, false));
  Texture* checker = fill_texture(64, [](int x, int y, int) -> u32 {
    // Cells are 8 texels wide: (0, 0) is even and takes the lighter colour, (8, 0) is odd and
    // takes the darker one.
    return ((x / 8 + y / 8) & 1) ? 0xFF2A3B4Cu : 0xFF5D6E7Fu;
  });
  Texture* disc = fill_texture(64, [](int x, int y, int size) -> u32 {
    float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
    // Alpha falls from about 1 in the middle to 0 at radius 1. Corner texels lie about 1.39 away,
    // and without the clamp their negative value would go into an unsigned conversion.
    float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
    return (u32(a * 255.0f + 0.5f) << 24) | 0xFFFFFF;
  });

  struct Corner {
    float x, y, u, v;
  };
  const Corner quad[4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
  struct Instance {
    float x, y, size;
    u32 colour;
  };
  const int N = 146;
  std::vector<Instance> instances;
  for (int i = 0; i < N; i++) {
    // A fixed turn per sprite with a square-root radius spreads them evenly over a disc. The
    // outermost centre is at about 0.849 and the largest size is 0.15, so the sprites stay inside
    // the screen.
    float a = i * 2.39996f, r = std::sqrt((i + 0.5f) / N) * 0.85f;
    // Each channel stays within 1 to 255, so none spills into its neighbour's byte.
    u32 rgb = (u32(128 + 127 * std::sin(a)) << 16) | (u32(128 + 127 * std::sin(a + 2.1f)) << 8) |
              u32(128 + 127 * std::sin(a + 4.2f));
    instances.push_back({r * std::cos(a), r * std::sin(a), 0.05f + 0.1f * (i % 5) / 4, 0xE0000000u | rgb});
  }
  VertexBuffer* corners = create_vb(sizeof quad, BUF_STATIC);
  std::memcpy(lock_vb(corners, 0, 0), quad, sizeof quad);
  unlock_vb(corners);
  VertexBuffer* inst = create_vb(int(instances.size() * sizeof(Instance)), 0);
  IndexBuffer* ib = create_ib(6, BUF_STATIC);
  // Corners 1 and 2 form the shared diagonal, and both triangles wind the same way.
  const u16 idx[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(lock_ib(ib, 0, 0), idx, sizeof idx);
  unlock_ib(ib);
  // Offsets follow Corner in stream 0 and Instance in stream 1, where the colour comes after 12
  // bytes of floats. Usage indices 10 and 1 must match the sprite shader's semantics.
  const VsdElement layout[] = {{0, 0, VT_FLOAT2, VU_POSITION, 0},  {8, 0, VT_FLOAT2, VU_TEXCOORD, 0},
                               {0, 1, VT_FLOAT3, VU_TEXCOORD, 10}, {12, 1, VT_COLOR, VU_COLOR, 1},
                               VSD_END_ELEMENT};
  IDirect3DVertexDeclaration9* decl = create_vdecl(layout);
  Shaders background(BACKGROUND), sprites(SPRITES);

  upcalls.scene = [&]() {
    set_back_buffer_target();
    clear_color(0xFF000000);
    set_cull(false);
    background.use();
    // x from -1 to 1 gives 0 to 4, and y from 1 down to -1 gives 0 to 3, so the image starts at
    // the top left.
    const float map[4] = {2.0f, -1.5f, 2.0f, 1.5f};  // the checker repeats 4 x 3 times
    d3d->SetVertexShaderConstantF(16, map, 1);
    set_texture(0, checker);
    set_tex_filter(0, false);
    set_tex_address(0, TA_WRAP, -1, -1);
    draw_fullscreen_quad();

    // The instance stream is dynamic: refilled every frame, as the object renderers do.
    std::memcpy(lock_vb(inst, 0, 0), instances.data(), instances.size() * sizeof(Instance));
    unlock_vb(inst);
    sprites.use();
    // Here 240 / 320 = 0.75 narrows x: a size of 0.1 covers 0.075 * 160 = 12 pixels across and 0.1
    // * 120 = 12 down, so discs stay round.
    const float aspect[4] = {float(screen_height) / float(screen_width), 1, 0, 0};
    d3d->SetVertexShaderConstantF(0, aspect, 1);
    set_texture(0, disc);
    set_tex_filter(0, true);
    set_tex_address(0, TA_CLAMP, -1, -1);
    set_blend_alpha();
    set_vdecl(decl);
    set_vb(0, corners, 0, sizeof(Corner));
    set_vb(1, inst, 0, sizeof(Instance));
    set_ib(ib);
    set_instancing(N);
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    // The instance count is device state that outlasts the draw, so it is reset before anything
    // else is drawn.
    set_instancing(0);
    set_blend_off();
  };
  d3d9_reset_stats();
  ASSERT_TRUE(render_frame(0));
  present_frame();
  // The callback refers to locals of this test and must not outlive them.
  upcalls.scene = nullptr;
  EXPECT_EQ(d3d9_stats().draws, 2u);
  // The quad adds 2 triangles and the instanced draw 2 * 146, which makes 294.
  EXPECT_EQ(d3d9_stats().primitives, 2u + 2u * N);

  int w = 0, h = 0, pitch = 0;
  const u8* px = static_cast<const u8*>(capture_front_buffer(&w, &h, &pitch));
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  auto at = [&](int x, int y) { return reinterpret_cast<const u32*>(px + y * pitch)[x]; };
  EXPECT_EQ(at(0, 0), 0xFF5D6E7Fu);   // checker cell (0, 0), top left
  EXPECT_EQ(at(12, 0), 0xFF2A3B4Cu);  // the next cell to the right: 320 px hold 4 repeats of 8 cells
  // The first sprite sits near the centre: blended, so neither the checker nor its own colour.
  u32 centre = at(160 + int(instances[0].x * 120), 120 - int(instances[0].y * 120));
  // Instance 0 lies at about x 0.05, y 0, so the sampled pixel is (165, 120), inside its disc.
  EXPECT_NE(centre, 0xFF5D6E7Fu);
  EXPECT_NE(centre, 0xFF2A3B4Cu);

  // RGBA bytes for the PNG from the BGRA texels.
  std::vector<u8> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      u32 c = at(x, y);
      u8* o = &rgba[(size_t(y) * w + x) * 4];
      // Alpha is fixed at 255 so that the picture is opaque whatever the capture holds in its top
      // byte.
      o[0] = u8(c >> 16), o[1] = u8(c >> 8), o[2] = u8(c), o[3] = 255;
    }
  // The pixels are copied by now; px and the lambda reading it are not used past this point.
  release_front_buffer_capture();
  std::string path = testing::TempDir() + "d3d_scene.png";
  EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4), 0) << path;
}
