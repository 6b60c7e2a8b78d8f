// D3DCompile over glslang's HLSL front end in its Direct3D 9 compatible mode, keeping the semantics in the
// SPIR-V so the translation can link varyings and vertex inputs by semantic.
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "d3dcompiler_local.h"

namespace {

// #include through the caller's ID3DInclude; the parent data handed to Open is the including file's bytes.
class IncludeBridge final : public glslang::TShader::Includer {
public:
    explicit IncludeBridge(ID3DInclude* handler) : handler_(handler) {}

    IncludeResult* includeLocal(const char* header, const char* includer, size_t) override {
        IncludeResult* r = open(D3D_INCLUDE_LOCAL, header, includer);
        if (!r) failed_local_ = header;
        return r;
    }
    // The front end retries a failed quoted #include as a system one; the handler has answered already.
    IncludeResult* includeSystem(const char* header, const char* includer, size_t) override {
        if (failed_local_ == header) {
            failed_local_.clear();
            return nullptr;
        }
        return open(D3D_INCLUDE_SYSTEM, header, includer);
    }
    void releaseInclude(IncludeResult* r) override {
        if (!r) return;
        auto it = open_.find(r->headerName);
        if (it != open_.end() && it->second == r) open_.erase(it);
        handler_->Close(r->userData);
        delete r;
    }

private:
    IncludeResult* open(D3D_INCLUDE_TYPE type, const char* header, const char* includer) {
        if (!handler_) return nullptr;
        auto parent = open_.find(includer ? includer : "");
        LPCVOID parent_data = parent != open_.end() ? parent->second->userData : nullptr;
        LPCVOID data = nullptr;
        UINT bytes = 0;
        if (handler_->Open(type, header, parent_data, &data, &bytes) != S_OK) return nullptr;
        static const char empty = 0;
        auto* r = new IncludeResult(header, data ? static_cast<const char*>(data) : &empty, data ? bytes : 0,
                                    const_cast<void*>(data));
        open_[header] = r;
        return r;
    }

    ID3DInclude* handler_;
    std::map<std::string, IncludeResult*> open_;
    std::string failed_local_;
};

std::once_flag front_end_once;
bool front_end_ready = false;

void init_front_end() {
    std::call_once(front_end_once, [] { front_end_ready = glslang::InitializeProcess(); });
}

// The library is loaded and unloaded at run time: the front end's process-wide tables go with it.
[[gnu::destructor]] void finish_front_end() {
    if (front_end_ready) glslang::FinalizeProcess();
}

HRESULT fail(ID3DBlob** errors, const std::string& text) {
    if (errors) *errors = qm_hlsl::make_blob(text);
    return E_FAIL;
}

bool valid_macro_name(const char* name) {
    if (!name || !(isalpha(static_cast<unsigned char>(*name)) || *name == '_')) return false;
    for (const char* p = name; *p; ++p)
        if (!(isalnum(static_cast<unsigned char>(*p)) || *p == '_')) return false;
    return true;
}

}  // namespace

namespace qm_hlsl {

std::string format_messages(const std::string& log, bool& has_errors, bool& has_warnings) {
    static const std::regex located("^(ERROR|WARNING): (.*?):(\\d+): (.*?)\\s*$");
    static const std::regex column("^(.*)\\((\\d+)\\): error at column (\\d+), (.*?)\\s*$");
    static const std::regex summary("^ERROR: \\d+ compilation errors?\\..*$");
    static const std::regex plain("^(ERROR|WARNING): (.*?)\\s*$");
    std::istringstream in(log);
    std::string line, out;
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.empty() || std::regex_match(line, summary)) {
            if (!line.empty()) has_errors = true;
            continue;
        }
        std::string kind;
        if (std::regex_match(line, m, located)) {
            kind = m[1] == "ERROR" ? "error" : "warning";
            out += m[2].str() + "(" + m[3].str() + "): " + kind + ": " + m[4].str() + "\n";
        } else if (std::regex_match(line, m, column)) {
            kind = "error";
            out += m[1].str() + "(" + m[2].str() + "," + m[3].str() + "): error: " + m[4].str() + "\n";
        } else if (std::regex_match(line, m, plain)) {
            kind = m[1] == "ERROR" ? "error" : "warning";
            out += kind + ": " + m[2].str() + "\n";
        } else {
            out += line + "\n";
        }
        if (kind == "error") has_errors = true;
        if (kind == "warning") has_warnings = true;
    }
    return out;
}

}  // namespace qm_hlsl

extern "C" HRESULT D3DCompile(LPCVOID src, SIZE_T src_size, LPCSTR source_name, const D3D_SHADER_MACRO* defines,
                              ID3DInclude* include, LPCSTR entry, LPCSTR target, UINT flags1, UINT /*flags2*/,
                              ID3DBlob** code, ID3DBlob** errors) {
    if (errors) *errors = nullptr;
    if (!code || !entry || !target || (!src && src_size != 0)) return E_INVALIDARG;
    *code = nullptr;
    const std::string name = source_name && *source_name ? source_name : "<source>";
    shader_blob::Stage stage;
    EShLanguage language;
    if (std::strcmp(target, "vs_3_0") == 0) {
        stage = shader_blob::STAGE_VERTEX;
        language = EShLangVertex;
    } else if (std::strcmp(target, "ps_3_0") == 0) {
        stage = shader_blob::STAGE_PIXEL;
        language = EShLangFragment;
    } else {
        return fail(errors, name + ": error: unsupported target '" + target + "' (vs_3_0 and ps_3_0 only)\n");
    }

    // Defines come first as a preamble, so the source keeps its own line numbers.
    std::string preamble;
    for (const D3D_SHADER_MACRO* d = defines; d && d->Name; ++d) {
        const char* value = d->Definition ? d->Definition : "";
        if (!valid_macro_name(d->Name) || std::strpbrk(value, "\r\n"))
            return fail(errors, name + ": error: bad define '" + d->Name + "'\n");
        preamble += std::string("#define ") + d->Name + " " + value + "\n";
    }

    init_front_end();
    const std::string text(src ? static_cast<const char*>(src) : "", src ? src_size : 0);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {int(text.size())};
    const char* names[] = {name.c_str()};
    glslang::TShader shader(language);
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setPreamble(preamble.c_str());
    shader.setEntryPoint(entry);
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    const EShMessages messages =
        EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgHlslOffsets | EShMsgSpvRules);
    IncludeBridge includer(include);
    bool ok = shader.parse(GetDefaultResources(), 100, false, messages, includer);
    std::string log = shader.getInfoLog();
    glslang::TProgram program;
    if (ok) {
        program.addShader(&shader);
        ok = program.link(messages);
        log += program.getInfoLog();
    }
    bool has_errors = !ok, has_warnings = false;
    std::string report = qm_hlsl::format_messages(log, has_errors, has_warnings);
    if (log.find("Entry point not found") != std::string::npos) {  // only a warning to the front end
        report += name + ": error: entry point '" + entry + "' not found\n";
        has_errors = true;
    }
    if (has_warnings && (flags1 & D3DCOMPILE_WARNINGS_ARE_ERRORS)) {
        report += name + ": error: warnings are treated as errors\n";
        has_errors = true;
    }
    if (has_errors) {
        if (report.empty()) report = name + ": error: compilation failed\n";
        return fail(errors, report);
    }

    std::vector<uint32_t> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
    std::vector<uint8_t> blob;
    std::string error;
    if (spirv.empty() || !qm_hlsl::translate_spirv(spirv, stage, blob, error))
        return fail(errors, report + name + ": error: " + (error.empty() ? logger.getAllMessages() : error) + "\n");
    *code = qm_hlsl::make_blob(blob.data(), blob.size());
    if (errors && !report.empty()) *errors = qm_hlsl::make_blob(report);
    return S_OK;
}
