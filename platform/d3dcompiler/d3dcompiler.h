// The HLSL compiler subset the engine calls: D3DCompile and D3DDisassemble with their blob, include and macro
// types. The library is libd3dcompiler_43.so in the program directory; the engine reaches it through
// LoadLibraryA("d3dcompiler_43.dll") and GetProcAddress, so it declares only the function types it casts to.
//
// What the library produces is a shader blob (shader_blob.h): the shader translated to GLSL together with its
// input, sampler and constant-register tables, which the Direct3D 9 layer builds its shaders from.
#pragma once

#include <cstddef>
#include <cstdint>

#if __has_include("win32.h")
#include "win32.h"
#endif
// Base types as documented; a repeated typedef of the same type is harmless when win32.h or d3d9.h has them.
typedef int32_t HRESULT;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef const char* LPCSTR;
typedef const void* LPCVOID;
typedef void* LPVOID;
typedef size_t SIZE_T;
static_assert(sizeof(HRESULT) == 4 && sizeof(UINT) == 4, "32-bit HRESULT and UINT across the library boundary");

#ifndef S_OK
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057)
#endif

// Compile flags (Flags1); the others of the documented set are accepted and ignored.
constexpr UINT D3DCOMPILE_DEBUG = 1u << 0;
constexpr UINT D3DCOMPILE_SKIP_VALIDATION = 1u << 1;
constexpr UINT D3DCOMPILE_SKIP_OPTIMIZATION = 1u << 2;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL0 = 1u << 14;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL1 = 0;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL2 = (1u << 14) | (1u << 15);
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL3 = 1u << 15;
constexpr UINT D3DCOMPILE_WARNINGS_ARE_ERRORS = 1u << 18;

// A reference-counted byte buffer (compiled code, error text, listings). Release frees it at zero.
struct ID3DBlob {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual LPVOID GetBufferPointer() = 0;
    virtual SIZE_T GetBufferSize() = 0;

protected:
    ~ID3DBlob() = default;
};
typedef ID3DBlob ID3D10Blob;

enum D3D_INCLUDE_TYPE { D3D_INCLUDE_LOCAL = 0, D3D_INCLUDE_SYSTEM = 1 };

// Supplied by the caller to read #include files (not reference counted). Open hands out the file's bytes,
// which stay valid until the matching Close; any result other than S_OK makes the #include fail.
struct ID3DInclude {
    virtual HRESULT Open(D3D_INCLUDE_TYPE type, LPCSTR file_name, LPCVOID parent_data, LPCVOID* data,
                         UINT* bytes) = 0;
    virtual HRESULT Close(LPCVOID data) = 0;

protected:
    ~ID3DInclude() = default;
};

// A preprocessor define; a list of them ends with {nullptr, nullptr}. A null Definition defines it empty.
struct D3D_SHADER_MACRO {
    LPCSTR Name;
    LPCSTR Definition;
};

// Compiles `entry` of the HLSL source for `target` ("vs_3_0" or "ps_3_0"). On success *code holds a shader
// blob and the result is S_OK; on failure the result is E_FAIL (E_INVALIDARG for bad arguments) and *errors,
// when asked for, holds the messages as text, one per line: "file(line): error: message".
typedef HRESULT (*pD3DCompile)(LPCVOID src, SIZE_T src_size, LPCSTR source_name, const D3D_SHADER_MACRO* defines,
                               ID3DInclude* include, LPCSTR entry, LPCSTR target, UINT flags1, UINT flags2,
                               ID3DBlob** code, ID3DBlob** errors);

// Prints a shader blob readably: its tables, an "approximately N instruction slots used" comment line and the
// GLSL text. Comment lines start with "//".
typedef HRESULT (*pD3DDisassemble)(LPCVOID src, SIZE_T src_size, UINT flags, LPCSTR comments,
                                   ID3DBlob** disassembly);

extern "C" {
[[gnu::visibility("default")]] HRESULT D3DCompile(LPCVOID src, SIZE_T src_size, LPCSTR source_name,
                                                  const D3D_SHADER_MACRO* defines,
                                                  ID3DInclude* include, LPCSTR entry, LPCSTR target, UINT flags1,
                                                  UINT flags2, ID3DBlob** code, ID3DBlob** errors);
[[gnu::visibility("default")]] HRESULT D3DDisassemble(LPCVOID src, SIZE_T src_size, UINT flags, LPCSTR comments, ID3DBlob** disassembly);
}
