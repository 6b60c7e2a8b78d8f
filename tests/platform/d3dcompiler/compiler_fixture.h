// Helpers for the compiler tests: one call to D3DCompile with its results as values, an include handler
// over an in-memory file table, and a check that generated GLSL is valid for its stage.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "d3dcompiler.h"
#include "shader_blob.h"

struct CompileResult {
    HRESULT hr = E_FAIL;
    std::vector<uint8_t> code;
    std::string errors;
};

CompileResult compile(const std::string& source, const char* entry, const char* target,
                      const D3D_SHADER_MACRO* defines = nullptr, ID3DInclude* include = nullptr,
                      UINT flags = D3DCOMPILE_DEBUG | D3DCOMPILE_OPTIMIZATION_LEVEL3 |
                                   D3DCOMPILE_WARNINGS_ARE_ERRORS,
                      const char* name = "main.sh");

// The GLSL text of a blob that parses; empty when it does not.
std::string glsl_of(const std::vector<uint8_t>& code);

// Empty when the GLSL compiles (and, given both, links) as OpenGL GLSL; else the GLSL front end's log.
std::string check_glsl(const std::string& vertex, const std::string& pixel);

// Files by name; records every Open (name, parent) and Close.
class MapInclude final : public ID3DInclude {
public:
    std::map<std::string, std::string> files;
    struct OpenCall {
        D3D_INCLUDE_TYPE type;
        std::string name;
        LPCVOID parent;
        LPCVOID data;
    };
    std::vector<OpenCall> opens;
    std::vector<LPCVOID> closes;

    HRESULT Open(D3D_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data, UINT* bytes) override;
    HRESULT Close(LPCVOID data) override;
};
