// Internals of the Direct3D 9 stand-in over OpenGL: only platform/d3d9/src/*.cpp include this; everyone else
// includes d3d9.h.
#pragma once

#include <cstdarg>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "d3d9.h"
#include "d3d9_testing.h"
#include "gl_functions.h"

// Declares the objects behind a Direct3D 9 interface that is carried out with OpenGL calls: a
// device with its buffers, textures, surfaces, shaders, declarations and queries. The objects
// share two counts, one for the application and one for the device's bindings, and derive from
// Tracked so that the device can count default-pool leftovers at Reset and detach survivors when
// it is destroyed. The device records Direct3D state in its own arrays with dirty flags, while
// GLCache holds what GL was last given, so that only differences need sending. Framebuffers and
// linked programs sit in maps keyed by GL names, so a name has to be forgotten there when its
// object goes away.
struct SDL_Window;
// Repeats SDL's own typedef so that includers of this header do not need SDL.h. C++ allows the
// repetition in device.cpp, which includes both, as long as the two stay identical.
typedef void* SDL_GLContext;

namespace d3d9gl {

class Device;

// Logs why a call is refused and answers its code (the boundary check of every method).
HRESULT refuse(HRESULT code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test hooks (testing.cpp).
extern D3D9Stats stats;
// Callers ask this last, after their argument checks, so that a call refused for another reason
// does not use up a failure meant for a valid one.
bool take_fault(D3D9Fault fault);
bool simulated_loss();
bool queries_busy();
void register_device(Device* device);  // the one device the loss simulation talks to
void unregister_device(Device* device);

// How a Direct3D format is stored in GL.
struct FormatInfo {
    D3DFORMAT format;
    GLenum internalFormat;
    GLenum pixelFormat;
    GLenum pixelType;
    UINT bytesPerPixel;   // of an uncompressed format
    UINT blockBytes;      // of a 4x4 block; 0 when uncompressed
    GLint swizzle[4];     // Direct3D's value for channels the format lacks (1 for G, B, A; R stays)
    // Required by CreateRenderTarget and by CreateTexture with D3DUSAGE_RENDERTARGET; other
    // textures may use a format without it.
    bool renderable;
    // Splits the formats between creators: CreateDepthStencilSurface demands it, while
    // CreateTexture and CreateOffscreenPlainSurface refuse it.
    bool depth;
};
// The transfer calls compare these pointers to decide whether two surfaces have the same format,
// so a format must keep one address for the life of the process.
const FormatInfo* find_format(D3DFORMAT format);  // null for a format the device cannot hold
UINT level_size(UINT size, UINT level);
// Bytes of one row (a row of blocks when compressed) and the number of rows of a level.
UINT row_bytes(const FormatInfo& f, UINT width);
UINT row_count(const FormatInfo& f, UINT height);
// Rows must be stepped by this value and not by width times bytesPerPixel, because the two can
// differ.
UINT lock_pitch(const FormatInfo& f, UINT width);  // padded on purpose when uncompressed

// Reference counts: `refs` are the application's, `bindings` the device's (bound as state). The object lives
// while either is above zero; Reset refuses while a default-pool object still has application references.
template <class Interface>
class Object : public Interface {
public:
    explicit Object(Device* device) : device_(device) {}
    ULONG AddRef() override { return ++refs_; }
    // The count is copied before destroy() because the object may be gone afterwards. With refs 1
    // and bindings 1, Release returns 0 yet the object lives on until the device unbinds it; with
    // bindings 0 it is destroyed here.
    ULONG Release() override {
        ULONG left = --refs_;
        if (refs_ == 0 && bindings_ == 0) destroy();
        return left;
    }
    void bind() { ++bindings_; }
    // The mirror image of Release: an object the application has already let go is destroyed when
    // its last binding ends. A call must match an earlier bind(), since the count is unsigned and
    // would wrap below zero.
    void unbind() {
        if (--bindings_ == 0 && refs_ == 0) destroy();
    }
    ULONG appRefs() const { return refs_; }
    Device* device() const { return device_; }
    // The device is going away: GL objects die with the context.
    virtual void orphan() { device_ = nullptr; }

protected:
    // Classes that own GL objects override this to let go of them. It is reached from Release or
    // unbind, so neither may touch a member after calling it.
    virtual void destroy() { delete this; }
    // A plain pointer that becomes null in orphan(). An object can outlive its device, so code
    // that needs the device has to allow for null here.
    Device* device_;
    // Starts at 1: a newly created object already belongs to its creator, and the Create calls
    // hand it out without a further AddRef.
    ULONG refs_ = 1;
    ULONG bindings_ = 0;
};

// Every resource the device tracks for Reset and for its own destruction.
class Tracked {
public:
    virtual ~Tracked() = default;
    virtual bool blocksReset() const = 0;  // a live default-pool object held by the application
    // The device knows its objects only as Tracked pointers, which have no link to the Object
    // template, so this forwards to the orphan() of the concrete class.
    virtual void orphanTracked() = 0;
};

// Joins the counted interface object with the tracking base and adds the memory pool, which
// decides whether the object can hold up a Reset.
template <class Interface>
class Resource : public Object<Interface>, public Tracked {
public:
    Resource(Device* device, D3DPOOL pool);
    ~Resource() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    // An object that is merely bound does not count, because Reset drops the bindings itself.
    // Managed and system-memory objects may stay alive across a Reset.
    bool blocksReset() const override { return pool_ == D3DPOOL_DEFAULT && this->appRefs() > 0; }
    void orphanTracked() override { this->orphan(); }
    D3DPOOL pool() const { return pool_; }

protected:
    D3DPOOL pool_;
};

// The storage part shared by vertex and index buffers: a GL buffer name with its CPU copy. It is a
// member of those classes and not a base, so it carries no reference count and takes the device as
// an argument where it needs one.
class Buffer {
public:
    // Staging memory mirrors the GL buffer so locks never read GL back.
    std::vector<uint8_t> data;
    GLuint name = 0;
    DWORD usage = 0;
    bool locked = false;
    UINT dirtyBegin = 0, dirtyEnd = 0;
    bool discard = false;
    HRESULT lock(Device* device, UINT offset, UINT size, void** out, DWORD flags);
    HRESULT unlock(Device* device);
    void create(UINT size);
    void free(Device* device);
};

// Wraps a Buffer in the vertex buffer interface. The buffer member is public because the device
// works with its GL name and size when it sets up vertex layouts.
class VertexBuffer final : public Resource<IDirect3DVertexBuffer9> {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, D3DPOOL pool);
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    // Called when the device goes away first. The application may still hold the object and
    // release it later, so the GL name must not be used after this.
    void orphan() override;
    Buffer buffer;

protected:
    // Runs once both counts are zero. orphan() may have come before it, in which case there is no
    // device or context left to free the GL buffer with.
    void destroy() override;
};

class IndexBuffer final : public Resource<IDirect3DIndexBuffer9> {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    void orphan() override;
    Buffer buffer;
    // CreateIndexBuffer accepts D3DFMT_INDEX16 and nothing else, so buffers made through the
    // device hold two-byte indices.
    D3DFORMAT format;

protected:
    void destroy() override;
};

// Needed ahead of Surface because the two refer to each other: a texture owns its level surfaces
// and a level points back to its texture.
class Texture;

// A surface is a texture level, a standalone render target or depth-stencil surface, a system-memory surface
// (CPU bytes only) or the back buffer.
class Surface final : public Resource<IDirect3DSurface9> {
public:
    // The kind decides where a surface may be used. Targets must be RENDER_TARGET, BACK_BUFFER or
    // a LEVEL of a render-target texture; depth binding takes DEPTH_STENCIL; read-backs write to
    // PLAIN, and UpdateSurface copies from PLAIN to LEVEL.
    enum Kind { LEVEL, RENDER_TARGET, DEPTH_STENCIL, PLAIN, BACK_BUFFER };
    Surface(Device* device, Kind kind, const FormatInfo* format, UINT width, UINT height, D3DPOOL pool,
            Texture* container, UINT level);
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    // The inherited test would count the device's own back buffer, which is default-pool and keeps
    // its creation reference, so surfaces need a test of their own.
    bool blocksReset() const override;
    void orphan() override;
    // Surfaces are bound through this pair and not through bind() and unbind(), which are not
    // virtual, because the lifetime of a level hangs on the texture that owns it.
    void bindSurface();
    void unbindSurface();

    Kind kind;
    // Points at the shared format description and is not owned. Size and format checks in the
    // transfers compare this pointer directly.
    const FormatInfo* format;
    UINT width, height;
    Texture* container;  // LEVEL only
    // Zero for surfaces without a container, so framebufferFor can pass glTexture and level along
    // without asking for the kind.
    UINT level;
    // For the back buffer this name changes with each successful Present, which swaps it with the
    // front texture. Read it at the time of use and do not keep a copy.
    GLuint glTexture = 0;       // RENDER_TARGET, DEPTH_STENCIL, BACK_BUFFER (their own); LEVEL: the container's
    std::vector<uint8_t> bytes; // PLAIN: the pixels, pitch = lock_pitch
    // Bytes from one row to the next in the bytes member; the transfers pass it on instead of
    // working it out from the width.
    UINT pitch = 0;
    bool locked = false;

protected:
    // A LEVEL surface belongs to its texture's unique_ptr, so it must not be deleted through its
    // own count as a standalone surface is.
    void destroy() override;
};

// One GL texture with a Surface object, a lock flag and an optional CPU copy per level. The
// vectors are indexed by level number, with 0 the largest.
class Texture final : public Resource<IDirect3DTexture9> {
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo* format,
            D3DPOOL pool);
    DWORD GetLevelCount() override { return levelCount; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    void orphan() override;
    // Uploads a level from memory with the given pitch.
    void upload(UINT level, const uint8_t* pixels, UINT pitch);

    UINT width, height, levelCount;
    // The D3DUSAGE_RENDERTARGET bit is read again later: SetRenderTarget and the transfers accept
    // a level as a colour target only when it is set here.
    DWORD usage;
    const FormatInfo* format;
    GLuint name = 0;
    // Owned by the texture, while each surface keeps a plain pointer back in container. The
    // texture therefore has to outlive its use through a level.
    std::vector<std::unique_ptr<Surface>> surfaces;
    std::vector<std::vector<uint8_t>> shadow;  // CPU copy per level, made at the first lock
    std::vector<bool> levelLocked;

protected:
    void destroy() override;
};

// Objects that are not pool resources still need to know when the device goes away.
template <class Interface>
class Untracked : public Object<Interface>, public Tracked {
public:
    explicit Untracked(Device* device);
    ~Untracked() override;
    // Declarations, shaders and queries belong to no pool, so they may stay alive across a Reset.
    // They are registered with the device just to be told when it goes away.
    bool blocksReset() const override { return false; }
    void orphanTracked() override { this->orphan(); }
};

class VertexDeclaration final : public Untracked<IDirect3DVertexDeclaration9> {
public:
    // Takes the list by value so that the caller can move it in. The caller adds the end element,
    // as both init and CreateVertexDeclaration do.
    VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
    std::vector<D3DVERTEXELEMENT9> elements;  // end element included
};

struct SamplerBinding {
    UINT unit;
    GLint location;
};

class VertexShader final : public Untracked<IDirect3DVertexShader9> {
public:
    // Receives the name of an existing GL shader object; linking with a pixel shader happens later
    // and per pair.
    VertexShader(Device* device, GLuint shader) : Untracked(device), shader(shader) {}
    GLuint shader;
    // Ties a Direct3D semantic to an attribute location. A declaration element feeds the input
    // with the same usage and usage index, whatever the order of elements.
    struct Input {
        BYTE usage, usageIndex, location;
    };
    std::vector<Input> inputs;
    // Stored by name because a uniform location exists only once a program is linked, and one
    // shader can be linked into several programs with different locations.
    std::vector<std::pair<UINT, std::string>> samplers;  // unit, uniform name

protected:
    void destroy() override;
};

class PixelShader final : public Untracked<IDirect3DPixelShader9> {
public:
    PixelShader(Device* device, GLuint shader) : Untracked(device), shader(shader) {}
    GLuint shader;
    std::vector<std::pair<UINT, std::string>> samplers;

protected:
    void destroy() override;
};

class Query final : public Untracked<IDirect3DQuery9> {
public:
    explicit Query(Device* device) : Untracked(device) {}
    ~Query() override;
    D3DQUERYTYPE GetType() override { return D3DQUERYTYPE_EVENT; }
    DWORD GetDataSize() override { return sizeof(BOOL); }
    HRESULT Issue(DWORD flags) override;
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;
    void orphan() override;
    // Null while there is no fence. A sync object belongs to the context, so it cannot be used
    // once the device has been destroyed.
    GLsync fence = nullptr;
};

// A linked pair and what the device sets on it.
struct Program {
    GLuint name = 0;
    // -1 is what GL reports for a uniform the program does not have, and setting location -1 is
    // silently ignored.
    GLint fixupLocation = -1;
    GLint alphaTestLocation = -1;
    float fixup[2] = {-1, -1};
    float alphaTest[2] = {-1, -1};
    std::vector<UINT> units;  // texture units its samplers read
};

// What GL currently holds, so only changes are sent.
struct GLCache {
    // The initial values here are those of a fresh GL context, so the cache is right before the
    // first call. Where Direct3D's default differs, such as the depth function, the first
    // comparison finds the difference and sends it.
    bool blend = false;
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO, blendSrcAlpha = GL_ONE, blendDstAlpha = GL_ZERO;
    GLenum blendOp = GL_FUNC_ADD, blendOpAlpha = GL_FUNC_ADD;
    bool depthTest = false;
    GLenum depthFunc = GL_LESS;
    bool depthMask = true;
    bool cull = false;
    GLenum cullFace = GL_BACK;
    GLenum polygonMode = GL_FILL;
    DWORD colorMask[D3D9_MAX_RENDER_TARGETS] = {0xF, 0xF, 0xF, 0xF};
    bool stencil = false;
    GLenum stencilFunc = GL_ALWAYS;
    GLint stencilRef = 0;
    GLuint stencilMask = 0xFFFFFFFF;
    GLenum stencilFail = GL_KEEP, stencilZFail = GL_KEEP, stencilPass = GL_KEEP;
    GLuint stencilWriteMask = 0xFFFFFFFF;
    bool scissor = false;
    // The zero size cannot equal a real viewport, since SetViewport refuses a zero width or
    // height, so the first one is bound to differ from it.
    D3DVIEWPORT9 viewport = {0, 0, 0, 0, 0, 1};
    // Set to ~0u after code has bound framebuffers directly. That value means the binding is
    // unknown and must be made again.
    GLuint framebuffer = 0;
    GLuint program = 0;
    GLuint texture[32] = {};
    GLuint sampler[32] = {};
    GLuint arrayBuffer = 0;
    GLuint elementBuffer = 0;
    UINT activeUnit = 0;
};

struct Stream {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0, stride = 0;
    // Holds the SetStreamSourceFreq value whole, flag bits included; 1 is the plain case without
    // instancing.
    UINT frequency = 1;
};

// The device itself. Its public methods answer the Direct3D calls, and the private apply methods
// carry the recorded state over to GL when a draw needs it.
class Device final : public Object<IDirect3DDevice9> {
public:
    Device(HWND hwnd, SDL_Window* window, SDL_GLContext context, const D3DPRESENT_PARAMETERS& params);
    ~Device() override;
    HRESULT init();  // after the context is current and GL loaded

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void** sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void** sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void** sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface,
                               void** sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                      void** sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void** sharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                          const POINT* destPoint) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                            UINT stride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT startRegister, float* data, UINT count) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override;
    HRESULT GetStreamSourceFreq(UINT stream, UINT* setting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // For the resources and the loss simulation.
    void track(Tracked* resource) { tracked_.insert(resource); }
    // Erasing a pointer that is not in the set does nothing, which matters during destruction,
    // when the set has already been emptied.
    void untrack(Tracked* resource) { tracked_.erase(resource); }
    void forgetTexture(GLuint name);       // drops framebuffers that use it
    void forgetShader(GLuint shader);      // drops programs that use it
    void bindTextureForUpload(GLuint name);
    void bindBufferForUpload(GLuint name);
    // The result comes from the framebuffers_ map and stays the device's property, so callers bind
    // it but must not delete it.
    GLuint framebufferFor(Surface* colour);  // a framebuffer with this one colour surface (transfers)
    void restoreFramebuffer();
    // Called when a simulated loss is over. From then on TestCooperativeLevel asks for a reset and
    // Present is refused until a Reset succeeds.
    void lossEnded() { needsReset_ = true; }
    bool needsReset() const { return needsReset_; }
    bool hasS3TC() const { return hasS3TC_; }
    // Points into the device, so the contents change with the next successful Reset.
    const D3DPRESENT_PARAMETERS* presentParameters() const { return &params_; }
    int liveDefaultResources() const;

private:
    struct FramebufferKey {
        GLuint colour[D3D9_MAX_RENDER_TARGETS];
        GLint colourLevel[D3D9_MAX_RENDER_TARGETS];
        GLuint depth;
        // Compares raw memory, which works because the members are all four bytes wide and leave
        // no padding. Keys must start zeroed so that unused slots compare equal. The order has no
        // meaning beyond being consistent for the map.
        bool operator<(const FramebufferKey& o) const { return std::memcmp(this, &o, sizeof *this) < 0; }
    };

    void setDefaultState();
    void releaseBindings();
    HRESULT createBackBuffer(UINT width, UINT height);
    void resolveBackBufferSize(D3DPRESENT_PARAMETERS& params);
    GLuint framebuffer(const FramebufferKey& key, UINT drawBuffers);
    GLuint framebufferFor(GLuint texture, UINT level);
    void applyFramebuffer();
    void applyRenderStates();
    void applyViewport();
    void applySamplers(const Program& program);
    void applyConstants();
    Program* applyProgram();
    // Binds the declaration's elements to the shader's inputs by semantic, after checking that vertices
    // [0, vertexEnd) (in buffer terms) and every instance lie inside their buffers.
    HRESULT applyVertexLayout(UINT vertexEnd, UINT instances);
    HRESULT prepareDraw(UINT& instances);
    void activateUnit(UINT unit);
    void bindTexture(UINT unit, GLuint name);
    void updateSamplerObject(UINT unit);
    bool sceneCheck(const char* call);

    HWND hwnd_;
    SDL_Window* window_;
    // Owned: the destructor deletes the context but leaves the window to whoever made it.
    SDL_GLContext context_;
    D3DPRESENT_PARAMETERS params_;
    bool inScene_ = false;
    bool needsReset_ = false;
    bool hasS3TC_ = false;
    // Does not own its members; they live and die by their reference counts.
    std::set<Tracked*> tracked_;

    // Direct3D state.
    DWORD renderStates_[D3D9_RENDER_STATE_COUNT] = {};
    DWORD samplerStates_[D3D9_MAX_PIXEL_SAMPLERS + D3D9_MAX_VERTEX_SAMPLERS][D3D9_SAMPLER_STATE_COUNT] = {};
    DWORD stageStates_[8][D3D9_STAGE_STATE_COUNT] = {};
    Texture* textures_[D3D9_MAX_PIXEL_SAMPLERS + D3D9_MAX_VERTEX_SAMPLERS] = {};
    Stream streams_[D3D9_MAX_STREAMS];
    IndexBuffer* indices_ = nullptr;
    VertexDeclaration* declaration_ = nullptr;
    VertexDeclaration* fvfDeclaration_ = nullptr;  // what SetFVF(D3DFVF_XYZ) stands for
    // Zero unless the current declaration was set through SetFVF.
    DWORD fvf_ = 0;
    VertexShader* vertexShader_ = nullptr;
    PixelShader* pixelShader_ = nullptr;
    Surface* renderTargets_[D3D9_MAX_RENDER_TARGETS] = {};
    Surface* depthStencil_ = nullptr;
    D3DVIEWPORT9 viewport_ = {};
    std::map<DWORD, D3DMATRIX> transforms_;
    float vsConstants_[D3D9_VS_CONSTANT_REGISTERS * 4] = {};
    float psConstants_[D3D9_PS_CONSTANT_REGISTERS * 4] = {};
    // Half-open ranges counted in registers, not floats or bytes. A range whose begin is not below
    // its end is empty.
    UINT vsDirtyBegin_ = 0, vsDirtyEnd_ = 0, psDirtyBegin_ = 0, psDirtyEnd_ = 0;
    bool renderStatesDirty_ = true;
    bool framebufferDirty_ = true;
    bool viewportDirty_ = true;
    bool layoutDirty_ = true;
    // One bit per sampler slot, set when that slot's sampler state has changed.
    uint32_t samplerDirty_ = 0xFFFFFFFF;

    // GL objects.
    GLCache cache_;
    GLuint vertexArray_ = 0;
    // Index 0 holds the vertex registers and index 1 the pixel registers, matching their uniform
    // binding points.
    GLuint constantBuffers_[2] = {};
    GLuint samplerObjects_[D3D9_MAX_PIXEL_SAMPLERS + D3D9_MAX_VERTEX_SAMPLERS] = {};
    GLuint streamingBuffer_ = 0;  // DrawPrimitiveUP data, standing in for stream 0 while streamOverride_
    UINT streamingSize_ = 0, streamingStride_ = 0;
    bool streamOverride_ = false;
    Surface* backBuffer_ = nullptr;
    GLuint frontTexture_ = 0;     // the last presented frame
    UINT frontWidth_ = 0, frontHeight_ = 0;
    std::map<FramebufferKey, GLuint> framebuffers_;
    std::map<std::pair<GLuint, GLuint>, Program> programs_;
    // Points into programs_. A std::map does not move its entries when others are added, so the
    // pointer holds until that entry is erased.
    Program* program_ = nullptr;
    // Describes what the current vertex layout was built from, so that an unchanged set-up can be
    // recognised. The index buffer and the pixel shader are left out because neither affects
    // vertex attributes.
    struct LayoutKey {
        const void* declaration;
        const void* shader;
        GLuint buffers[D3D9_MAX_STREAMS];
        UINT offsets[D3D9_MAX_STREAMS];
        UINT strides[D3D9_MAX_STREAMS];
        UINT frequencies[D3D9_MAX_STREAMS];
    } layout_ = {};
    uint32_t enabledAttributes_ = 0;
};

}  // namespace d3d9gl
