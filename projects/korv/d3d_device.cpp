// The device and the frame: creation, pacing, presenting, resets and shutdown.
#include "korv/d3d_device.h"

#include <algorithm>

#include "korv/d3d_game.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/dds.h"
#include "korv/log.h"
#include "korv/meshCache.h"
#include "korv/paths.h"

// Runs one Direct3D 9 device held in globals: init_d3d builds it, render_frame and present_frame
// drive it, resize_d3d resets it and close_d3d tears it down. Creation and reset share the same
// helpers, so both end with the same surfaces, queries and sampler states. A reset follows the
// order release, Reset, re-create, and d3d_reset_pending keeps render_frame from drawing in
// between. check_lost_device finishes a reset that failed or that a lost device needs.
template <class T>
static void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Fullscreen takes the display mode's size (replacing width and height); windowed passes them on.
static D3DPRESENT_PARAMETERS build_present_params(int* width, int* height) {
  D3DPRESENT_PARAMETERS pp = {};
  D3DDISPLAYMODE mode = {};
  bool haveMode = SUCCEEDED(d3d_object->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode));
  if (d3d_fullscreen && haveMode) {
    *width = int(mode.Width);
    *height = int(mode.Height);
  }
  pp.BackBufferWidth = UINT(*width);
  pp.BackBufferHeight = UINT(*height);
  pp.BackBufferFormat = haveMode ? mode.Format : D3DFMT_UNKNOWN;
  pp.BackBufferCount = 0;
  // The back buffer stays single-sampled; multisampling applies to the scene surfaces, through
  // ms_type and ms_quality.
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.MultiSampleQuality = 0;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = nullptr;
  pp.Windowed = d3d_fullscreen ? FALSE : TRUE;
  pp.EnableAutoDepthStencil = FALSE;
  pp.Flags = 0;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.PresentationInterval = cfg_vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

  ms_type = ms_quality = 0;
  DWORD levels = 0;
  if (SUCCEEDED(d3d_object->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pp.BackBufferFormat,
                                                       pp.Windowed, D3DMULTISAMPLE_NONMASKABLE, &levels)) &&
      cfg_msaa) {
    ms_type = D3DMULTISAMPLE_NONMASKABLE;
    // Valid qualities run from 0 to levels - 1, so 4 reported levels give quality 3, the highest.
    ms_quality = int(levels) - 1;
    log_line("AA quality %d", int(levels));
  }
  return pp;
}

// On failure a render target made before the depth buffer stays in scene_rt. init_d3d then cleans
// up through close_d3d, and after a failed resize the next one releases it.
static bool create_scene_surfaces() {
  if (!cfg_no_scene_rt) {
    HRESULT hr = d3d->CreateRenderTarget(UINT(screen_width), UINT(screen_height), D3DFMT_A8R8G8B8,
                                         D3DMULTISAMPLE_TYPE(ms_type), DWORD(ms_quality), FALSE, &scene_rt, nullptr);
    if (FAILED(hr)) {
      scene_rt = nullptr;
      log_line("FAILED to create scene render target surface (code 0x%08X)", unsigned(hr));
      return false;
    }
  }
  // Direct3D 9 needs a depth buffer at least as large as the render target and with the same
  // multisampling, hence the shared size and ms_ values.
  HRESULT hr = d3d->CreateDepthStencilSurface(UINT(screen_width), UINT(screen_height), D3DFMT_D24S8,
                                              D3DMULTISAMPLE_TYPE(ms_type), DWORD(ms_quality), FALSE, &scene_zbuffer,
                                              nullptr);
  if (FAILED(hr)) {
    scene_zbuffer = nullptr;
    log_line("FAILED to create scene z-buffer surface (code 0x%08X)", unsigned(hr));
    return false;
  }
  return true;
}

static void create_frame_queries() {
  for (IDirect3DQuery9*& q : frame_queries) {
    // A query that can't be created stays null and isn't treated as an error: render_frame then
    // draws without waiting on it.
    if (FAILED(d3d->CreateQuery(D3DQUERYTYPE_EVENT, &q))) q = nullptr;
    if (q) q->Issue(D3DISSUE_END);  // so the first two frames are never held back
  }
  if (FAILED(d3d->CreateQuery(D3DQUERYTYPE_EVENT, &flush_query))) flush_query = nullptr;
}

static void release_frame_queries() {
  release(flush_query);
  for (IDirect3DQuery9*& q : frame_queries) release(q);
}

// Reset puts sampler states back to Direct3D's own defaults, so this runs after a reset as well as
// after creation.
static void set_sampler_defaults() {
  for (DWORD s = 0; s < 16; s++) {
    d3d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d3d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d3d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d3d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d3d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d3d->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  }
}

// Starts with close_d3d, so it can be called again over an existing device. A false return leaves
// d3d and d3d_object null.
bool init_d3d(HWND window, int width, int height) {
  close_d3d();
  d3d_object = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d_object) return false;
  D3DPRESENT_PARAMETERS pp = build_present_params(&width, &height);
  if (FAILED(d3d_object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                      &pp, &d3d))) {
    d3d = nullptr;
    log_line("failed HARDWARE_VERTEXPROCESSING, trying software one");
    if (FAILED(d3d_object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d3d))) {
      d3d = nullptr;
      close_d3d();
      return false;
    }
  }
  // Read back from pp because fullscreen may have replaced the requested size, and Direct3D fills
  // in a zero windowed size from the client area. create_scene_surfaces needs these values.
  screen_width = int(pp.BackBufferWidth);
  screen_height = int(pp.BackBufferHeight);
  if (!create_scene_surfaces()) {
    close_d3d();
    return false;
  }
  create_frame_queries();
  set_sampler_defaults();
  d3d_reset_pending = false;
  load_shader_compiler();
  log_line("init d3d ok (%dx%d)", screen_width, screen_height);
  return true;
}

// Works from any stage of creation, since release skips null pointers. Resources go before the
// device, and the device before d3d_object.
void close_d3d() {
  log_line("close d3d");
  release_front_buffer_capture();
  if (d3d) {
    release_frame_queries();
    // The caches' textures and meshes go with the pools: an entry kept past this would hand out a freed slot.
    texture_cache.clear();
    release_all_textures();
    unload_all_meshes();
    release_all_buffers();
    release_vdecls();
    free_all_shaders();
  }
  release(scene_zbuffer);
  release(scene_rt);
  release(d3d);
  release(d3d_object);
  d3d_reset_pending = false;
}

bool resize_d3d(int width, int height, bool fullscreen, bool force) {
  if (!d3d) return false;
  if (width == 0) width = screen_width;
  if (height == 0) height = screen_height;
  // A pending reset is never "nothing to do": the released resources must come back.
  if (!force && !d3d_reset_pending && width == screen_width && height == screen_height && fullscreen == d3d_fullscreen)
    return true;
  const char* mode = fullscreen ? "fullscreen" : "windowed";
  log_line("=== resizing d3d to %dx%d %s", width, height, mode);

  d3d_reset_pending = true;
  // Reset fails while default-pool resources are still alive, and the scene surfaces belong to
  // that pool too.
  release_dynamic_buffers();
  release_default_textures();
  release_frame_queries();
  release(scene_zbuffer);
  release(scene_rt);

  // Must precede build_present_params, which reads the mode from this global.
  d3d_fullscreen = fullscreen;
  D3DPRESENT_PARAMETERS pp = build_present_params(&width, &height);
  pp.BackBufferWidth = UINT(width);
  pp.BackBufferHeight = UINT(height);
  HRESULT hr = d3d->Reset(&pp);
  if (FAILED(hr)) {
    log_line("Reset failed (code 0x%08X)", unsigned(hr));
    return false;
  }
  // Updated before the re-creation below, because create_scene_surfaces takes its size from these
  // globals.
  screen_width = int(pp.BackBufferWidth);
  screen_height = int(pp.BackBufferHeight);
  recreate_default_textures();
  recreate_dynamic_buffers();
  if (!create_scene_surfaces()) {
    log_line("failed to recreate scene RT");
    return false;
  }
  create_frame_queries();
  set_sampler_defaults();
  d3d_reset_pending = false;
  log_line("resized d3d to %dx%d %s", screen_width, screen_height, mode);
  // Called last, when the resources are back and drawing is allowed again.
  game_on_resize();
  return true;
}

// While the device is still lost this returns false, so the caller has to ask again later. Once it
// can be reset, the reset is forced, because the unchanged size and mode would otherwise count as
// nothing to do.
bool check_lost_device() {
  if (!d3d) return false;
  HRESULT hr = d3d->TestCooperativeLevel();
  if (hr == D3D_OK && !d3d_reset_pending) return true;
  // A device whose own reset failed answers "not reset"; a failed re-creation after a good reset does not.
  if (hr == D3DERR_DEVICENOTRESET || (hr == D3D_OK && d3d_reset_pending))
    return resize_d3d(screen_width, screen_height, d3d_fullscreen, true);
  return false;
}

// Texture stage 0 multiplies texture by vertex colour, alpha included: 0.5 from each gives 0.25.
static void set_frame_defaults() {
  d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d3d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d3d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d3d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d3d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d3d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d3d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d3d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// The two queries alternate, so the one tested here was ended two frames ago: frame 4 tests the
// query of frame 2. If the GPU hasn't reached it, the call returns false instead of blocking, and
// the index stays put so the next call tests the same query.
bool render_frame(float lag) {
  if (!d3d || d3d_reset_pending) return false;
  IDirect3DQuery9* q = frame_queries[frame_query_index];
  if (q) {
    // The flush flag sends queued commands to the GPU; without it the query's end could sit in the
    // buffer and polling might never succeed.
    HRESULT hr = q->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    if (hr == S_FALSE || hr == D3DERR_DEVICELOST) return false;
  }
  if (FAILED(d3d->BeginScene())) return false;
  set_frame_defaults();
  game_render(lag);
  d3d->EndScene();
  // Issued after the frame's draw calls, so the query completes only when the GPU has finished
  // them.
  if (q) q->Issue(D3DISSUE_END);
  frame_query_index = 1 - frame_query_index;
  return true;
}

void present_frame() {
  // The result is dropped; a lost device shows up in check_lost_device instead.
  if (d3d) d3d->Present(nullptr, nullptr, nullptr, nullptr);
}

// Stays outside the frame pacing, touching neither the queries nor their index, and presents by
// itself.
void present_loading_screen() {
  if (!d3d || d3d_reset_pending) return;
  if (SUCCEEDED(d3d->BeginScene())) {
    d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    draw_loading_screen();
    d3d->EndScene();
  }
  d3d->Present(nullptr, nullptr, nullptr, nullptr);
}

bool begin_scene() { return d3d && SUCCEEDED(d3d->BeginScene()); }

void end_scene() {
  if (d3d) d3d->EndScene();
}

unsigned get_free_video_memory() {
  ASSERT(d3d);
  // Direct3D gives an estimate in bytes, rounded to the nearest megabyte.
  return d3d->GetAvailableTextureMem();
}

// Spins until the GPU has worked through everything issued so far. An error such as a lost device
// also ends the loop and is returned.
HRESULT flush_gpu() {
  ASSERT(flush_query);
  flush_query->Issue(D3DISSUE_END);
  HRESULT hr;
  while ((hr = flush_query->GetData(nullptr, 0, D3DGETDATA_FLUSH)) == S_FALSE) {
  }
  return hr;
}

bool clip_capture_rect(int left, int top, int width, int height, int displayWidth, int displayHeight, RECT* out) {
  // The width shrinks before left is zeroed, keeping the right edge in place: left -100 and width
  // 800 become 0 and 700.
  if (left < 0) width += left, left = 0;
  if (top < 0) height += top, top = 0;
  // On a 1920-wide display, left 1500 cuts a width of 800 to 420, while left 2000 gives -80 and so
  // false.
  width = std::min(width, displayWidth - left);
  height = std::min(height, displayHeight - top);
  if (width <= 0 || height <= 0) return false;
  *out = RECT{left, top, left + width, top + height};
  return true;
}

// The returned pixels stay valid until release_front_buffer_capture or the next capture, as the
// surface is kept locked. Rows are pitch bytes apart, which may exceed width * 4. The outputs mean
// something only when the result isn't null.
const void* capture_front_buffer(int* width, int* height, int* pitch) {
  release_front_buffer_capture();
  if (!d3d) return nullptr;
  D3DDISPLAYMODE mode;
  if (FAILED(d3d_object->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return nullptr;
  POINT origin = {0, 0};
  ClientToScreen(get_main_window(), &origin);
  RECT r;
  if (!clip_capture_rect(origin.x, origin.y, screen_width, screen_height, int(mode.Width), int(mode.Height), &r))
    return nullptr;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  // GetFrontBufferData copies the whole display, so the surface has the display's size and the
  // window's part is picked out by the lock rectangle.
  if (FAILED(d3d->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                              &capture_surface, nullptr))) {
    capture_surface = nullptr;
    return nullptr;
  }
  D3DLOCKED_RECT lr;
  if (FAILED(d3d->GetFrontBufferData(0, capture_surface)) ||
      FAILED(capture_surface->LockRect(&lr, &r, D3DLOCK_READONLY))) {
    // Released directly, since no lock is held here. A non-null capture_surface thus means a
    // locked one, which release_front_buffer_capture relies on.
    release(capture_surface);
    return nullptr;
  }
  *pitch = lr.Pitch;
  return lr.pBits;
}

void release_front_buffer_capture() {
  if (!capture_surface) return;
  capture_surface->UnlockRect();
  release(capture_surface);
}
