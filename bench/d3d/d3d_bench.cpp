// The device's cost per draw (state changes and a small indexed draw) and a 256 x 256 map upload through
// points, 4096 points per dynamic-buffer batch as the land uploads do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9.h"
#include "d3dcompiler.h"

namespace {

// Every message gets the system's default handling; the window exists only because the device
// needs one to be created on.
LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Holds one window and one device for both benchmarks. Shaders, constants and render states left
// by one benchmark are still set when the next one starts, so each benchmark binds its own
// shaders, declaration and stream first.
struct Bench {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;

  Bench() {
    // The final 0 keeps a value already in the environment, so a run can choose another video
    // driver. It has to be set before the first window call.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "QuenmoorD3DBench";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "QuenmoorD3DBench", "bench", WS_POPUP, 0, 0, 256, 256, nullptr, nullptr, nullptr, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    // BackBufferFormat stays zero, D3DFMT_UNKNOWN, which makes a windowed device take the
    // desktop's format.
    pp.BackBufferWidth = pp.BackBufferHeight = 256;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // Nothing below checks for a null device, so a machine without one ends the run here.
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device)))
      std::abort();
  }
  ~Bench() {
    device->Release();
    d3d->Release();
    DestroyWindow(window);
  }

  // Returns the bytecode as an owned copy. A source that fails to compile prints its messages and
  // ends the process, so callers never see an empty result.
  std::vector<uint8_t> compile(const char* source, const char* entry, const char* profile) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    if (FAILED(D3DCompile(source, std::strlen(source), "bench.sh", nullptr, nullptr, entry, profile, 0, 0, &code, &errors))) {
      if (errors) std::fprintf(stderr, "%.*s\n", int(errors->GetBufferSize()), static_cast<const char*>(errors->GetBufferPointer()));
      std::abort();
    }
    // The pointer belongs to the blob, so the bytes are copied out before Release.
    const uint8_t* p = static_cast<const uint8_t*>(code->GetBufferPointer());
    std::vector<uint8_t> bytes(p, p + code->GetBufferSize());
    code->Release();
    return bytes;
  }
  // One source text supplies both stages through its entry points vsh and psh. The pair stays
  // bound until the next call replaces it.
  void shaders(const char* source) {
    std::vector<uint8_t> vs = compile(source, "vsh", "vs_3_0"), ps = compile(source, "psh", "ps_3_0");
    IDirect3DVertexShader9* v = nullptr;
    IDirect3DPixelShader9* p = nullptr;
    device->CreateVertexShader(reinterpret_cast<const DWORD*>(vs.data()), &v);
    device->CreatePixelShader(reinterpret_cast<const DWORD*>(ps.data()), &p);
    device->SetVertexShader(v);
    device->SetPixelShader(p);
    v->Release();  // the device holds them while bound
    p->Release();
  }
  // Blocks until the device has worked through everything issued so far. GetData answers S_FALSE
  // while the event is pending; D3DGETDATA_FLUSH pushes queued commands out, since an event still
  // sitting in the queue would never signal. Any other answer, an error included, ends the wait.
  void finish() {
    IDirect3DQuery9* q = nullptr;
    device->CreateQuery(D3DQUERYTYPE_EVENT, &q);
    q->Issue(D3DISSUE_END);
    while (q->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
    q->Release();
  }
};

// The device is made at the first call and kept until exit. Benchmarks call this before their
// loop, which keeps the set-up out of the timings.
Bench& bench() {
  static Bench b;
  return b;
}

// The wait for the device comes after the loop, where the clock has stopped, so the figure is
// mainly the cost of issuing the calls.
void BM_state_change_and_small_indexed_draw(benchmark::State& state) {
  Bench& b = bench();
  IDirect3DDevice9* d = b.device;
  b.shaders(R"(
float4 offset : register(c0);
float4 colour : register(c1);
float4 vsh(float2 p : POSITION) : POSITION { return float4(p * 0.1 + offset.xy, 0, 1); }
float4 psh() : COLOR0 { return colour; }
)");
  const float quad[] = {0, 0, 1, 0, 0, 1, 1, 1};
  IDirect3DVertexBuffer9* vb = nullptr;
  d->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
  void* p;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, quad, sizeof quad);
  vb->Unlock();
  IDirect3DIndexBuffer9* ib = nullptr;
  // Both triangles share the edge 1-2 and wind the same way, so a cull mode treats them alike.
  const uint16_t idx[] = {0, 1, 2, 2, 1, 3};
  d->CreateIndexBuffer(sizeof idx, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, idx, sizeof idx);
  ib->Unlock();
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  d->CreateVertexDeclaration(elements, &decl);
  d->SetVertexDeclaration(decl);
  // The stride of 8 is two floats, matching the declaration's single FLOAT2.
  d->SetStreamSource(0, vb, 0, 8);
  d->SetIndices(ib);
  d->BeginScene();
  int i = 0;
  for (auto _ : state) {
    // The x offset steps from -0.8 at i % 16 = 0 to 0.7 at 15, so successive draws never set the
    // same constants.
    const float c[4] = {float(i % 16) * 0.1f - 0.8f, 0.5f, 0.25f, 1};
    // Blending flips at each draw and culling at every second one: i = 0 to 3 gives off/CCW,
    // on/CCW, off/NONE, on/NONE.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
    d->SetRenderState(D3DRS_CULLMODE, (i & 2) ? D3DCULL_NONE : D3DCULL_CCW);
    d->SetVertexShaderConstantF(0, c, 1);
    d->SetPixelShaderConstantF(1, c, 1);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    if (++i % 1024 == 0) d->EndScene(), d->BeginScene();  // lets the driver flush its queue
  }
  d->EndScene();
  b.finish();
  // Unbinding drops the device's references, so the releases below are the last ones.
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetIndices(nullptr);
  d->SetVertexDeclaration(nullptr);
  decl->Release();
  ib->Release();
  vb->Release();
}
BENCHMARK(BM_state_change_and_small_indexed_draw)->Unit(benchmark::kMicrosecond);

// One iteration sends all 65,536 cells in 16 batches, and its time includes the wait for the
// device.
void BM_map_upload_through_points(benchmark::State& state) {
  Bench& b = bench();
  IDirect3DDevice9* d = b.device;
  b.shaders(R"(
float4 map : register(c16);
struct V { float4 p : POSITION; float v : TEXCOORD0; };
V vsh(float2 cell : POSITION, float v : TEXCOORD0) { V o; o.p = float4(cell * map.xy + map.zw, 0, 1); o.v = v; return o; }
float4 psh(float v : TEXCOORD0) : COLOR0 { return float4(v, 0, 0, 1); }
)");
  IDirect3DTexture9* target = nullptr;
  d->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &target, nullptr);
  IDirect3DSurface9* surface = nullptr;
  target->GetSurfaceLevel(0, &surface);
  d->SetRenderTarget(0, surface);
  // Maps a cell to clip space so that it lands on its own pixel: cell (0, 0) goes to (-1, 1), the
  // top left, and cell (128, 128) to (0, 0), the middle.
  const float map[4] = {1.0f / 128, -1.0f / 128, -1, 1};
  d->SetVertexShaderConstantF(16, map, 1);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 4, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  d->CreateVertexDeclaration(elements, &decl);
  d->SetVertexDeclaration(decl);
  IDirect3DVertexBuffer9* vb = nullptr;
  // 32768 bytes are exactly 4096 points of 8 bytes; a larger batch needs a larger buffer.
  d->CreateVertexBuffer(32768, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr);
  d->SetStreamSource(0, vb, 0, 8);
  for (auto _ : state) {
    d->BeginScene();
    for (int batch = 0; batch < 16; ++batch) {
      void* p = nullptr;
      // DISCARD hands out fresh memory while the device may still read the previous batch, so the
      // lock need not wait for it. The old contents are lost, which is fine because each batch
      // fills the whole buffer.
      vb->Lock(0, 0, &p, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
      uint8_t* out = static_cast<uint8_t*>(p);
      for (int i = 0; i < 4096; ++i) {
        // The low byte is the column and the rest the row: cell 300 becomes (44, 1). A batch
        // covers 16 whole rows.
        int cell = batch * 4096 + i;
        int16_t xz[2] = {int16_t(cell & 255), int16_t(cell >> 8)};
        // Cell numbers reach 65535, which a float holds exactly.
        float v = float(cell);
        std::memcpy(out, xz, 4);
        std::memcpy(out + 4, &v, 4);
        out += 8;
      }
      vb->Unlock();
      d->DrawPrimitive(D3DPT_POINTLIST, 0, 4096);
    }
    d->EndScene();
    b.finish();
  }
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetVertexDeclaration(nullptr);
  IDirect3DSurface9* back = nullptr;
  // The back buffer must be the target again before the texture goes, or the device would keep the
  // surface alive and later draws would land in it.
  d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  d->SetRenderTarget(0, back);
  back->Release();
  decl->Release();
  vb->Release();
  surface->Release();
  target->Release();
}
BENCHMARK(BM_map_upload_through_points)->Unit(benchmark::kMillisecond);

}  // namespace
