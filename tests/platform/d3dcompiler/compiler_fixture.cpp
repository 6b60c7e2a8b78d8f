/*
 * Runs the shader compiler for the tests and serves includes from memory. compile() copies the
 * code and error blobs into the result and releases them, so nothing it returns depends on COM
 * objects. glsl_of() parses such code bytes for their GLSL text. MapInclude logs the pointer each
 * Open hands out, which lets a test match later parent and Close pointers against it.
 */
#include "compiler_fixture.h"

#include <cstring>

CompileResult compile(const std::string& source, const char* entry, const char* target,
                      const D3D_SHADER_MACRO* defines, ID3DInclude* include, UINT flags, const char* name) {
    CompileResult r;
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    r.hr = D3DCompile(source.data(), source.size(), name, defines, include, entry, target, flags, 0, &code,
                      &errors);
    if (code) {
        const uint8_t* p = static_cast<const uint8_t*>(code->GetBufferPointer());
        r.code.assign(p, p + code->GetBufferSize());
        code->Release();
    }
    if (errors) {
        r.errors.assign(static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    return r;
}

std::string glsl_of(const std::vector<uint8_t>& code) {
    shader_blob::View view;
    if (shader_blob::parse(code.data(), code.size(), view) != shader_blob::ParseError::NONE) return std::string();
    return std::string(view.glsl, view.glsl_length);
}

HRESULT MapInclude::Open(D3D_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data, UINT* bytes) {
    auto it = files.find(name);
    // Logged before the failure return, so a missing file is recorded too, with null data.
    opens.push_back({type, name, parent, it == files.end() ? nullptr : it->second.data()});
    if (it == files.end()) {
        *data = nullptr;
        *bytes = 0;
        return E_FAIL;
    }
    *data = it->second.data();
    *bytes = UINT(it->second.size());
    return S_OK;
}

HRESULT MapInclude::Close(LPCVOID data) {
    closes.push_back(data);
    return S_OK;
}
