/*
 * Gives the shader tests a real Direct3D device and a scratch program directory. A global
 * environment creates the window, the Direct3D object and the device once; each ShaderTest then
 * makes its own directory, points app_dir at it and loads the compiler, so files of one test
 * cannot serve another. TearDown frees the shaders while the device still lives, then removes the
 * directory. The file helpers resolve names against that same directory, and LogCapture wraps
 * googletest's redirection of standard output.
 */
#include "shader_fixture.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "d3d9.h"
#include "korv/d3d_device.h"
#include "korv/messages.h"
#include "win32.h"
#include "win32_hooks.h"

namespace {

HWND window;  // kept for the whole run: the window layer keeps its records until the process ends

// One device for the whole program, on a hidden window of the offscreen video driver.
class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Headless video, the program directory where the compiler library is built, and death tests that
    // start afresh rather than fork a process holding a GL context.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The last argument 0 keeps a value that is already in the environment, so a run can choose
    // its own driver or directory.
    setenv("QM_RUN_DIR", QM_TEST_RUN_DIR, 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ShaderTests";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "ShaderTests", "shader tests", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    d3d_object = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_object, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    ASSERT_EQ(d3d_object->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d3d),
              D3D_OK);
  }
  void TearDown() override {
    // The device goes before the object that created it, and both pointers are cleared so that
    // nothing later uses a released interface.
    if (d3d) d3d->Release();
    d3d = nullptr;
    if (d3d_object) d3d_object->Release();
    d3d_object = nullptr;
  }
};

// Registered during static initialization, before the tests run. Googletest takes ownership of the
// environment, so it must not be deleted here.
const ::testing::Environment* const device_environment =
    ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

}  // namespace

void ShaderTest::SetUp() {
  ASSERT_NE(d3d, nullptr) << "no device";
  std::string pattern = testing::TempDir() + "qm_shaders_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = std::string(pattern) + "/prog/";
  std::filesystem::create_directories(dir + "cache");
  // Strictly less, because strcpy also writes the final NUL.
  ASSERT_LT(dir.size(), sizeof app_dir);
  strcpy(app_dir, dir.c_str());
  set_error_message(nullptr);
  win32_withhold_module("d3dcompiler_43.dll", false);
  load_shader_compiler();
  ASSERT_NE(shader_compiler, nullptr);
}

void ShaderTest::TearDown() {
  free_all_shaders();
  win32_withhold_module("d3dcompiler_43.dll", false);
  set_error_message(nullptr);
  // For "/tmp/qm_shaders_ab12cd/prog/" the first parent_path() drops the trailing slash and the
  // second drops "prog". The whole temporary directory goes, including files a test wrote as
  // "../name".
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path().parent_path());
}

void ShaderTest::without_compiler() {
  if (shader_compiler) FreeLibrary(shader_compiler);
  shader_compiler = nullptr;
  win32_withhold_module("d3dcompiler_43.dll", true);
  load_shader_compiler();
  ASSERT_EQ(shader_compiler, nullptr);
}

void ShaderTest::write(const std::string& name, const std::string& text) const {
  // Names may contain folders, such as "inc/common.h", so these are made first.
  std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
  std::ofstream(path(name), std::ios::binary) << text;
}

std::string ShaderTest::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ShaderTest::exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

void ShaderTest::set_time(const std::string& name, int64_t seconds) const {
  utimbuf t{time_t(seconds), time_t(seconds)};
  ASSERT_EQ(utime(path(name).c_str(), &t), 0) << name;
}

int64_t ShaderTest::time_of(const std::string& name) const {
  struct stat st {};
  // A file that cannot be examined gives 0.
  return stat(path(name).c_str(), &st) == 0 ? int64_t(st.st_mtime) : 0;
}

LogCapture::LogCapture() { ::testing::internal::CaptureStdout(); }

std::string LogCapture::text() {
  // The capture can be ended just once; later calls, including the one from the destructor, return
  // the stored text.
  if (!done) captured = ::testing::internal::GetCapturedStdout();
  done = true;
  return captured;
}

std::string simple_shader(const std::string& extra) {
  return extra + R"(
float4x4 view_proj : register(c0);
float4 tint : register(c4);
sampler2D image : register(s0);
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VsOut vsh(float3 p : POSITION, float2 uv : TEXCOORD0) {
  VsOut o; o.pos = mul(float4(p, 1), view_proj); o.uv = uv; return o;
}
float4 psh(float2 uv : TEXCOORD0) : COLOR { return tex2D(image, uv) * tint; }
)";
}
