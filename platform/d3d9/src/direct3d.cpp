// IDirect3D9: the adapter (SDL's display 0) and device creation on the window's OpenGL context.
#include <SDL.h>

#include "d3d9_gl_local.h"
#include "win32_sdl.h"

namespace d3d9gl {

// Table of OpenGL entry points through which the device code makes its GL calls. It is of no use
// until load_gl_functions has filled it with a context current, which CreateDevice does before it
// constructs a Device.
GLFunctions gl;

// Expands the macro below once for each entry in QM_GL_FUNCTIONS and stops at the first name that
// does not resolve. *missing is written only on failure, and entries loaded before the failing one
// stay filled in.
bool load_gl_functions(const char** missing) {
#define QM_GL_LOAD(type, name)                                                  \
    gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));             \
    if (!gl.name) {                                                             \
        *missing = #name;                                                       \
        return false;                                                           \
    }
    QM_GL_FUNCTIONS(QM_GL_LOAD)
#undef QM_GL_LOAD
    return true;
}

namespace {

class Direct3D final : public IDirect3D9 {
public:
    ULONG AddRef() override { return ++refs_; }
    // The count starts at 1 for the caller of Direct3DCreate9. The last Release also gives back
    // the SDL video reference taken there, so the two calls must stay paired. The result is kept
    // in a local because refs_ is gone after the delete.
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            delete this;
        }
        return left;
    }
    UINT GetAdapterCount() override { return 1; }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (adapter != 0 || !mode) return refuse(D3DERR_INVALIDCALL, "GetAdapterDisplayMode: bad adapter or null");
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(0, &m) != 0)
            return refuse(D3DERR_NOTAVAILABLE, "GetAdapterDisplayMode: %s", SDL_GetError());
        mode->Width = UINT(m.w);
        mode->Height = UINT(m.h);
        mode->RefreshRate = UINT(m.refresh_rate);
        mode->Format = D3DFMT_X8R8G8B8;
        return D3D_OK;
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE type,
                                       DWORD* qualityLevels) override {
        if (adapter != 0) return refuse(D3DERR_INVALIDCALL, "CheckDeviceMultiSampleType: bad adapter");
        // Only these two types are accepted, each with a single quality level, so the one valid
        // quality index is 0.
        if (type != D3DMULTISAMPLE_NONE && type != D3DMULTISAMPLE_NONMASKABLE) return D3DERR_NOTAVAILABLE;
        if (qualityLevels) *qualityLevels = 1;
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice9** device) override {
        if (!device || !params) return refuse(D3DERR_INVALIDCALL, "CreateDevice: null argument");
        *device = nullptr;
        if (adapter != 0 || type != D3DDEVTYPE_HAL) return refuse(D3DERR_INVALIDCALL, "CreateDevice: not HAL 0");
        // The window in the present parameters wins over the focus window, which serves only as a
        // fallback when the former is null.
        HWND hwnd = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
        SDL_Window* window = hwnd ? win32_sdl_window(hwnd) : nullptr;
        if (!window) return refuse(D3DERR_INVALIDCALL, "CreateDevice: no SDL window for the window handle");
        if (take_fault(D3D9Fault::CREATE)) return refuse(D3DERR_NOTAVAILABLE, "CreateDevice: injected failure");

        SDL_GLContext context = nullptr;
        // Tries a 4.5 core context first and settles for 3.3. SDL applies these attributes to
        // contexts created afterwards, so they are set again before each attempt.
        const int versions[][2] = {{4, 5}, {3, 3}};
        for (const auto& v : versions) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, v[0]);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, v[1]);
            context = SDL_GL_CreateContext(window);
            if (context) break;
        }
        if (!context) return refuse(D3DERR_NOTAVAILABLE, "CreateDevice: no OpenGL core context: %s", SDL_GetError());
        SDL_GL_MakeCurrent(window, context);
        const char* missing = nullptr;
        // Entry points are looked up with the new context current. No Device exists yet to take
        // the context over, so a failure deletes it here.
        if (!load_gl_functions(&missing)) {
            SDL_GL_DeleteContext(context);
            return refuse(D3DERR_NOTAVAILABLE, "CreateDevice: OpenGL entry point %s missing", missing);
        }
        Device* created = new Device(hwnd, window, context, *params);
        // From here on the context has been handed to the Device, so a failed init is undone
        // through Release. The caller's *device is still null and *params unchanged in that case.
        HRESULT hr = created->init();
        if (FAILED(hr)) {
            created->Release();
            return hr;
        }
        *params = *created->presentParameters();
        *device = created;
        return D3D_OK;
    }

private:
    ULONG refs_ = 1;
};

}  // namespace
}  // namespace d3d9gl

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) {
        d3d9gl::log_message("Direct3DCreate9: SDK version %u, expected %u", sdkVersion, D3D_SDK_VERSION);
        return nullptr;
    }
    // SDL counts subsystem initialisations. Each successful call here is balanced by the
    // SDL_QuitSubSystem in the last Release.
    if (!win32_video_init() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        d3d9gl::log_message("Direct3DCreate9: no video: %s", SDL_GetError());
        return nullptr;
    }
    return new d3d9gl::Direct3D();
}
