// HLSL sources through D3DCompile for both stages, with the shader folder's files as #include files, and
// the listing of whatever compiles. The front end runs in a child process per compile, so its coverage does
// not guide this target: mutations of the seeds search the compiler's own code around it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "d3dcompiler.h"
#include "fuzz_support.h"

namespace {

class ShaderFolder final : public ID3DInclude {
public:
    std::map<std::string, std::string> files;

    HRESULT Open(D3D_INCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
        auto f = files.find(name);
        if (f == files.end()) return E_FAIL;
        *data = f->second.data();
        *bytes = UINT(f->second.size());
        return S_OK;
    }
    HRESULT Close(LPCVOID) override { return S_OK; }
};

ShaderFolder folder;

void compile(const uint8_t* data, size_t size, const char* entry, const char* target) {
    const D3D_SHADER_MACRO defines[] = {{"QUALITY", "1"}, {nullptr, nullptr}};
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(data, size, "fuzz.sh", defines, &folder, entry, target,
                                  D3DCOMPILE_DEBUG | D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (SUCCEEDED(hr) != (code != nullptr)) fuzz::fail("hlsl", "the result and the code disagree");
    if (FAILED(hr) && !errors) fuzz::fail("hlsl", "a failed compile without messages");
    if (code) {
        ID3DBlob* listing = nullptr;
        if (FAILED(D3DDisassemble(code->GetBufferPointer(), code->GetBufferSize(), 0, nullptr, &listing)))
            fuzz::fail("hlsl", "compiled code that cannot be listed");
        listing->Release();
        code->Release();
    }
    if (errors) errors->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init("hlsl");
    for (const auto& e : std::filesystem::directory_iterator(QM_SHADER_DIR)) {
        std::ifstream in(e.path(), std::ios::binary);
        folder.files[e.path().filename().string()].assign(std::istreambuf_iterator<char>(in),
                                                          std::istreambuf_iterator<char>());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    compile(data, size, "vsh", "vs_3_0");
    compile(data, size, "psh", "ps_3_0");
    return 0;
}
