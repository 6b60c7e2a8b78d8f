// The Direct3D 9 subset the engine calls, with Direct3D's own names and documented numeric values, implemented
// over OpenGL core (see d3d9_testing.h for the counters and fault hooks that tests use).
//
// Objects are reference counted like COM objects: Create* hands out one reference, Release drops it, and the
// device holds a reference to everything bound to it. Surfaces of a texture share its reference count.
#pragma once

#include <cstdint>
#include <cstring>

#include "win32.h"

// Present takes this type by pointer, so a bare declaration is enough here. Code that fills one in
// needs its full definition.
struct RGNDATA;

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// Results.
constexpr HRESULT D3D_OK = 0;
// The casts are needed because these values have the top bit set: as a signed 32-bit result they
// are negative, which is how a failure is told from D3D_OK. The low 16 bits hold the error code,
// so 0x8876086C is code 0x086C, or 2156.
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = (HRESULT)0x88760818;
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = (HRESULT)0x88760827;
constexpr HRESULT D3DERR_NOTFOUND = (HRESULT)0x88760866;
constexpr HRESULT D3DERR_MOREDATA = (HRESULT)0x88760867;
// In Direct3D the lost and not-reset codes are two stages of one recovery: while the device is
// lost the caller can just wait and ask again, and once the answer is D3DERR_DEVICENOTRESET it may
// call Reset.
constexpr HRESULT D3DERR_DEVICELOST = (HRESULT)0x88760868;
constexpr HRESULT D3DERR_DEVICENOTRESET = (HRESULT)0x88760869;
constexpr HRESULT D3DERR_NOTAVAILABLE = (HRESULT)0x8876086A;
constexpr HRESULT D3DERR_INVALIDCALL = (HRESULT)0x8876086C;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = (HRESULT)0x8876017C;

typedef DWORD D3DCOLOR;  // 0xAARRGGBB
// The masks keep an oversized channel from spilling into its neighbour, so 256 becomes 0. For
// example (255, 16, 32, 48) gives 0xFF102030.
constexpr D3DCOLOR D3DCOLOR_ARGB(DWORD a, DWORD r, DWORD g, DWORD b) {
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// The first character lands in the lowest byte, so the code reads in order in little-endian
// memory: 'D','X','T','1' gives 0x31545844. Going through BYTE first stops a negative char from
// being sign-extended over the higher bytes.
constexpr DWORD MAKEFOURCC(char a, char b, char c, char d) {
    return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

// Channel names run from the highest bits to the lowest. In little-endian memory A8R8G8B8 is
// therefore stored as blue, green, red, alpha, while A16B16G16R16 starts with red; code that
// copies pixels must not treat the two orders alike.
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_A8 = 28,
    D3DFMT_G16R16 = 34,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_D32 = 71,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    // Index buffers take their element width from this same enum: 2 bytes for INDEX16 and 4 for
    // INDEX32.
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    // The compressed formats are character codes far above the other values, so a format cannot
    // serve as an index into a small table. DXT1 stores a 4x4 block in 8 bytes, DXT3 and DXT5 in
    // 16.
    D3DFMT_DXT1 = MAKEFOURCC('D', 'X', 'T', '1'),
    D3DFMT_DXT3 = MAKEFOURCC('D', 'X', 'T', '3'),
    D3DFMT_DXT5 = MAKEFOURCC('D', 'X', 'T', '5'),
};

// In Direct3D, default-pool resources must be released before Reset and made again afterwards,
// while managed and system-memory ones survive it. The choice of pool thus decides what the caller
// has to rebuild.
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;

constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
// By Direct3D's contract NOOVERWRITE is a promise by the caller not to touch data that earlier
// draws may still read. DISCARD instead gives up the whole old contents, so nothing previously
// written may be relied on after such a lock.
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;

enum D3DRESOURCETYPE : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

// With NONMASKABLE the sample setting is chosen by a quality number, which must be below the count
// CheckDeviceMultiSampleType reports: a count of 4 allows 0 to 3.
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_NONMASKABLE = 1 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };

constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Draw calls count primitives, not vertices, and this type sets the ratio. Ten triangles read 30
// vertices as a list but 12 as a strip or fan; ten lines read 20 as a list and 11 as a strip.
enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// The numbers have gaps and end at 209. A state added above that also needs
// D3D9_RENDER_STATE_COUNT raised, or arrays of that size would be indexed past their end.
enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_LIGHTING = 137,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    // The write masks of targets 1 to 3 do not follow on from target 0's: target 0 uses 168, and
    // target n from 1 up uses 189 + n, so target 2 is 191.
    D3DRS_COLORWRITEENABLE1 = 190,
    D3DRS_COLORWRITEENABLE2 = 191,
    D3DRS_COLORWRITEENABLE3 = 192,
    D3DRS_BLENDFACTOR = 193,
    // In Direct3D the three alpha states below take effect while this one is on; otherwise alpha
    // blends with the colour factors and operation.
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
};
constexpr DWORD D3D9_RENDER_STATE_COUNT = 210;  // one past the highest state the device keeps

enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum D3DFILLMODE : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
// The name tells which winding is dropped, not which is kept: D3DCULL_CCW removes
// counter-clockwise triangles.
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
// Numbering starts at 1, so the factor zero is 1 and the factor one is 2; a literal 0 names no
// factor. With SRCALPHA and INVSRCALPHA, a source of 1.0 at alpha 0.25 over 0.0 gives 0.25.
enum D3DBLEND : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};
enum D3DBLENDOP : DWORD {
    D3DBLENDOP_ADD = 1,
    // SUBTRACT is source minus destination and REVSUBTRACT is destination minus source. MIN and
    // MAX compare the unscaled colours, ignoring the blend factors.
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};
// The new value stands on the left and the stored one on the right, so LESSEQUAL passes a pixel
// whose depth is at or below the stored depth. For stencil tests the reference value is on the
// left.
enum D3DCMPFUNC : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
// The SAT forms stop at the limits and the plain forms wrap: with 8 stencil bits, 255 stays 255
// under INCRSAT but becomes 0 under INCR.
enum D3DSTENCILOP : DWORD {
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO = 2,
    D3DSTENCILOP_REPLACE = 3,
    D3DSTENCILOP_INCRSAT = 4,
    D3DSTENCILOP_DECRSAT = 5,
    D3DSTENCILOP_INVERT = 6,
    D3DSTENCILOP_INCR = 7,
    D3DSTENCILOP_DECR = 8,
};

// Red is the lowest bit here, unlike in D3DCOLOR, where blue is. The four bits together make 15,
// which writes the full colour; 0 writes none.
constexpr DWORD D3DCOLORWRITEENABLE_RED = 1;
constexpr DWORD D3DCOLORWRITEENABLE_GREEN = 2;
constexpr DWORD D3DCOLORWRITEENABLE_BLUE = 4;
constexpr DWORD D3DCOLORWRITEENABLE_ALPHA = 8;

enum D3DSAMPLERSTATETYPE : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    // The bias is a float passed as its raw bits in a DWORD, not as a converted number: -1.0f goes
    // in as 0xBF800000.
    D3DSAMP_MIPMAPLODBIAS = 8,
    // This is the index of the largest level that may be used, so 0 permits the full-size image
    // and 2 skips the two biggest levels.
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
};
// State types run from 1 to 10, so an array of this size can be indexed by type directly, leaving
// slot 0 without a named state.
constexpr DWORD D3D9_SAMPLER_STATE_COUNT = 11;

// The modes differ outside 0 to 1: a coordinate of 1.25 samples at 0.25 with WRAP, 0.75 with
// MIRROR and the edge with CLAMP, while BORDER takes the colour set by D3DSAMP_BORDERCOLOR.
enum D3DTEXTUREADDRESS : DWORD {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
};
enum D3DTEXTUREFILTERTYPE : DWORD {
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
};

// Sampler numbers: pixel samplers 0-15, vertex samplers D3DVERTEXTEXTURESAMPLER0..3.
constexpr DWORD D3DDMAPSAMPLER = 256;
// Vertex sampler n is 257 + n, so 258 is vertex sampler 1. The numbers do not continue from pixel
// sampler 15 and must be mapped before they index a compact table.
constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = 257;

// Fixed-function texture stage states: recorded only, every draw uses shaders.
enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
};
constexpr DWORD D3D9_STAGE_STATE_COUNT = 7;
enum D3DTEXTUREOP : DWORD {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
};
constexpr DWORD D3DTA_DIFFUSE = 0;
constexpr DWORD D3DTA_CURRENT = 1;
constexpr DWORD D3DTA_TEXTURE = 2;

// World is 256 while view and projection are 2 and 3, so a table indexed directly by these values
// needs at least 257 slots.
enum D3DTRANSFORMSTATETYPE : DWORD {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_WORLD = 256,
};

constexpr DWORD D3DCLEAR_TARGET = 1;
constexpr DWORD D3DCLEAR_ZBUFFER = 2;
constexpr DWORD D3DCLEAR_STENCIL = 4;

constexpr DWORD D3DFVF_XYZ = 0x002;

// These two bits share the SetStreamSourceFreq setting with a count. To draw 100 instances, the
// geometry stream gets INDEXEDDATA | 100, or 0x40000064, and the per-instance stream gets
// INSTANCEDATA | 1, or 0x80000001. The unsigned literals let the second shift reach bit 31.
constexpr DWORD D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30;
constexpr DWORD D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;

enum D3DQUERYTYPE : DWORD { D3DQUERYTYPE_EVENT = 8 };
// An event query marks a point in the command stream, so it is issued with END alone; BEGIN
// belongs to queries that measure a span.
constexpr DWORD D3DISSUE_END = 1;
constexpr DWORD D3DISSUE_BEGIN = 2;
// Without this flag the marker may sit in an unsent command queue, and a loop polling GetData
// could wait on it indefinitely.
constexpr DWORD D3DGETDATA_FLUSH = 1;

// The type sets both the size in the vertex and the conversion. UBYTE4 reaches the shader as 0 to
// 255, while UBYTE4N divides by 255. D3DCOLOR is also scaled to 0 to 1, with its stored blue-first
// bytes reordered to red, green, blue, alpha.
enum D3DDECLTYPE : BYTE {
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_SHORT2 = 6,
    D3DDECLTYPE_SHORT4 = 7,
    D3DDECLTYPE_UBYTE4N = 8,
    D3DDECLTYPE_SHORT2N = 9,
    D3DDECLTYPE_SHORT4N = 10,
    D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLMETHOD : BYTE { D3DDECLMETHOD_DEFAULT = 0 };
// A usage together with UsageIndex links vertex data to a shader input: TEXCOORD with index 1
// feeds the input marked TEXCOORD1.
enum D3DDECLUSAGE : BYTE {
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_TESSFACTOR = 8,
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
    D3DDECLUSAGE_FOG = 11,
    D3DDECLUSAGE_DEPTH = 12,
    D3DDECLUSAGE_SAMPLE = 13,
};

// One entry describes one attribute. After a three-float position at offset 0, a texture
// coordinate would be stream 0, offset 12, FLOAT2, TEXCOORD, index 0.
struct D3DVERTEXELEMENT9 {
    WORD Stream;  // 0xFF ends a list
    WORD Offset;
    BYTE Type;    // D3DDECLTYPE
    BYTE Method;  // D3DDECLMETHOD
    BYTE Usage;   // D3DDECLUSAGE
    BYTE UsageIndex;
};
static_assert(sizeof(D3DVERTEXELEMENT9) == 8, "Direct3D's element layout");
// CreateVertexDeclaration is given no element count, so this entry is what stops the scan; without
// it reading would run past the array.
#define D3DDECL_END() {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}
// A buffer meant to receive the longest declaration from GetDeclaration needs 65 entries, as the
// end is copied too.
constexpr UINT MAXD3DDECLLENGTH = 64;  // elements, without the end

// Because vectors multiply from the left, translation sits in m[3][0] to m[3][2], and transforms
// combine left to right: world, then view, then projection.
struct D3DMATRIX {
    float m[4][4];  // row-major, row vectors times the matrix
};

// Y counts down from the top edge. With a target 480 high, Y = 10 and Height = 100 correspond to a
// start of 370 in OpenGL's bottom-up coordinates.
struct D3DVIEWPORT9 {
    DWORD X, Y, Width, Height;
    float MinZ, MaxZ;
};

struct D3DDISPLAYMODE {
    UINT Width, Height, RefreshRate;
    D3DFORMAT Format;
};

// CreateDevice and Reset take this by non-const pointer because sizes can be written back, so a
// caller should read the size from it after the call and not assume its own zeros remain.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;  // 0 when windowed: the window's client size (written back)
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    // This has meaning when EnableAutoDepthStencil is nonzero; otherwise the caller creates and
    // binds its own depth surface.
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

// For a texture level the size is that level's own: level 2 of a 256x128 texture is 64x32.
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width, Height;
};

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    DWORD FVF;
};

// Size is in bytes, so the index count depends on Format: 600 bytes hold 300 indices of INDEX16 or
// 150 of INDEX32.
struct D3DINDEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
};

// Step from row to row by Pitch, not by width times pixel size, since rows may be padded. A
// 256-pixel-wide DXT1 row of blocks holds 64 blocks of 8 bytes, so it needs at least 512 bytes.
// With a sub-rectangle, pBits points at its top-left corner.
struct D3DLOCKED_RECT {
    INT Pitch;  // bytes per row (per row of 4x4 blocks for DXT)
    void* pBits;
};

// The protected destructor makes deleting through an interface pointer a compile error, so callers
// must end an object's life with Release. There is no QueryInterface, so the virtual table differs
// from that of a Windows COM object.
class IUnknown {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IDirect3DDevice9;

class IDirect3DResource9 : public IUnknown {
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

// SetTexture and GetTexture work with this base, so a caller that needs the level methods must
// cast what GetTexture returns.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // The surface handed out counts on the texture's own reference count, so it must be released
    // like the texture itself; a forgotten one keeps the whole texture alive.
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    // Offset and size are in bytes, not vertices. In Direct3D, passing 0 for both locks the entire
    // buffer, and drawing from it has to wait until Unlock.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
public:
    // Copies the elements, the end element included, and their count; a null array asks only the count.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};

// The shader types add no methods: they are handles to create, bind and release. Being separate
// classes, a vertex shader cannot be passed to SetPixelShader by mistake.
class IDirect3DVertexShader9 : public IUnknown {};
class IDirect3DPixelShader9 : public IUnknown {};

// The order is Issue with D3DISSUE_END, then GetData repeated until it stops answering S_FALSE. A
// loop must also leave on a failure code, or a lost device would hang it.
class IDirect3DQuery9 : public IUnknown {
public:
    virtual D3DQUERYTYPE GetType() = 0;
    virtual DWORD GetDataSize() = 0;
    virtual HRESULT Issue(DWORD flags) = 0;
    // S_OK when the GPU has passed the issued marker, S_FALSE while not, D3DERR_DEVICELOST when lost.
    virtual HRESULT GetData(void* data, DWORD size, DWORD flags) = 0;
};

// A frame sets state and draws between BeginScene and EndScene, then calls Present. State stays
// set from draw to draw, so code that changes it must restore it or count on later code setting
// its own. Objects returned by the Get methods carry a reference the caller must release,
// following the COM convention.
class IDirect3DDevice9 : public IUnknown {
public:
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    // In Direct3D this fails while default-pool resources are still held, including a back buffer
    // from GetBackBuffer, so those must be released first.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) = 0;
    virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** surface) = 0;

    // In Direct3D, zero levels asks for the full chain down to 1x1: a 256x64 texture gets 9
    // levels, since the larger side sets the count.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, void** sharedHandle) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, void** sharedHandle) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, void** sharedHandle) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD quality, BOOL lockable, IDirect3DSurface9** surface,
                                       void** sharedHandle) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                              IDirect3DSurface9** surface, void** sharedHandle) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, void** sharedHandle) = 0;

    // System-memory surface -> default-pool texture level; render target -> system-memory surface.
    virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                  const POINT* destPoint) = 0;
    // The copy must wait for the GPU to finish drawing to the target, so calling it in mid-frame
    // stalls the program.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) = 0;
    virtual HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) = 0;
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;

    // In Direct3D, binding target 0 resets the viewport to the whole surface, so a smaller
    // viewport has to be set after this call, not before.
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;

    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // Clears the viewport (or the given rectangles) whatever the colour, depth and stencil write masks are.
    virtual HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;

    // Shaders do not read these matrices; a transform reaches a vertex shader through its constant
    // registers.
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;

    virtual HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;

    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    // baseVertexIndex is added to the index read from the buffer, so index 5 with a base of 100
    // fetches vertex 105. minVertexIndex and numVertices describe the range of indices before that
    // addition.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                         UINT numVertices, UINT startIndex, UINT primitiveCount) = 0;
    // Draws from memory on stream 0; afterwards stream 0 is unbound, as in Direct3D.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                    UINT stride) = 0;

    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** declaration) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
    virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetFVF(DWORD* fvf) = 0;

    // function: the shader blob of the HLSL compiler layer (header, GLSL text, input and sampler tables).
    virtual HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    virtual HRESULT GetVertexShader(IDirect3DVertexShader9** shader) = 0;
    // The count is in registers of four floats: a 4x4 matrix is a count of 4 and reads 16 floats.
    // startRegister plus the count must stay within the 256 vertex registers, and within 224 for
    // the pixel version.
    virtual HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) = 0;
    virtual HRESULT GetVertexShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT GetPixelShader(IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) = 0;
    virtual HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) = 0;

    // Offset and stride are in bytes; the stride comes from here and not from the vertex
    // declaration, so the two must agree.
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
    virtual HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) = 0;
    virtual HRESULT SetStreamSourceFreq(UINT stream, UINT setting) = 0;
    virtual HRESULT GetStreamSourceFreq(UINT stream, UINT* setting) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indices) = 0;
    virtual HRESULT GetIndices(IDirect3DIndexBuffer9** indices) = 0;

    virtual HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) = 0;
};

// This is the starting point: Direct3DCreate9 returns it, the adapter can be queried, and
// CreateDevice then makes the device that creates the other objects.
class IDirect3D9 : public IUnknown {
public:
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;
};

// Null unless sdkVersion is D3D_SDK_VERSION or SDL's video system cannot start.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// Shader model 3 limits the device keeps as state.
constexpr UINT D3D9_VS_CONSTANT_REGISTERS = 256;
// The pixel limit is lower than the vertex one, so a constant layout using registers 224 to 255
// fits vertex shaders but not pixel shaders.
constexpr UINT D3D9_PS_CONSTANT_REGISTERS = 224;
constexpr UINT D3D9_MAX_STREAMS = 16;
constexpr UINT D3D9_MAX_PIXEL_SAMPLERS = 16;
constexpr UINT D3D9_MAX_VERTEX_SAMPLERS = 4;
// Valid target indices are 0 to 3, matching the four colour write mask states.
constexpr UINT D3D9_MAX_RENDER_TARGETS = 4;
