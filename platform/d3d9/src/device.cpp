// The device: its life (creation, Reset, Present), resource creation, Direct3D state and transfers.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "d3d9_gl_local.h"

namespace d3d9gl {

namespace {

// Runs the Direct3D 9 device on one OpenGL context: it sets the device up and tears it down, makes
// resources, records state and copies pixels between surfaces. The Create calls check their
// arguments, ask for an injected fault and then hand out a new object that belongs to the caller.
// The Set calls store values, in many cases with a dirty flag for the draw code, and change bound
// objects through replace_binding or replace_surface so that the counts stay right. init and Reset
// both build the back buffer before setDefaultState, which binds it as target 0 and takes the
// viewport from its size. Transfers that bind framebuffers directly must then mark the cached
// binding as unknown.
constexpr UINT TEXTURE_MEMORY = 512u << 20;  // GL does not tell; a fixed budget
// Slots number the pixel samplers first and the vertex samplers after them. The same number
// indexes textures_, samplerStates_ and samplerObjects_ and picks a bit in samplerDirty_, so the
// total must not exceed 32.
constexpr UINT SAMPLERS = D3D9_MAX_PIXEL_SAMPLERS + D3D9_MAX_VERTEX_SAMPLERS;

// Direct3D sampler numbers to the device's sampler slots (vertex samplers after the 16 pixel ones).
bool sampler_slot(DWORD sampler, UINT& slot) {
    if (sampler < D3D9_MAX_PIXEL_SAMPLERS) {
        slot = sampler;
        return true;
    }
    // Direct3D numbers vertex samplers in a separate, higher range. With 16 pixel samplers,
    // D3DVERTEXTEXTURESAMPLER0 + 1 becomes slot 17.
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + D3D9_MAX_VERTEX_SAMPLERS) {
        slot = D3D9_MAX_PIXEL_SAMPLERS + (sampler - D3DVERTEXTEXTURESAMPLER0);
        return true;
    }
    // Numbers between the two ranges or past the last vertex sampler have no slot. The output is
    // left unset then, so callers test the result before they use it.
    return false;
}

// Puts another object, or null, into one of the device's binding slots and moves the binding count
// along with it. The application's own count is not touched, so it may release an object that is
// still bound.
template <class T>
void replace_binding(T*& slot, T* value) {
    // Setting the same object again changes nothing, so one slot accounts for one binding however
    // often it is set.
    if (slot == value) return;
    if (value) value->bind();
    // The slot takes the new value before the old object is unbound. unbind() may destroy the old
    // object, and nothing that runs then should find a pointer to it in the device.
    T* old = slot;
    slot = value;
    if (old) old->unbind();
}

// The same exchange for surfaces, which have their own bind methods because a texture level is
// kept alive by its texture.
void replace_surface(Surface*& slot, Surface* value) {
    if (slot == value) return;
    if (value) value->bindSurface();
    Surface* old = slot;
    slot = value;
    if (old) old->unbindSurface();
}

}  // namespace

// Makes no GL calls. The GL work waits for init(), which can fail and report it, and which needs
// the context to be current.
Device::Device(HWND hwnd, SDL_Window* window, SDL_GLContext context, const D3DPRESENT_PARAMETERS& params)
    : Object(this), hwnd_(hwnd), window_(window), context_(context), params_(params) {
    register_device(this);
}

// Takes things down in dependency order: bindings first, then the device's own objects, then the
// links from surviving objects, and the GL context at the very end.
Device::~Device() {
    unregister_device(this);
    // Done while the context still exists, because an object that only its binding kept alive is
    // destroyed here and has GL names to free.
    releaseBindings();
    if (backBuffer_) {
        // The back buffer carries two device references, the binding added in createBackBuffer and
        // the creation reference, so both are given up.
        backBuffer_->unbindSurface();
        backBuffer_->Release();
        backBuffer_ = nullptr;
    }
    // Comes after releaseBindings, which drops the binding SetFVF may have made. This ends the
    // creation reference from init.
    if (fvfDeclaration_) fvfDeclaration_->Release();
    fvfDeclaration_ = nullptr;
    // Objects the application still holds outlive the context: they stop talking to GL.
    std::set<Tracked*> left;
    // The loop walks a private copy of the set, so an untrack() call made along the way cannot
    // invalidate its iterator.
    left.swap(tracked_);
    for (Tracked* t : left) t->orphanTracked();
    // Without a context there is nothing to delete, and the GL calls below would have no target.
    if (context_) {
        // Framebuffers and programs live in the device's maps and not in tracked objects, so they
        // have to be deleted by hand.
        for (auto& f : framebuffers_) gl.glDeleteFramebuffers(1, &f.second);
        for (auto& p : programs_) gl.glDeleteProgram(p.second.name);
        gl.glDeleteBuffers(2, constantBuffers_);
        gl.glDeleteBuffers(1, &streamingBuffer_);
        gl.glDeleteSamplers(SAMPLERS, samplerObjects_);
        gl.glDeleteVertexArrays(1, &vertexArray_);
        if (frontTexture_) gl.glDeleteTextures(1, &frontTexture_);
        // The context is released from the thread before it is deleted. No GL call may follow.
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
}

// Builds what the device needs for its whole life, then the back buffer, then the default state. A
// failure code leaves the device unfit for use, but the destructor can still clean up after it.
HRESULT Device::init() {
    device_ = this;
    GLint extensions = 0;
    gl.glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    // Extensions are asked for one by one because a core-profile context does not offer the single
    // combined string.
    for (GLint i = 0; i < extensions; ++i) {
        const char* name = reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (name && std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0) hasS3TC_ = true;
    }
    gl.glGenVertexArrays(1, &vertexArray_);
    // Core-profile GL refuses to draw without a bound vertex array. This one is bound here and
    // serves the device throughout.
    gl.glBindVertexArray(vertexArray_);
    gl.glGenBuffers(2, constantBuffers_);
    // A register is four floats, or 16 bytes, so register 5 starts at byte 80 of its block.
    const UINT sizes[2] = {D3D9_VS_CONSTANT_REGISTERS * 16, D3D9_PS_CONSTANT_REGISTERS * 16};
    for (int i = 0; i < 2; ++i) {
        gl.glBindBuffer(GL_UNIFORM_BUFFER, constantBuffers_[i]);
        // Only reserves the space. The contents are undefined until the registers are sent, which
        // setDefaultState ensures by marking the full ranges dirty.
        gl.glBufferData(GL_UNIFORM_BUFFER, sizes[i], nullptr, GL_DYNAMIC_DRAW);
        // Binding point 0 is the vertex block and point 1 the pixel block. Shader programs must
        // use the same numbers.
        gl.glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(i), constantBuffers_[i]);
    }
    gl.glGenBuffers(1, &streamingBuffer_);
    gl.glGenSamplers(SAMPLERS, samplerObjects_);
    // Direct3D front faces are clockwise on a y-down screen; with rows stored top first GL sees them as
    // counter-clockwise.
    gl.glFrontFace(GL_CCW);
    std::vector<D3DVERTEXELEMENT9> xyz = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    // Made once and kept for the device's life, so SetFVF can bind it without creating a
    // declaration per call.
    fvfDeclaration_ = new VertexDeclaration(this, xyz);
    // Must come before createBackBuffer, which needs a real width and height where the caller may
    // have passed zeros.
    resolveBackBufferSize(params_);
    HRESULT hr = createBackBuffer(params_.BackBufferWidth, params_.BackBufferHeight);
    if (FAILED(hr)) return hr;
    SDL_GL_SetSwapInterval(params_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    // Needs the back buffer in place, since it becomes render target 0 and gives the viewport its
    // size.
    setDefaultState();
    log_message("device on %s, OpenGL %s", reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(gl.glGetString(GL_VERSION)));
    return D3D_OK;
}

// Replaces zero or unsuitable values in the parameters with the ones really used. Reset copies the
// result back to its caller.
void Device::resolveBackBufferSize(D3DPRESENT_PARAMETERS& params) {
    // A fullscreen request takes the desktop's size whatever was asked for: 1024x768 on a
    // 1920x1080 desktop gives 1920x1080. If the desktop mode cannot be read, the requested size
    // goes on to the zero test below.
    if (!params.Windowed) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            params.BackBufferWidth = UINT(mode.w);
            params.BackBufferHeight = UINT(mode.h);
            // A fullscreen device makes its window a topmost one covering the screen, as Direct3D does.
            // Through the window layer, not a window manager's fullscreen state: that needs a window
            // manager and, once set, keeps the program's own later moves and sizes from taking effect.
            SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, mode.w, mode.h, SWP_NOACTIVATE);
        }
    }
    // The two sizes are filled in separately, so 800x0 keeps its width and takes just the height
    // from the window. The lower limit of 1 keeps a window without drawable area from producing an
    // empty texture.
    if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        if (params.BackBufferWidth == 0) params.BackBufferWidth = UINT(std::max(1, w));
        if (params.BackBufferHeight == 0) params.BackBufferHeight = UINT(std::max(1, h));
    }
    // Affects only the format reported back; the texture behind the back buffer has an alpha
    // channel in either case.
    if (params.BackBufferFormat == D3DFMT_UNKNOWN) params.BackBufferFormat = D3DFMT_X8R8G8B8;
}

// Makes the back buffer and front texture as a pair of equal size and storage, which is what lets
// Present swap their names.
HRESULT Device::createBackBuffer(UINT width, UINT height) {
    // On Reset the old surface loses both of the device's references, the same two the destructor
    // gives up.
    if (backBuffer_) {
        backBuffer_->unbindSurface();
        backBuffer_->Release();
    }
    backBuffer_ = new Surface(this, Surface::BACK_BUFFER, find_format(D3DFMT_A8R8G8B8), width, height,
                              D3DPOOL_DEFAULT, nullptr, 0);
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    bindTextureForUpload(name);
    // GL's default expects a full mip chain, and a texture with one level would count as
    // incomplete when sampled with a mipmapping filter.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // No pixels are supplied, so the back buffer's contents are undefined until something is drawn
    // or cleared.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                    nullptr);
    backBuffer_->glTexture = name;
    // The creation reference alone is not enough: the binding count keeps the surface alive even
    // if the application releases more than it should.
    backBuffer_->bindSurface();  // the device's own reference
    if (frontTexture_) {
        // Cached framebuffers are keyed by texture name, and GL may give a deleted name to the
        // next texture. Without this call a later lookup could find a framebuffer made for the old
        // one.
        forgetTexture(frontTexture_);
        gl.glDeleteTextures(1, &frontTexture_);
    }
    gl.glGenTextures(1, &frontTexture_);
    bindTextureForUpload(frontTexture_);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // The front texture starts with defined contents so that GetFrontBufferData gives black before
    // the first Present. The size is computed in size_t to keep large products from wrapping at 32
    // bits.
    std::vector<uint8_t> black(size_t(width) * height * 4, 0);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                    black.data());
    frontWidth_ = width;
    frontHeight_ = height;
    return D3D_OK;
}

// Empties every slot that holds a counted object and so may destroy objects the application has
// already released. Plain state values stay as they are.
void Device::releaseBindings() {
    for (auto& t : textures_) replace_binding(t, (Texture*)nullptr);
    for (auto& s : streams_) {
        replace_binding(s.buffer, (VertexBuffer*)nullptr);
        // Also puts offset and stride back to 0 and the frequency to 1. The buffer has to be
        // unbound first, since this assignment would lose the pointer without lowering its count.
        s = Stream{};
    }
    replace_binding(indices_, (IndexBuffer*)nullptr);
    replace_binding(declaration_, (VertexDeclaration*)nullptr);
    replace_binding(vertexShader_, (VertexShader*)nullptr);
    replace_binding(pixelShader_, (PixelShader*)nullptr);
    for (auto& rt : renderTargets_) replace_surface(rt, nullptr);
    replace_surface(depthStencil_, nullptr);
}

// Puts the recorded state back to Direct3D's starting values. GL itself is not touched; the dirty
// flags raised at the end make the draw code send the differences.
void Device::setDefaultState() {
    releaseBindings();
    // States not listed below start at 0, so a state with another default needs a line of its own.
    std::memset(renderStates_, 0, sizeof renderStates_);
    DWORD* rs = renderStates_;
    rs[D3DRS_ZENABLE] = D3DZB_FALSE;  // no automatic depth buffer
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = 2;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_LIGHTING] = TRUE;
    // 0xF turns on writing of red, green, blue and alpha, one bit each.
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    for (auto& s : samplerStates_) {
        // s is a reference to one slot's array and not a pointer, so sizeof covers all of that
        // slot's states.
        std::memset(s, 0, sizeof s);
        s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        s[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // Stage 0 starts active and the later ones disabled.
    for (int stage = 0; stage < 8; ++stage) {
        DWORD* t = stageStates_[stage];
        t[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    }
    transforms_.clear();
    std::memset(vsConstants_, 0, sizeof vsConstants_);
    std::memset(psConstants_, 0, sizeof psConstants_);
    // The arrays were just zeroed while the GL blocks may hold older values, so the full register
    // ranges are marked for sending.
    vsDirtyBegin_ = 0;
    vsDirtyEnd_ = D3D9_VS_CONSTANT_REGISTERS;
    psDirtyBegin_ = 0;
    psDirtyEnd_ = D3D9_PS_CONSTANT_REGISTERS;
    fvf_ = 0;
    // releaseBindings left target 0 empty. SetViewport reads this surface without a null test, so
    // it must be filled again here.
    replace_surface(renderTargets_[0], backBuffer_);
    viewport_ = {0, 0, backBuffer_->width, backBuffer_->height, 0.0f, 1.0f};
    // The recorded values were changed without going through the Set calls, which would otherwise
    // have raised these flags.
    renderStatesDirty_ = framebufferDirty_ = viewportDirty_ = layoutDirty_ = true;
    samplerDirty_ = 0xFFFFFFFF;
}

// Counts the objects that stand in the way of a Reset. Walks the whole set, which is fine for the
// rare calls that need it.
int Device::liveDefaultResources() const {
    int n = 0;
    for (Tracked* t : tracked_)
        if (t->blocksReset()) ++n;
    return n;
}

// ---- life

HRESULT Device::TestCooperativeLevel() {
    // An ongoing loss comes before a pending reset: the caller is told to wait first and to call
    // Reset only after the loss has ended.
    if (simulated_loss()) return D3DERR_DEVICELOST;
    return needsReset_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

UINT Device::GetAvailableTextureMem() { return TEXTURE_MEMORY; }

// Rebuilds the back buffer and the default state with new parameters. Refusals before
// releaseBindings leave the device as it was; later ones have already dropped the bindings and
// leave it waiting for another Reset.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
    if (!params) return refuse(D3DERR_INVALIDCALL, "Reset: null parameters");
    if (simulated_loss()) return D3DERR_DEVICELOST;
    if (inScene_) return refuse(D3DERR_INVALIDCALL, "Reset: inside BeginScene/EndScene");
    // Direct3D forgets its state on Reset, so bound objects are no longer held by the device.
    releaseBindings();
    // Counts what the application itself still holds. One forgotten Release on a default-pool
    // object is enough to refuse the Reset.
    int live = liveDefaultResources();
    if (live > 0) {
        needsReset_ = true;
        return refuse(D3DERR_INVALIDCALL, "Reset: %d default-pool resources are still alive", live);
    }
    // Tested after the live-object check, so an injected failure stands for a Reset that would
    // otherwise have gone ahead.
    if (take_fault(D3D9Fault::RESET)) {
        needsReset_ = true;
        return refuse(D3DERR_INVALIDCALL, "Reset: injected failure");
    }
    // The stored parameters change only once the checks have passed, so a refused Reset keeps the
    // old ones.
    params_ = *params;
    resolveBackBufferSize(params_);
    HRESULT hr = createBackBuffer(params_.BackBufferWidth, params_.BackBufferHeight);
    if (FAILED(hr)) {
        needsReset_ = true;
        return hr;
    }
    SDL_GL_SetSwapInterval(params_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    // Follows createBackBuffer for the same reason as in init: target 0 and the viewport come from
    // the new surface.
    setDefaultState();
    *params = params_;
    // Cleared last, so that a failure on the way leaves the device asking for a reset.
    needsReset_ = false;
    return D3D_OK;
}

// Copies the back buffer to the window, stretched to the window's drawable size, and then swaps
// the back and front textures. The rectangles, window and dirty region are ignored: the whole
// frame goes to the device's own window.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const RGNDATA*) {
    // A pending reset is reported as a loss too, which sends the caller to TestCooperativeLevel to
    // learn which of the two it is.
    if (simulated_loss() || needsReset_) return D3DERR_DEVICELOST;
    if (inScene_) return refuse(D3DERR_INVALIDCALL, "Present: inside BeginScene/EndScene");
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // Looked up afresh for each frame because the back buffer's texture name alternates between
    // two textures. Both framebuffers stay in the map, so after the first frames this is just a
    // lookup.
    GLuint source = framebufferFor(backBuffer_);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test also clips blits, so a rectangle left over from drawing would cut the
    // frame. It is switched back on below, which keeps GL in step with the cache.
    if (cache_.scissor) gl.glDisable(GL_SCISSOR_TEST);
    // Rows are stored top first: the blit turns them the right way up for the window.
    gl.glBlitFramebuffer(0, 0, GLint(backBuffer_->width), GLint(backBuffer_->height), 0, h, w, 0,
                         GL_COLOR_BUFFER_BIT, GL_LINEAR);
    if (cache_.scissor) gl.glEnable(GL_SCISSOR_TEST);
    SDL_GL_SwapWindow(window_);
    // The presented frame becomes the front buffer; the discard swap effect leaves the next one undefined.
    std::swap(backBuffer_->glTexture, frontTexture_);
    // The back buffer now has another texture, so a framebuffer set up for the old name would draw
    // into the frame just presented.
    framebufferDirty_ = true;
    // The two binds above went past the cache. A value that matches no real binding makes the next
    // comparison fail and the bind happen.
    cache_.framebuffer = ~0u;
    ++stats.presents;
    return D3D_OK;
}

// There is one swap chain with one back buffer, so any index other than 0 is refused.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
    if (!surface || swapChain != 0 || index != 0) return refuse(D3DERR_INVALIDCALL, "GetBackBuffer: one back buffer");
    // The caller gets a reference of its own and has to release it.
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return D3D_OK;
}

// ---- creation

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void**) {
    if (!texture) return refuse(D3DERR_INVALIDCALL, "CreateTexture: null");
    *texture = nullptr;
    const FormatInfo* f = find_format(format);
    // Depth formats are turned away here and are available through CreateDepthStencilSurface
    // alone.
    if (!f || f->depth) return refuse(D3DERR_INVALIDCALL, "CreateTexture: format %u not supported", unsigned(format));
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return refuse(D3DERR_INVALIDCALL, "CreateTexture: size %ux%u", width, height);
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED)
        return refuse(D3DERR_INVALIDCALL, "CreateTexture: pool %u", unsigned(pool));
    // These two usages tie a texture to the default pool, so the application has to release it
    // before a Reset.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) && pool != D3DPOOL_DEFAULT)
        return refuse(D3DERR_INVALIDCALL, "CreateTexture: render targets and dynamic textures are default-pool");
    if ((usage & D3DUSAGE_RENDERTARGET) && !f->renderable)
        return refuse(D3DERR_INVALIDCALL, "CreateTexture: format %u is not renderable", unsigned(format));
    // blockBytes is nonzero for block-compressed formats, which need the GL extension init looked
    // for. The code differs from the other refusals, so a caller can tell missing support from a
    // bad argument.
    if (f->blockBytes && !hasS3TC_) return refuse(D3DERR_NOTAVAILABLE, "CreateTexture: no S3TC support");
    // Counts the levels down to 1x1, led by the larger side. For 256x64 the loop runs until 256 >>
    // 9 is 0, giving 9 levels: 256, 128 and so on to 1.
    UINT full = 1;
    while ((width >> full) || (height >> full)) ++full;
    // Zero asks for the full chain, except that a render target gets a single level.
    if (levels == 0) levels = (usage & D3DUSAGE_RENDERTARGET) ? 1 : full;
    if (levels > full) return refuse(D3DERR_INVALIDCALL, "CreateTexture: %u levels for %ux%u", levels, width, height);
    // The fault is taken after the argument checks, so it hits the next call that would have
    // succeeded. The output pointer is already null by then.
    if (take_fault(D3D9Fault::CREATE)) return refuse(D3DERR_OUTOFVIDEOMEMORY, "CreateTexture: injected failure");
    *texture = new Texture(this, width, height, levels, usage, f, pool);
    return D3D_OK;
}

// The checks that vertex and index buffers share, ending with the injected fault. The call name is
// passed in so that the log shows which method refused.
static HRESULT check_buffer(const char* call, UINT length, DWORD usage, D3DPOOL pool) {
    if (length == 0) return refuse(D3DERR_INVALIDCALL, "%s: Length is 0", call);
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED) return refuse(D3DERR_INVALIDCALL, "%s: pool %u", call, unsigned(pool));
    if ((usage & D3DUSAGE_DYNAMIC) && pool != D3DPOOL_DEFAULT)
        return refuse(D3DERR_INVALIDCALL, "%s: dynamic buffers are default-pool", call);
    if (take_fault(D3D9Fault::CREATE)) return refuse(D3DERR_OUTOFVIDEOMEMORY, "%s: injected failure", call);
    return D3D_OK;
}

// The vertex format argument is ignored, because the layout comes from the declaration set on the
// device.
HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   void**) {
    if (!buffer) return refuse(D3DERR_INVALIDCALL, "CreateVertexBuffer: null");
    *buffer = nullptr;
    HRESULT hr = check_buffer("CreateVertexBuffer", length, usage, pool);
    if (FAILED(hr)) return hr;
    *buffer = new VertexBuffer(this, length, usage, pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, void**) {
    if (!buffer) return refuse(D3DERR_INVALIDCALL, "CreateIndexBuffer: null");
    *buffer = nullptr;
    // Checked before check_buffer so that a wrong format does not use up an injected fault.
    if (format != D3DFMT_INDEX16) return refuse(D3DERR_INVALIDCALL, "CreateIndexBuffer: only 16-bit indices");
    HRESULT hr = check_buffer("CreateIndexBuffer", length, usage, pool);
    if (FAILED(hr)) return hr;
    *buffer = new IndexBuffer(this, length, usage, format, pool);
    return D3D_OK;
}

// The multisample type, quality and lockable arguments are accepted and ignored. The surface is
// default-pool, so it has to be released before a Reset.
HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                   IDirect3DSurface9** surface, void**) {
    if (!surface) return refuse(D3DERR_INVALIDCALL, "CreateRenderTarget: null");
    *surface = nullptr;
    const FormatInfo* f = find_format(format);
    // f is tested first because find_format gives null for unknown formats and the next test reads
    // through it.
    if (!f || !f->renderable || width == 0 || height == 0)
        return refuse(D3DERR_INVALIDCALL, "CreateRenderTarget: format %u, %ux%u", unsigned(format), width, height);
    if (take_fault(D3D9Fault::CREATE)) return refuse(D3DERR_OUTOFVIDEOMEMORY, "CreateRenderTarget: injected failure");
    *surface = new Surface(this, Surface::RENDER_TARGET, f, width, height, D3DPOOL_DEFAULT, nullptr, 0);
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                          BOOL, IDirect3DSurface9** surface, void**) {
    if (!surface) return refuse(D3DERR_INVALIDCALL, "CreateDepthStencilSurface: null");
    *surface = nullptr;
    const FormatInfo* f = find_format(format);
    // The opposite of the test in CreateTexture: here a format without depth is refused.
    if (!f || !f->depth || width == 0 || height == 0)
        return refuse(D3DERR_INVALIDCALL, "CreateDepthStencilSurface: format %u, %ux%u", unsigned(format), width, height);
    if (take_fault(D3D9Fault::CREATE)) return refuse(D3DERR_OUTOFVIDEOMEMORY, "CreateDepthStencilSurface: injected failure");
    *surface = new Surface(this, Surface::DEPTH_STENCIL, f, width, height, D3DPOOL_DEFAULT, nullptr, 0);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void**) {
    if (!surface) return refuse(D3DERR_INVALIDCALL, "CreateOffscreenPlainSurface: null");
    *surface = nullptr;
    const FormatInfo* f = find_format(format);
    // Compressed formats are refused as well, since the pixels are later read and written with a
    // size per pixel, which block formats do not have.
    if (!f || f->depth || f->blockBytes || width == 0 || height == 0)
        return refuse(D3DERR_INVALIDCALL, "CreateOffscreenPlainSurface: format %u, %ux%u", unsigned(format), width, height);
    // Such a surface is plain CPU memory. Of the two pools, GetRenderTargetData and UpdateSurface
    // go on to accept only D3DPOOL_SYSTEMMEM.
    if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH)
        return refuse(D3DERR_INVALIDCALL, "CreateOffscreenPlainSurface: pool %u (system memory only)", unsigned(pool));
    if (take_fault(D3D9Fault::CREATE)) return refuse(D3DERR_OUTOFVIDEOMEMORY, "CreateOffscreenPlainSurface: injected failure");
    *surface = new Surface(this, Surface::PLAIN, f, width, height, pool, nullptr, 0);
    return D3D_OK;
}

// Copies the caller's list up to its end marker and checks each element on the way, so that the
// draw code can rely on streams, types and semantics being within range.
HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
    if (!elements || !out) return refuse(D3DERR_INVALIDCALL, "CreateVertexDeclaration: null");
    *out = nullptr;
    std::vector<D3DVERTEXELEMENT9> list;
    for (UINT i = 0;; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        // Stream 0xFF marks the end of the list. It is tested before the length limit, so a list
        // of exactly MAXD3DDECLLENGTH elements followed by the marker is accepted.
        if (e.Stream == 0xFF) break;
        // Stops the walk when the marker is missing, instead of reading on through the caller's
        // memory.
        if (i >= MAXD3DDECLLENGTH) return refuse(D3DERR_INVALIDCALL, "CreateVertexDeclaration: no end element");
        if (e.Stream >= D3D9_MAX_STREAMS) return refuse(D3DERR_INVALIDCALL, "CreateVertexDeclaration: stream %u", e.Stream);
        // An allow-list: a type not named here is refused now and not at the first draw.
        switch (e.Type) {
        case D3DDECLTYPE_FLOAT1: case D3DDECLTYPE_FLOAT2: case D3DDECLTYPE_FLOAT3: case D3DDECLTYPE_FLOAT4:
        case D3DDECLTYPE_D3DCOLOR: case D3DDECLTYPE_UBYTE4: case D3DDECLTYPE_SHORT2: case D3DDECLTYPE_SHORT4:
        case D3DDECLTYPE_UBYTE4N: case D3DDECLTYPE_SHORT2N: case D3DDECLTYPE_SHORT4N:
            break;
        default:
            return refuse(D3DERR_INVALIDCALL, "CreateVertexDeclaration: element %u has type %u", i, e.Type);
        }
        if (e.Method != D3DDECLMETHOD_DEFAULT || e.UsageIndex > 15 || e.Usage > D3DDECLUSAGE_SAMPLE)
            return refuse(D3DERR_INVALIDCALL, "CreateVertexDeclaration: element %u method/usage", i);
        // Elements are matched to shader inputs by usage and index, so two with the same pair
        // would leave it open which one feeds the input. The lists are short enough for a plain
        // search.
        for (const D3DVERTEXELEMENT9& other : list)
            if (other.Usage == e.Usage && other.UsageIndex == e.UsageIndex)
                return refuse(D3DERR_INVALIDCALL, "CreateVertexDeclaration: usage %u index %u twice", e.Usage,
                              e.UsageIndex);
        list.push_back(e);
    }
    // The copy gets its own end marker, because the loop stops before storing the caller's.
    list.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
    if (take_fault(D3D9Fault::CREATE)) return refuse(D3DERR_OUTOFVIDEOMEMORY, "CreateVertexDeclaration: injected failure");
    *out = new VertexDeclaration(this, std::move(list));
    return D3D_OK;
}

HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
    // Returned without a log entry, since programs ask for query types just to learn whether they
    // exist. The type is looked at before the pointer so that such a question gets its answer.
    if (type != D3DQUERYTYPE_EVENT) return D3DERR_NOTAVAILABLE;
    if (!query) return D3D_OK;  // a null pointer asks whether the type is supported
    *query = nullptr;
    if (take_fault(D3D9Fault::CREATE)) return refuse(D3DERR_NOTAVAILABLE, "CreateQuery: injected failure");
    *query = new Query(this);
    return D3D_OK;
}

// ---- state

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    if (index >= D3D9_MAX_RENDER_TARGETS) return refuse(D3DERR_INVALIDCALL, "SetRenderTarget: index %u", index);
    Surface* s = static_cast<Surface*>(surface);
    // Target 0 also defines the viewport and its limits, so it can be replaced but not removed.
    // The other targets may be set to null.
    if (index == 0 && !s) return refuse(D3DERR_INVALIDCALL, "SetRenderTarget: target 0 cannot be null");
    // A texture level is accepted only if its texture was created as a render target.
    if (s && s->kind != Surface::RENDER_TARGET && s->kind != Surface::BACK_BUFFER &&
        !(s->kind == Surface::LEVEL && (s->container->usage & D3DUSAGE_RENDERTARGET)))
        return refuse(D3DERR_INVALIDCALL, "SetRenderTarget: surface is not a render target");
    replace_surface(renderTargets_[index], s);
    if (index == 0) {
        // Direct3D sets the viewport to the whole of the new target 0.
        viewport_ = {0, 0, s->width, s->height, 0.0f, 1.0f};
        // The viewport is reset even when the same surface is set again, because replace_surface
        // skips an equal value but this code does not.
        viewportDirty_ = true;
    }
    // The GL framebuffer is put together later, so changing several targets in a row costs one
    // set-up.
    framebufferDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (!surface || index >= D3D9_MAX_RENDER_TARGETS) return D3DERR_INVALIDCALL;
    *surface = renderTargets_[index];
    // An empty slot is reported as not found, with the output set to null.
    if (!*surface) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    Surface* s = static_cast<Surface*>(surface);
    if (s && s->kind != Surface::DEPTH_STENCIL) return refuse(D3DERR_INVALIDCALL, "SetDepthStencilSurface: not a depth surface");
    // Null is allowed and means drawing without a depth buffer.
    replace_surface(depthStencil_, s);
    framebufferDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = depthStencil_;
    if (!depthStencil_) return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    if (inScene_) return refuse(D3DERR_INVALIDCALL, "BeginScene: already in a scene");
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) return refuse(D3DERR_INVALIDCALL, "EndScene: not in a scene");
    inScene_ = false;
    // Sends the queued commands to the GPU without waiting for them, so that work and fences make
    // progress even if the program only polls afterwards.
    gl.glFlush();
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return refuse(D3DERR_INVALIDCALL, "SetTransform: null");
    transforms_[state] = *matrix;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    auto it = transforms_.find(state);
    if (it != transforms_.end()) {
        *matrix = it->second;
    } else {
        *matrix = D3DMATRIX{};
        // A transform that was never set reads back as the identity matrix.
        for (int i = 0; i < 4; ++i) matrix->m[i][i] = 1.0f;
    }
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport) return refuse(D3DERR_INVALIDCALL, "SetViewport: null");
    // The limits come from target 0, which is why that target may not be null.
    Surface* rt = renderTargets_[0];
    if (viewport->Width == 0 || viewport->Height == 0 || viewport->X + viewport->Width > rt->width ||
        viewport->Y + viewport->Height > rt->height)
        return refuse(D3DERR_INVALIDCALL, "SetViewport: outside the render target");
    // Stored only after the checks, so a refused call keeps the previous viewport.
    viewport_ = *viewport;
    viewportDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= D3D9_RENDER_STATE_COUNT) return refuse(D3DERR_INVALIDCALL, "SetRenderState: state %u", unsigned(state));
    // Programs often set a state to the value it already has. Skipping those calls keeps the draw
    // code from going through the render states for nothing.
    if (renderStates_[state] != value) {
        renderStates_[state] = value;
        renderStatesDirty_ = true;
    }
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || state >= D3D9_RENDER_STATE_COUNT) return D3DERR_INVALIDCALL;
    *value = renderStates_[state];
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) {
    UINT slot;
    if (!sampler_slot(sampler, slot)) return D3DERR_INVALIDCALL;  // stages 16-31: nothing there, as in Direct3D
    replace_binding(textures_[slot], static_cast<Texture*>(texture));
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture) {
    UINT slot;
    if (!texture || !sampler_slot(sampler, slot)) return D3DERR_INVALIDCALL;
    *texture = textures_[slot];
    // The Get calls that return objects add a reference for the caller, who has to release it; an
    // empty slot gives null with D3D_OK here.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= 8 || type >= D3D9_STAGE_STATE_COUNT) return D3DERR_INVALIDCALL;
    stageStates_[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= 8 || type >= D3D9_STAGE_STATE_COUNT) return D3DERR_INVALIDCALL;
    *value = stageStates_[stage][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    UINT slot;
    if (!sampler_slot(sampler, slot) || type >= D3D9_SAMPLER_STATE_COUNT || type == 0)
        return refuse(D3DERR_INVALIDCALL, "SetSamplerState: sampler %u state %u", sampler, unsigned(type));
    if (samplerStates_[slot][type] != value) {
        samplerStates_[slot][type] = value;
        // Marks just this slot. A change on slot 3 sets bit 3, or 0x8, and leaves the other
        // sampler objects alone.
        samplerDirty_ |= 1u << slot;
    }
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    UINT slot;
    if (!value || !sampler_slot(sampler, slot) || type >= D3D9_SAMPLER_STATE_COUNT) return D3DERR_INVALIDCALL;
    *value = samplerStates_[slot][type];
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    replace_binding(declaration_, static_cast<VertexDeclaration*>(declaration));
    // A declaration set directly is no vertex format, so GetFVF answers 0 from here on.
    fvf_ = 0;
    layoutDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
    if (!declaration) return D3DERR_INVALIDCALL;
    *declaration = declaration_;
    if (declaration_) declaration_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    if (fvf != D3DFVF_XYZ) return refuse(D3DERR_INVALIDCALL, "SetFVF: only D3DFVF_XYZ (0x%X)", fvf);
    // The vertex format replaces the declaration, as in Direct3D.
    replace_binding(declaration_, fvfDeclaration_);
    // Set after the binding and not through SetVertexDeclaration, which would clear it again.
    fvf_ = fvf;
    layoutDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
}

static HRESULT set_constants(float* file, UINT registers, UINT start, const float* data, UINT count, UINT& begin,
                             UINT& end, const char* call) {
    // Written as a subtraction so that a huge count cannot wrap round. With 256 registers and
    // start 250, a count of 10 exceeds the 6 left and is refused; the first test keeps the
    // subtraction itself from going below zero.
    if (!data || start > registers || count > registers - start)
        return refuse(D3DERR_INVALIDCALL, "%s: registers %u+%u of %u", call, start, count, registers);
    if (count == 0) return D3D_OK;
    // Registers are four floats each: the offset counts floats, the length bytes. Starting at
    // register 10, the copy begins at float 40.
    std::memcpy(file + start * 4, data, count * 16);
    // begin not below end means nothing is waiting to be sent, so the range starts anew instead of
    // growing from old limits.
    if (begin >= end) {
        begin = start;
        end = start + count;
    } else {
        // One range covers both writes. With 4 to 8 waiting and 20 to 22 added it becomes 4 to 22;
        // the registers between are sent again unchanged, which costs a little but is correct.
        begin = std::min(begin, start);
        end = std::max(end, start + count);
    }
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    return set_constants(vsConstants_, D3D9_VS_CONSTANT_REGISTERS, start, data, count, vsDirtyBegin_, vsDirtyEnd_,
                         "SetVertexShaderConstantF");
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    return set_constants(psConstants_, D3D9_PS_CONSTANT_REGISTERS, start, data, count, psDirtyBegin_, psDirtyEnd_,
                         "SetPixelShaderConstantF");
}

HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
    if (!data || start > D3D9_VS_CONSTANT_REGISTERS || count > D3D9_VS_CONSTANT_REGISTERS - start) return D3DERR_INVALIDCALL;
    // Reads the recorded registers and not GL, so it also returns values that have not been sent
    // yet.
    std::memcpy(data, vsConstants_ + start * 4, count * 16);
    return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    if (!data || start > D3D9_PS_CONSTANT_REGISTERS || count > D3D9_PS_CONSTANT_REGISTERS - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, psConstants_ + start * 4, count * 16);
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    replace_binding(vertexShader_, static_cast<VertexShader*>(shader));
    // The inputs belong to the vertex shader, so the declaration has to be matched to attribute
    // locations again.
    layoutDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = vertexShader_;
    if (vertexShader_) vertexShader_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    // Raises no layout flag, since a pixel shader reads no vertex attributes.
    replace_binding(pixelShader_, static_cast<PixelShader*>(shader));
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = pixelShader_;
    if (pixelShader_) pixelShader_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    if (stream >= D3D9_MAX_STREAMS) return refuse(D3DERR_INVALIDCALL, "SetStreamSource: stream %u", stream);
    Stream& s = streams_[stream];
    replace_binding(s.buffer, static_cast<VertexBuffer*>(buffer));
    // Offset and stride are stored as given, even for a null buffer; whether they fit the buffer
    // can only be judged at the draw, when the vertex range is known.
    s.offset = offset;
    s.stride = stride;
    layoutDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
    if (stream >= D3D9_MAX_STREAMS || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
    const Stream& s = streams_[stream];
    *buffer = s.buffer;
    if (s.buffer) s.buffer->AddRef();
    *offset = s.offset;
    *stride = s.stride;
    return D3D_OK;
}

HRESULT Device::SetStreamSourceFreq(UINT stream, UINT setting) {
    if (stream >= D3D9_MAX_STREAMS) return refuse(D3DERR_INVALIDCALL, "SetStreamSourceFreq: stream %u", stream);
    // The two top bits say how the stream is used and the low 30 hold a count.
    // D3DSTREAMSOURCE_INDEXEDDATA with 100 asks for 100 instances; D3DSTREAMSOURCE_INSTANCEDATA
    // with 1 steps the stream once per instance.
    bool indexed = setting & D3DSTREAMSOURCE_INDEXEDDATA, instance = setting & D3DSTREAMSOURCE_INSTANCEDATA;
    UINT count = setting & 0x3FFFFFFF;
    // Both flags together contradict each other, a count of 0 would draw or step nothing, and
    // stream 0 has to carry the geometry and not the instance data.
    if ((indexed && instance) || count == 0 || (instance && stream == 0))
        return refuse(D3DERR_INVALIDCALL, "SetStreamSourceFreq: stream %u setting 0x%08X", stream, setting);
    // Kept with its flag bits, so GetStreamSourceFreq returns exactly what was set.
    streams_[stream].frequency = setting;
    layoutDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetStreamSourceFreq(UINT stream, UINT* setting) {
    if (stream >= D3D9_MAX_STREAMS || !setting) return D3DERR_INVALIDCALL;
    *setting = streams_[stream].frequency;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
    // The index buffer is not part of LayoutKey, so the vertex layout stays valid.
    replace_binding(indices_, static_cast<IndexBuffer*>(indices));
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices) {
    if (!indices) return D3DERR_INVALIDCALL;
    *indices = indices_;
    if (indices_) indices_->AddRef();
    return D3D_OK;
}

// ---- transfers

GLuint Device::framebufferFor(Surface* colour) { return framebufferFor(colour->glTexture, colour->level); }

GLuint Device::framebufferFor(GLuint texture, UINT level) {
    // Starts zeroed because keys are compared as raw memory. Unused targets and the depth slot
    // stay 0, and the same texture and level therefore find the same framebuffer each time.
    FramebufferKey key = {};
    key.colour[0] = texture;
    key.colourLevel[0] = GLint(level);
    return framebuffer(key, 1);
}

// To be called after code has bound framebuffers directly. It does not bind anything itself, but
// makes sure that the next draw sets up the application's targets again.
void Device::restoreFramebuffer() {
    cache_.framebuffer = ~0u;
    framebufferDirty_ = true;
}

// The same rule as in SetRenderTarget, with null answered as false so that callers can pass
// unchecked pointers.
static bool is_colour_target(const Surface* s) {
    return s && (s->kind == Surface::RENDER_TARGET || s->kind == Surface::BACK_BUFFER ||
                 (s->kind == Surface::LEVEL && (s->container->usage & D3DUSAGE_RENDERTARGET)));
}

// Every read-back goes through here: GL writes exactly width x height pixels, whatever texture holds them,
// and `out` must hold `height` rows of `pitch` bytes.
static HRESULT read_pixels(GLuint framebuffer, UINT width, UINT height, const FormatInfo& format, uint8_t* out,
                           size_t outBytes, UINT pitch) {
    // Checked before GL is involved, because glReadPixels knows nothing of the size of the memory
    // it writes to.
    if (pitch < width * format.bytesPerPixel || outBytes < size_t(pitch) * height)
        return refuse(D3DERR_INVALIDCALL, "read-back of %ux%u pixels into %zu bytes with pitch %u", width, height,
                      outBytes, pitch);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts the row length in pixels: at 4 bytes per pixel, a pitch of 416 becomes 104, even
    // if just 100 are read. The pitch must be a whole number of pixels. Alignment 1 above keeps GL
    // from adding padding of its own.
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / format.bytesPerPixel));
    // Rows are stored top first in these textures, so they arrive in Direct3D's order and need no
    // turning.
    gl.glReadPixels(0, 0, GLsizei(width), GLsizei(height), format.pixelFormat, format.pixelType, out);
    // Pack state is global to the context, so the row length goes back to its default for later
    // reads.
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
    Surface* src = static_cast<Surface*>(renderTarget);
    Surface* dst = static_cast<Surface*>(dest);
    // Size and format must match exactly, as the copy neither scales nor converts. The formats are
    // compared by address, which relies on find_format returning one entry per format.
    if (!is_colour_target(src) || !dst || dst->kind != Surface::PLAIN || dst->pool() != D3DPOOL_SYSTEMMEM ||
        src->width != dst->width || src->height != dst->height || src->format != dst->format)
        return refuse(D3DERR_INVALIDCALL, "GetRenderTargetData: needs a render target and a system-memory surface of its size and format");
    HRESULT hr = read_pixels(framebufferFor(src), src->width, src->height, *src->format, dst->bytes.data(),
                             dst->bytes.size(), dst->pitch);
    // Needed whether or not the read worked, because finding the framebuffer may already have
    // changed the binding.
    restoreFramebuffer();
    return hr;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint) {
    Surface* src = static_cast<Surface*>(source);
    Surface* dst = static_cast<Surface*>(dest);
    // Only whole surfaces are copied: a rectangle or a destination point is refused, even one that
    // covers everything.
    if (!src || src->kind != Surface::PLAIN || src->pool() != D3DPOOL_SYSTEMMEM || !dst || dst->kind != Surface::LEVEL ||
        dst->pool() != D3DPOOL_DEFAULT || sourceRect || destPoint || src->width != dst->width ||
        src->height != dst->height || src->format != dst->format)
        return refuse(D3DERR_INVALIDCALL, "UpdateSurface: needs a whole system-memory surface and a default-pool level of its size and format");
    // Goes through the texture because the GL name belongs to it. The source's own pitch is passed
    // along, since its rows may be padded.
    dst->container->upload(dst->level, src->bytes.data(), src->pitch);
    return D3D_OK;
}

HRESULT Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) {
    Surface* dst = static_cast<Surface*>(dest);
    // The bytes per pixel are fixed at 4 in the copy below, which is why no other format is taken.
    if (swapChain != 0 || !dst || dst->kind != Surface::PLAIN || dst->format->format != D3DFMT_A8R8G8B8)
        return refuse(D3DERR_INVALIDCALL, "GetFrontBufferData: needs an A8R8G8B8 system-memory surface");
    SDL_DisplayMode mode;
    // Direct3D returns the whole display here and not the window, so the surface must have exactly
    // the desktop's size.
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || dst->width != UINT(mode.w) || dst->height != UINT(mode.h))
        return refuse(D3DERR_INVALIDCALL, "GetFrontBufferData: surface is not the display's size");
    // The display shows black around the window's client area, which holds the last presented frame.
    std::fill(dst->bytes.begin(), dst->bytes.end(), uint8_t(0));
    // The frame is read into a tightly packed buffer first, because GL cannot clip it to the
    // display while reading.
    std::vector<uint8_t> frame(size_t(frontWidth_) * frontHeight_ * 4);
    HRESULT hr = read_pixels(framebufferFor(frontTexture_, 0), frontWidth_, frontHeight_,
                             *find_format(D3DFMT_A8R8G8B8), frame.data(), frame.size(), frontWidth_ * 4);
    // Called before the error test so that both outcomes leave the binding marked for renewal.
    restoreFramebuffer();
    if (FAILED(hr)) return hr;
    // The window layer's geometry, the same that callers clip their capture with.
    POINT origin = {0, 0};
    // Turns the client area's top left corner into display coordinates. They can be negative when
    // the window hangs over the left or top edge, hence the signed arithmetic below.
    ClientToScreen(hwnd_, &origin);
    long x = origin.x, y = origin.y;
    for (UINT row = 0; row < frontHeight_; ++row) {
        long dy = y + long(row);
        // Frame rows above or below the display are skipped.
        if (dy < 0 || dy >= long(dst->height)) continue;
        // Clips the row to the display. For a 100-pixel frame at x = -10, x0 is 0 and x1 is 90, so
        // 90 pixels are copied starting at frame column 10.
        long x0 = std::max(0L, x), x1 = std::min(long(dst->width), x + long(frontWidth_));
        if (x1 <= x0) continue;
        std::memcpy(dst->bytes.data() + size_t(dy) * dst->pitch + size_t(x0) * 4,
                    frame.data() + (size_t(row) * frontWidth_ + size_t(x0 - x)) * 4, size_t(x1 - x0) * 4);
    }
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    Surface* src = static_cast<Surface*>(source);
    Surface* dst = static_cast<Surface*>(dest);
    // A surface cannot be copied onto itself, since reading and writing the same pixels in one
    // blit has no defined result.
    if (!is_colour_target(src) || !is_colour_target(dst) || src == dst)
        return refuse(D3DERR_INVALIDCALL, "StretchRect: needs two distinct render-target surfaces");
    // A missing rectangle stands for the whole surface. When the two sizes differ, the blit
    // scales.
    RECT s = sourceRect ? *sourceRect : RECT{0, 0, LONG(src->width), LONG(src->height)};
    RECT d = destRect ? *destRect : RECT{0, 0, LONG(dst->width), LONG(dst->height)};
    // Both framebuffers are looked up before either is bound, because making a new one may change
    // the current binding.
    GLuint read = framebufferFor(src), draw = framebufferFor(dst);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    // As in Present, the blit would otherwise be cut to the scissor rectangle meant for drawing.
    if (cache_.scissor) gl.glDisable(GL_SCISSOR_TEST);
    gl.glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                         filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    if (cache_.scissor) gl.glEnable(GL_SCISSOR_TEST);
    // Leaves the copy's framebuffers marked as foreign, so the next draw does not land in the
    // copy's destination.
    restoreFramebuffer();
    return D3D_OK;
}

}  // namespace d3d9gl
