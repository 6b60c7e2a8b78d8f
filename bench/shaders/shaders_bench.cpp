// Making a shader pair cold (compiled from HLSL, the cache file written) against warm (from its cache file),
// and the compiler alone for both entry points.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "d3d9.h"
#include "d3dcompiler.h"
#include "korv/d3d_device.h"
#include "korv/d3d_shaders.h"
#include "korv/paths.h"
#include "win32.h"

namespace {

// About the size of the game's scene shaders: a transform, a few lookups, some lighting arithmetic.
const char* const SOURCE = R"(
float4x4 view_proj : register(c0);
float4 camera : register(c4);
float4 sun : register(c30);
float4 sky[12] : register(c31);
sampler2D normals : register(s1);
sampler2D colour : register(s2);
sampler2D detail : register(s4);
struct PsIn { float4 uv : TEXCOORD0; float3 view : TEXCOORD1; float fog : TEXCOORD2; };
struct VsOut { float4 pos : POSITION; float4 uv : TEXCOORD0; float3 view : TEXCOORD1; float fog : TEXCOORD2; };
VsOut vsh(float2 cell : POSITION0, float height : POSITION1) {
  VsOut o;
  float4 p = float4(cell.x, height, cell.y, 1);
  o.pos = mul(p, view_proj);
  o.uv = float4(cell / 256.0, cell / 16.0);
  o.view = camera.xyz - p.xyz;
  o.fog = saturate(length(o.view) / 200.0);
  return o;
}
float4 psh(PsIn i) : COLOR {
  float3 n = normalize(tex2D(normals, i.uv.xy).xyz * 2 - 1);
  float3 albedo = tex2D(colour, i.uv.xy).rgb * (0.75 + 0.5 * tex2D(detail, i.uv.zw).r);
  float diffuse = saturate(dot(n, sun.xyz));
  float3 h = normalize(normalize(i.view) + sun.xyz);
  float highlight = pow(saturate(dot(n, h)), 16) * 0.2;
  float3 lit = albedo * (sky[0].rgb + diffuse * sky[1].rgb) + highlight;
  return float4(lerp(lit, sky[2].rgb, i.fog), 1);
}
)";

struct Setup {
  std::string dir;
  Setup() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char pattern[] = "/tmp/qm_shaders_bench_XXXXXX";
    dir = std::string(mkdtemp(pattern)) + "/";
    std::filesystem::create_directories(dir + "cache");
    std::ofstream(dir + "bench.sh") << SOURCE;
    strcpy(app_dir, dir.c_str());
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ShaderBench";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "ShaderBench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                  nullptr, nullptr);
    d3d_object = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    if (!d3d_object ||
        d3d_object->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d3d) != D3D_OK)
      d3d = nullptr;
    load_shader_compiler();
  }
  ~Setup() {
    free_all_shaders();
    if (d3d) d3d->Release();
    if (d3d_object) d3d_object->Release();
    std::filesystem::remove_all(dir);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

bool ready(benchmark::State& state) {
  if (!d3d || !shader_compiler) {
    state.SkipWithError("no device or no shader compiler");
    return false;
  }
  return true;
}

void BM_shader_pair_cold(benchmark::State& state) {
  setup();
  if (!ready(state)) return;
  char cache[260];
  cache_file_name(cache, "bench.sh", nullptr);
  for (auto _ : state) {
    remove(cache);
    release_shader(create_shader("bench.sh", nullptr));
  }
}
BENCHMARK(BM_shader_pair_cold)->Unit(benchmark::kMillisecond);

void BM_shader_pair_warm(benchmark::State& state) {
  setup();
  if (!ready(state)) return;
  release_shader(create_shader("bench.sh", nullptr));  // writes the cache file
  for (auto _ : state) release_shader(create_shader("bench.sh", nullptr));
}
BENCHMARK(BM_shader_pair_warm)->Unit(benchmark::kMillisecond);

// The compiler alone, both entry points: what a cache file saves before the device gets the code.
void BM_compile_hlsl_pair(benchmark::State& state) {
  setup();
  if (!ready(state)) return;
  for (auto _ : state) {
    for (const char* stage : {"vsh", "psh"}) {
      ID3DBlob* code = compile_hlsl(stage[0] == 'v' ? "vs_3_0" : "ps_3_0", "bench.sh", stage, nullptr);
      if (!code) state.SkipWithError("compile failed");
      if (code) code->Release();
    }
  }
}
BENCHMARK(BM_compile_hlsl_pair)->Unit(benchmark::kMillisecond);

// A cache file of the pair listing count file names: at the limit it loads, beyond it it is refused; the
// names of a large file must not make either slow.
void BM_cache_file_with_many_names(benchmark::State& state) {
  setup();
  if (!ready(state)) return;
  release_shader(create_shader("bench.sh", nullptr));  // writes the cache file whose code is reused
  char path[260];
  std::ifstream in(cache_file_name(path, "bench.sh", nullptr), std::ios::binary);
  const std::string bench((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint32_t namesSize;
  memcpy(&namesSize, bench.data() + 4, 4);
  std::string names;
  for (int i = 0; i < state.range(0); i++) names += "n" + std::to_string(i) + '\0';
  names += '\0';
  std::string file = bench.substr(0, 16) + names + bench.substr(16 + namesSize);
  const uint32_t size = uint32_t(names.size());
  memcpy(&file[4], &size, 4);
  std::ofstream(cache_file_name(path, "names.sh", nullptr), std::ios::binary) << file;
  Shader s{};
  s.name.assign("names.sh");
  for (auto _ : state)
    if (load_shader_from_cache(&s)) clear_shader(&s);
  clear_shader(&s);
}
BENCHMARK(BM_cache_file_with_many_names)->Arg(MAX_SHADER_DEPS)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
